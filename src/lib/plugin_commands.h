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
#include "platform/application.h"
#include "platform/desktop.h"

namespace quillory::host {

// Focus changes of a window reach every window's interface as these events,
// payload {"label": "<the window's label>"}; a page listens for its own label.
inline constexpr std::string_view kWindowFocusEvent = "quillory://window-focus";
inline constexpr std::string_view kWindowBlurEvent = "quillory://window-blur";

struct PluginServices {
    std::shared_ptr<DeepLinks> deep_links;
    std::shared_ptr<WindowFlush> flush;
    updater::Settings updates;
    platform::Desktop* desktop = nullptr;  // the operating system's services
    platform::AutostartEntry autostart;

    // Updates found by "check", by resource id, until installed.
    std::mutex mutex;
    std::map<long, updater::Update> updates_found;
    std::map<long, std::string> downloaded;  // verified package bytes by resource id
    long next_rid = 1;
};

// Window operations and events run on the main thread; files, the
// notification service, the network and the update install on the worker
// that read the call's arguments.
platform::CommandTable plugin_commands(std::shared_ptr<PluginServices> services);

}  // namespace quillory::host
