// The dispatcher of the host's own commands: a table from command name to its
// body. A name that is not in the table is left to the platform, which answers
// "Command <name> not found".
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"

namespace quillory::host {

using HostCommand = std::function<void(platform::CommandCall)>;
using CommandTable = std::map<std::string, HostCommand, std::less<>>;

// db_query, db_exec, db_transaction (answered on the bridge's workers) and
// set_share_usage (answered at once, on the main thread).
CommandTable core_commands();

// Compares the name byte for byte; true when the table took the call.
bool invoke_dispatch(const CommandTable& table, platform::CommandCall& call);

// Reads a required boolean argument; on failure replies the argument error
// and returns nothing.
std::optional<bool> read_bool_arg(platform::CommandCall& call, std::string_view key);
// Reads a required string argument the same way ("a string").
std::optional<std::string> read_string_arg(platform::CommandCall& call, std::string_view key);

}  // namespace quillory::host
