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

    virtual Status create_tray(TraySpec spec) = 0;
    // Whether a notification area shows the tray icon right now.
    virtual bool tray_shown() = 0;
    virtual Status register_shortcut(const Shortcut& shortcut) = 0;
    virtual std::optional<Icon> default_window_icon() = 0;

    // Asks the event loop to end the process with this code.
    virtual void exit(int code) = 0;
};

// What the embedded-asset server answers for one path.
struct AssetResponse {
    int status = 200;
    std::string body;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
};
using AssetServer = std::function<AssetResponse(std::string_view path)>;

// Whether a window may call a plugin command: label, page is ours, command key.
using CommandAccess = std::function<bool(std::string_view label, bool local, std::string_view key)>;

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
    CommandHandler command_handler;
    SetupHook setup;
    WindowEventHook window_event;
    ShortcutHandler shortcut;
    std::map<std::string, PluginCommand> plugin_commands;  // key "plugin:<name>|<command>"
    std::optional<Icon> default_window_icon;
};

}  // namespace quillory::platform
