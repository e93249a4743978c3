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

// The bodies of "plugin:event|emit", "emit_to", "listen" and "unlisten", all
// for the main thread. `emit_to` takes a `target`: a window label, or an
// object whose `kind` "Any" means every window and whose `label` names one
// window. Listeners live in the pages, so listening only checks the name.
void emit_command(CommandCall call);
void emit_to_command(CommandCall call);
void listen_command(CommandCall call);
void unlisten_command(CommandCall call);

}  // namespace quillory::platform
