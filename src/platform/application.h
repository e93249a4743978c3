// The application as the host sees it: windows, managed state, events, tray,
// global shortcuts, the per-user data folder and the exit. The GTK backend and
// the test fake implement it; nothing outside src/platform sees GTK or WebKit.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "result.h"
#include "shortcut.h"
#include "state.h"
#include "tray.h"
#include "window.h"

namespace quillory::platform {

class Application {
public:
    virtual ~Application() = default;

    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;
    virtual Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) = 0;

    // The per-user data folder named after the bundle identifier.
    virtual Result<std::filesystem::path> app_data_dir() = 0;
    virtual StateRegistry& state() = 0;

    // Delivers an event to the listeners of every window.
    virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
    // Delivers an event to the listeners of the one window with this label.
    virtual void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) = 0;

    virtual Status create_tray(TraySpec spec) = 0;
    // Whether a notification area shows the tray icon right now.
    virtual bool tray_shown() = 0;
    // Registers a global shortcut; `description` says what it does where the
    // desktop shows it (the portal's shortcut settings).
    virtual Status register_shortcut(const Shortcut& shortcut, const std::string& description) = 0;
    virtual std::optional<Icon> default_window_icon() = 0;

    // Asks the event loop to end the process with this code.
    virtual void exit(int code) = 0;

    // Runs `job` on the main thread; callable from any thread. On the main
    // thread itself the job runs before dispatch returns.
    virtual void dispatch(std::function<void()> job) = 0;
    // Runs `job` once on the main thread after `ms` milliseconds; the id
    // cancels it until it has run. Main thread only.
    virtual unsigned after(unsigned ms, std::function<void()> job) = 0;
    virtual void cancel(unsigned timer) = 0;
};

// What the embedded-asset server answers for one path.
struct AssetResponse {
    int status = 200;
    std::shared_ptr<const std::string> body;  // shared with the server's own copy, never copied
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
};
using AssetServer = std::function<AssetResponse(std::string_view path)>;

// Whether a window may call a plugin command: label, page is ours, command key.
using CommandAccess = std::function<bool(std::string_view label, bool local, std::string_view key)>;

// Runs a job on the host's shared worker threads. `window` is the label of the
// window the job serves: its jobs are kept on one worker where that is free.
using Background = std::function<void(std::function<void()> job, std::string_view window)>;

using SetupHook = std::function<Status(Application&)>;
using WindowEventHook = std::function<void(Application&, Window&, WindowEvent&)>;
using ShortcutHandler = std::function<void(Application&, const Shortcut&, ShortcutState)>;

// Everything a backend needs to build and run the application.
struct AppDefinition {
    std::string identifier;
    std::string product_name;
    std::vector<WindowSpec> windows;  // created at the first ready event
    AssetServer assets;
    CommandAccess access;
    // Whether a link the user clicked may open in the system browser.
    std::function<bool(std::string_view url)> external_link_allowed;
    CommandTable commands;
    ArgsReader read_args;   // JSON with the host's number rules; plain JSON when unset
    Background background;  // the shared runtime; jobs run inline when unset (tests)
    SetupHook setup;
    WindowEventHook window_event;
    ShortcutHandler shortcut;
    std::optional<Icon> default_window_icon;
    // Told of every stop during start-up before the process ends with 101:
    // `kind` is the stop's fixed text ("error while building the app",
    // "Failed to setup app"), `message` the whole message written on stderr.
    std::function<void(std::string_view kind, std::string_view message)> on_start_failure;
    // A shortcut whose registration was accepted but failed later (the
    // desktop portal refused it), with the reason; main thread.
    std::function<void(const std::string& reason)> shortcut_failed;
    // The terminal (Ctrl+C) or the session (logout) asked the process to end:
    // the host quits as it does from its own menu. A second request ends the
    // process at once with 0, as does the first when this is unset. Main thread.
    std::function<void(Application&)> on_terminate;
};

}  // namespace quillory::platform
