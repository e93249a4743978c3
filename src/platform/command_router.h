// Routes one command call: local-page check, grants, plugin commands, then the
// host's own handler. Replies exactly once for every call it refuses.
#pragma once

#include "application.h"

namespace quillory::platform {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// `local`: the calling page is of the embedded interface's own origin.
void route_command(const AppDefinition& def, CommandCall call, bool local);

}  // namespace quillory::platform
