// The one way SQL runs on a window's connection.
//
// run_sql prepares the first statement of `sql` afresh, binds `params` by
// position, steps it to the end and gives every row as a JSON object keyed by
// column name (byte order; a later column of the same name wins), all rows
// written at once as the JSON text of an array (the text nlohmann::json's
// dump gives for them), or one failure text. Nothing is cached between calls.
// The caller holds the connection's lock for the whole call.
//
// Stale-transaction guard: a text that begins (after white space) with BEGIN,
// on a connection that is inside a transaction, first rolls that transaction
// back; a window reloaded in the middle of a transaction thus recovers at its
// next BEGIN.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "result.h"

namespace quillory::db {

// `params` is a JSON array; its elements are converted by the SQL value codec.
Result<std::string> run_sql(sqlite3* connection, std::string_view sql, const nlohmann::json& params);

// The same for a caller that must not wait: runs `sql` only when it is one
// read (SELECT or WITH, writing nothing) on a connection outside any
// transaction, and gives its rows only when it ran to the end without waiting
// for a lock and within a small budget of work; nothing otherwise, and then
// nothing of it is left behind (the read is whole to run again elsewhere).
// The connection's busy timeout is `busy_timeout_ms` again afterwards.
std::optional<std::string> run_read_at_once(sqlite3* connection, std::string_view sql, const nlohmann::json& params,
                                            int busy_timeout_ms);

// True when `sql`, after leading white space, starts with the letters BEGIN in any case.
bool is_begin_text(std::string_view sql);

// SQLite's message of the connection, as UTF-8 with invalid bytes replaced.
std::string connection_message(sqlite3* connection);

}  // namespace quillory::db
