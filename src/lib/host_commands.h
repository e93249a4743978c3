// The dispatcher of the host's own commands: a table from command name to its
// body and the thread it runs on. A name that is not in the table is left to
// the platform, which answers "Command <name> not found". The platform reads
// each call's arguments on a worker before the body runs.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"

namespace quillory::host {

using platform::CommandTable;

// db_query, db_exec, db_transaction (run on the worker that read their
// arguments) and set_share_usage (on the main thread).
CommandTable core_commands();

// Compares the name byte for byte; true when the table took the call, whose
// body then runs here, on the calling thread (the router's worker or main thread).
bool invoke_dispatch(const CommandTable& table, platform::CommandCall& call);

// The JSON reader of every call's arguments: numbers keep the kind of their
// token, as the database commands bind them.
bool read_call_args(std::string_view text, nlohmann::json& out, std::string& reason);

// Reads a required boolean argument; on failure replies the argument error
// and returns nothing.
std::optional<bool> read_bool_arg(platform::CommandCall& call, std::string_view key);
// Reads a required string argument the same way ("a string").
std::optional<std::string> read_string_arg(platform::CommandCall& call, std::string_view key);

}  // namespace quillory::host
