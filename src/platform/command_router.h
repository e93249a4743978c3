// Routes one command call. On the main thread it only reads the command's
// name and the calling window, checks the grants and hands the raw argument
// text on; a worker reads the arguments and then runs the command's body on
// the thread the command asks for. Replies exactly once for every call.
#pragma once

#include "application.h"

namespace quillory::platform {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// `local`: the calling page is of the embedded interface's own origin.
void route_command(const AppDefinition& def, CommandCall call, bool local);

// True when the command's body runs on the worker that reads its arguments,
// so its answer may come back while the main thread is still in the handler.
bool answers_on_worker(const AppDefinition& def, std::string_view name);

// Reads the arguments and runs the body; what the worker does for each call.
void run_command(const AppDefinition& def, const CommandEntry& entry, CommandCall call);

}  // namespace quillory::platform
