// The three database commands: db_query, db_exec and db_transaction.
//
// Each runs start to end on one worker thread: arguments, the window's
// connection, the connection's lock, the SQL, and the answer. A failure is
// answered as its display text; nothing is retried.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge.h"

namespace quillory::db {

// Runs the command for a call dispatched in window generation `generation`.
// `state` may be null (no state registered). May throw on a crash-level
// failure; the caller answers that.
Answer run_command(DbState* state, std::string_view label, std::uint64_t generation, std::string_view command,
                   const CallArgs& args);

}  // namespace quillory::db
