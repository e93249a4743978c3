// The database bridge as the native host sees it: one entry point per call,
// answered exactly once: through the responder, never on the caller's thread
// (dispatch), or, for a short read that can run now, at once (answer_at_once).
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.h"

namespace quillory::db {

struct DbState;

// One answer of a command: a JSON value on success, written as JSON text on
// the worker that ran the command, or the error's display text.
using Answer = Result<std::string>;

using Responder = std::function<void(Answer)>;

// The arguments of one call as the command bridge received them. A call that
// carried raw bytes instead of a JSON object sets `bytes_payload`.
struct CallArgs {
    nlohmann::json json = nlohmann::json::object();
    bool bytes_payload = false;
};

// Reads the JSON text of a call's arguments, keeping each number the way the
// database commands bind it: integer tokens as integers, and every token with
// a fraction or an exponent, out-of-range integers and -0 as doubles (so 2.0
// binds as REAL). Text that is not JSON gives arguments that are no object,
// which the commands answer with their missing-key error.
CallArgs parse_call_args(std::string_view json_text);

// True for db_query, db_exec and db_transaction.
bool is_db_command(std::string_view command);

// Builds the process's database state for the file at `path`; opens nothing.
std::shared_ptr<DbState> make_db_state(std::filesystem::path path);

// Runs one database command of the window `label` now, on the calling thread
// (a worker of the host's runtime), for a call that arrived in window
// generation `generation` (current_generation at its arrival). Never throws.
Answer run_now(DbState* state, std::string_view label, std::uint64_t generation, std::string_view command,
               const CallArgs& args);

// The window generation a command of `label` arriving now belongs to.
std::uint64_t arrival_generation(DbState& state, std::string_view label);

// On the thread a window's calls arrive on, in their order: the answer of a
// db_query that can be given now without waiting for anything (no earlier call
// of the window still on a worker, its connection open and free, a short read
// that runs to the end within a small budget; see run_read_at_once), or
// nothing, and the call goes to a worker as usual. A call that is answered now
// has left no trace on the connection.
std::optional<Answer> answer_at_once(DbState& state, std::string_view label, std::uint64_t generation,
                                     std::string_view command, const CallArgs& args);

// Counts a call of `label` as on its way to a worker until the returned token
// and all its copies are released (once the call has run, before its answer
// goes out): until then no later call of the window is answered at once.
std::shared_ptr<void> call_in_flight(DbState& state, std::string_view label);

// Runs one database command of the window `label` on the bridge's worker pool.
// Returns at once. `state` may be null (no state registered): the call is then
// answered with the missing-state text. The responder runs on a worker thread
// (only if no worker thread can be started at all, on the caller's); it must
// not wait for the answer of a later call of the same window, which may be
// handed to the worker running the responder.
void dispatch(std::shared_ptr<DbState> state, std::string label, std::string command, CallArgs args, Responder respond);

// The host created a window with this label; its first command may open a connection.
void window_created(DbState& state, std::string_view label);

// The window was destroyed: its connection leaves the state and is closed off the
// caller's thread; later commands of that label open nothing until window_created.
void remove_connection(DbState& state, std::string_view label);

}  // namespace quillory::db
