#include "bridge.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include <sqlite3.h>

#include "platform/args.h"
#include "commands.h"
#include "connections.h"
#include "runner.h"
#include "worker_pool.h"

namespace quillory::db {
namespace {

void answer(const Responder& respond, Answer a) {
    try {
        respond(std::move(a));
    } catch (...) {
        // The responder's own failure has nobody left to report to.
    }
}

Answer internal_failure(const char* what) {
    return Answer::failure(std::string("internal error in the database bridge: ") + what);
}

}  // namespace

CallArgs parse_call_args(std::string_view json_text) {
    CallArgs args;
    args.json = platform::parse_request_json(json_text);
    if (args.json.is_discarded()) args.json = nullptr;
    return args;
}

bool is_db_command(std::string_view command) {
    return command == "db_query" || command == "db_exec" || command == "db_transaction";
}

std::shared_ptr<DbState> make_db_state(std::filesystem::path path) {
    // SQLite's memory statistics take one process-wide mutex on every
    // allocation, which serialises the windows' connections; the bridge reads
    // no statistics. This only takes effect before SQLite's first use in the
    // process, and is refused harmlessly after it.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    return std::make_shared<DbState>(std::move(path));
}

Answer run_now(DbState* state, std::string_view label, std::uint64_t generation, std::string_view command,
               const CallArgs& args) {
    try {
        return run_command(state, label, generation, command, args);
    } catch (const std::exception& e) {
        return internal_failure(e.what());
    } catch (...) {
        return internal_failure("unknown failure");
    }
}

std::uint64_t arrival_generation(DbState& state, std::string_view label) { return current_generation(state, label); }

std::shared_ptr<void> call_in_flight(DbState& state, std::string_view label) {
    std::shared_ptr<std::atomic<int>> count;
    {
        std::lock_guard lock(state.windows_mutex);
        count = state.windows[std::string(label)].in_flight;
    }
    count->fetch_add(1, std::memory_order_acq_rel);
    return std::shared_ptr<void>(nullptr, [count](void*) { count->fetch_sub(1, std::memory_order_acq_rel); });
}

std::optional<Answer> answer_at_once(DbState& state, std::string_view label, std::uint64_t generation,
                                     std::string_view command, const CallArgs& args) {
    // Faults provoked by tests run where the calls always ran.
    if (command != "db_query" || args.bytes_payload || state.hooks.before_statement || state.hooks.while_opening)
        return std::nullopt;
    const auto sql = args.json.find("sql");
    const auto params = args.json.find("params");
    if (!args.json.is_object() || sql == args.json.end() || !sql->is_string() || params == args.json.end() ||
        !params->is_array())
        return std::nullopt;
    // Both maps are only read here, shared with the other windows' calls.
    {
        std::shared_lock lock(state.windows_mutex);
        const auto it = state.windows.find(label);
        const std::uint64_t now = it == state.windows.end() ? 0
                                  : it->second.open         ? it->second.generation
                                                            : kClosedGeneration;
        if (now != generation || generation == kClosedGeneration) return std::nullopt;
        if (it != state.windows.end() && it->second.in_flight->load(std::memory_order_acquire) > 0) return std::nullopt;
    }
    // Only a connection already open, and only if nobody holds a lock now.
    SharedConnection connection;
    {
        auto guard = state.connections_lock.try_acquire_shared();
        if (!guard) return std::nullopt;
        const auto it = state.connections.find(label);
        if (it == state.connections.end() || it->second.generation != generation) return std::nullopt;
        connection = it->second.connection;
    }
    std::optional<std::string> rows;
    {
        auto guard = connection->lock.try_acquire();
        if (!guard) return std::nullopt;
        rows = run_read_at_once(connection->db, sql->get_ref<const std::string&>(), *params, state.busy_timeout_ms);
    }
    // The last share of a connection (its window destroyed meanwhile) is
    // released on a worker: closing it checkpoints the file.
    if (connection.use_count() == 1) {
        try {
            WorkerPool::shared().post([connection = std::move(connection)]() noexcept {});
        } catch (...) {}
    }
    if (!rows) return std::nullopt;
    return Answer(std::move(*rows));
}

void dispatch(std::shared_ptr<DbState> state, std::string label, std::string command, CallArgs args,
              Responder respond) {
    try {
        // The window's generation is fixed here, on the host's thread, so that
        // a call of a window destroyed (and maybe re-created) before the call
        // runs is refused instead of opening a connection for nobody.
        const std::uint64_t generation = state ? current_generation(*state, label) : 0;
        std::shared_ptr<void> in_flight = state ? call_in_flight(*state, label) : nullptr;
        const std::size_t affinity = affinity_of(label);
        WorkerPool::shared().post(
            [state = std::move(state), label = std::move(label), command = std::move(command), args = std::move(args),
             respond, generation, in_flight = std::move(in_flight)]() mutable noexcept {
                Answer done = run_now(state.get(), label, generation, command, args);
                in_flight.reset();
                WorkerPool::finishing();
                answer(respond, std::move(done));
            },
            affinity);
    } catch (const std::exception& e) {
        answer(respond, internal_failure(e.what()));
    } catch (...) {
        answer(respond, internal_failure("unknown failure"));
    }
}

void window_created(DbState& state, std::string_view label) {
    std::lock_guard lock(state.windows_mutex);
    auto& window = state.windows[std::string(label)];
    if (!window.open) {
        ++window.generation;
        window.open = true;
    }
}

void remove_connection(DbState& state, std::string_view label) {
    std::uint64_t generation;
    {
        std::lock_guard lock(state.windows_mutex);
        auto& window = state.windows[std::string(label)];
        window.open = false;
        generation = window.generation;
    }
    // The map lock may be held for seconds by another window's first open,
    // and closing a connection checkpoints the WAL: both happen on a worker.
    std::shared_ptr<DbState> shared = state.weak_from_this().lock();
    auto drop = [label = std::string(label), generation](DbState& s) noexcept {
        try {
            SharedConnection taken = take_connection(s, label, generation);
        } catch (...) {}
    };
    if (!shared) {
        drop(state);  // a state not made by make_db_state: no owner to keep it alive
        return;
    }
    try {
        WorkerPool::shared().post([shared = std::move(shared), drop]() noexcept { drop(*shared); });
    } catch (...) {
        // Without a worker the entry stays; the label is closed all the same.
    }
}

}  // namespace quillory::db
