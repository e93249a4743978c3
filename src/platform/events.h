// The event plugin: windows emit named events to every window's listeners.
// Listeners live in each page's bridge object; the host only checks and fans out.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "application.h"

namespace quillory::platform {

// Event names hold only ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// "plugin:event|emit", "emit_to", "listen" and "unlisten", all on the main
// thread. `emit_to` takes a `target`: a window label, or an object whose
// `kind` "Any" means every window and whose `label` names one window.
CommandTable event_plugin_commands();

}  // namespace quillory::platform
