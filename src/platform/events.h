// The event plugin: windows emit named events to every window's listeners.
// Listeners live in each page's bridge object; the host only checks and fans out.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "command.h"

namespace quillory::platform {

// Event names hold only ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// "plugin:event|emit", "listen" and "unlisten".
std::map<std::string, PluginCommand> event_plugin_commands();

}  // namespace quillory::platform
