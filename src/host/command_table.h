// Every command a page may call, entered in one table: the host's own
// commands (the database, the usage-sharing switch, the credential vault,
// note windows) and the plugin commands, each reached as
// "plugin:<plugin>|<command>" after the grants allowed it for the calling
// window (events, the application's identity, window operations, launch at
// login, notifications, the URL opener, updates and the current deep link).
// src/COMMANDS.md lists them; scripts/check-commands.sh compares that list
// with this table as build/host-test-tools/command_names prints it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "keychain/keychain.h"
#include "hostsvc/deep_link.h"
#include "hostsvc/updater.h"
#include "hostsvc/url_opener.h"
#include "hostsvc/window_flush.h"
#include "platform/application.h"
#include "platform/desktop.h"

namespace quillory::host {

// Focus changes of a window reach every window's interface as these events,
// payload {"label": "<the window's label>"}; a page listens for its own label.
inline constexpr std::string_view kWindowFocusEvent = "quillory://window-focus";
inline constexpr std::string_view kWindowBlurEvent = "quillory://window-blur";

struct PluginServices {
    std::shared_ptr<hostsvc::DeepLinks> deep_links;
    std::shared_ptr<hostsvc::WindowFlush> flush;
    hostsvc::updater::Settings updates;
    platform::Desktop* desktop = nullptr;  // the operating system's services
    platform::AutostartEntry autostart;

    // Updates found by "check", by resource id, until installed.
    std::mutex mutex;
    std::map<long, hostsvc::updater::Update> updates_found;
    std::map<long, std::string> downloaded;  // verified package bytes by resource id
    long next_rid = 1;
};

// What the commands work with beyond the calling window and application.
struct CommandServices {
    std::shared_ptr<PluginServices> plugins = std::make_shared<PluginServices>();
    std::shared_ptr<keychain::Credential> credential;
    // Answered by "plugin:app|name", "version" and "identifier".
    std::string product_name, version, identifier;
};

// Window operations, events and note windows run on the main thread; the
// database, the vault, files, the notification service, the network and the
// update install on the worker that read the call's arguments. Making the
// table runs no command: it may be made from services not yet set up.
platform::CommandTable command_table(const CommandServices& services);

}  // namespace quillory::host
