// The plugin commands the interface calls beyond events, each reached as
// "plugin:<plugin>|<command>" after the grants allowed it for the calling
// window: window operations, launch at login, notifications, the URL opener,
// updates and the current deep link.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/deep_link.h"
#include "lib/updater.h"
#include "lib/url_opener.h"
#include "lib/window_flush.h"
#include "lib/xdg_entries.h"
#include "platform/application.h"

namespace quillory::host {

// Focus changes of a window reach every window's interface as these events,
// payload {"label": "<the window's label>"}; a page listens for its own label.
inline constexpr std::string_view kWindowFocusEvent = "quillory://window-focus";
inline constexpr std::string_view kWindowBlurEvent = "quillory://window-blur";

struct PluginServices {
    std::shared_ptr<DeepLinks> deep_links;
    std::shared_ptr<WindowFlush> flush;
    updater::Settings updates;
    Autostart autostart;
    LaunchUrl launch = launch_with_system;
    // Runs `job` on the main thread (the GTK loop's context).
    std::function<void(std::function<void()>)> on_main = run_on_main_thread;
    // Runs `job` off the main thread (network and file work).
    std::function<void(std::function<void()>)> in_background = run_in_background;

    // Updates found by "check", by resource id, until installed.
    std::mutex mutex;
    std::map<long, updater::Update> updates_found;
    std::map<long, std::string> downloaded;  // verified package bytes by resource id
    long next_rid = 1;

    static void run_on_main_thread(std::function<void()> job);
    static void run_in_background(std::function<void()> job);
};

std::map<std::string, platform::PluginCommand> plugin_commands(std::shared_ptr<PluginServices> services);

}  // namespace quillory::host
