// The set-up hook: what the host prepares once the event loop is ready.
#pragma once

#include <functional>
#include <iosfwd>

#include "platform/application.h"

namespace quillory::host {

struct SetupOptions {
    platform::Shortcut shortcut;
    // Registers the deep-link schemes for the current user and listens for
    // links; absent until deep links are built.
    std::function<platform::Status(platform::Application&)> deep_links;
    std::ostream* diagnostics = nullptr;  // where skipped steps are reported (stderr when null)
    // Tells the user that the quick-add shortcut is not available, with the reason.
    std::function<void(const std::string& reason)> shortcut_unavailable;
};

platform::Status app_setup(const SetupOptions& options, platform::Application& app);

}  // namespace quillory::host
