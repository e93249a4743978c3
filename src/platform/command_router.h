// Routes one command call. On the main thread it reads the command's name and
// the calling window and checks the grants. A command whose body runs on the
// main thread and whose arguments are short is read and run there at once;
// every other call's raw argument text is handed on, and a worker reads the
// arguments and then runs the command's body on the thread the command asks
// for. Replies exactly once for every call.
#pragma once

#include "application.h"

namespace quillory::platform {

inline constexpr std::string_view kPluginPrefix = "plugin:";
// Arguments up to this size are read on the main thread for a main-thread command.
inline constexpr std::size_t kMainThreadArgBytes = 4096;

// `local`: the calling page is of the embedded interface's own origin.
void route_command(const AppDefinition& def, CommandCall call, bool local);

// Reads the arguments and runs the body; what the worker does for each call.
void run_command(const AppDefinition& def, const CommandEntry& entry, CommandCall call);

}  // namespace quillory::platform
