// The bodies of the host's core commands (the database and the usage-sharing
// switch), and the dispatch of a call through a command table. A name that is
// not in the table is left to the platform, which answers "Command <name> not
// found". The platform reads each call's arguments on a worker before the
// body runs.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"

namespace quillory::host {

using platform::CommandTable;

// The entry of db_query, db_exec and db_transaction: noted on arrival,
// answered at once when that takes no waiting, else run on the worker that
// read the arguments.
platform::CommandEntry database_command();

// The body of set_share_usage, for the main thread.
void set_share_usage_command(platform::CommandCall call);

// Compares the name byte for byte; true when the table took the call, whose
// body then runs here, on the calling thread (the router's worker or main thread).
bool invoke_dispatch(const CommandTable& table, platform::CommandCall& call);

}  // namespace quillory::host
