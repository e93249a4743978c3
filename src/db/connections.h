// The process's database state: one SQLite connection per window label.
//
// Lock order: the map lock, released before a connection's own lock is taken;
// the two are never held together. The small window-lifecycle lock is only
// ever taken last and held for a few map operations.
//
// A window's connection is opened at its first database command and stays
// until the window is destroyed. A destroyed label is closed: its commands,
// including those still queued from before the destruction, open nothing,
// until the host creates a window of that label again. Each re-creation
// starts a new generation, so a call queued by the old window can never run
// on (or open) the new window's connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sqlite3.h>

#include "lock.h"
#include "result.h"

namespace quillory::db {

// One open connection behind its own lock. Closed when the last share goes.
struct Connection {
    explicit Connection(sqlite3* db) : db(db) {}
    ~Connection() { sqlite3_close_v2(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PoisonLock lock;
    sqlite3* const db;
};
using SharedConnection = std::shared_ptr<Connection>;

// Faults provoked on purpose by tests; empty in the program.
struct TestHooks {
    // Called with the map lock held, before a new connection is opened.
    std::function<void(std::string_view label)> while_opening;
    // Called with the connection's lock held, before each statement of a command.
    std::function<void(std::string_view sql)> before_statement;
};

// Finds a window's entry by the label as the call carries it, without a copy.
struct LabelHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view label) const noexcept { return std::hash<std::string_view>{}(label); }
};
template <typename T>
using LabelMap = std::unordered_map<std::string, T, LabelHash, std::equal_to<>>;

// Every call of every window takes the two locks below, shared, from its own
// thread; each taking writes the lock. Each lock and the map it guards sit on
// cache lines of their own (the state's alignment pads its end too), so that
// one window's taking does not pull away from the others the lines of the
// fields that every call only reads.
inline constexpr std::size_t kCacheLine = 64;

struct DbState : std::enable_shared_from_this<DbState> {
    explicit DbState(std::filesystem::path path) : path(std::move(path)) {}

    const std::filesystem::path path;
    int busy_timeout_ms = 10000;
    TestHooks hooks;

    struct Entry {
        std::uint64_t generation;
        SharedConnection connection;
    };
    alignas(kCacheLine) PoisonLock connections_lock;
    LabelMap<Entry> connections;  // under connections_lock

    struct Window {
        std::uint64_t generation = 0;
        bool open = true;
        // The window's calls on their way to or running on a worker; a call
        // answered at once never overtakes one of them.
        std::shared_ptr<std::atomic<int>> in_flight = std::make_shared<std::atomic<int>>(0);
    };
    // Read on every call, shared; written when a window comes or goes.
    alignas(kCacheLine) std::shared_mutex windows_mutex;
    LabelMap<Window> windows;  // under windows_mutex; absent = generation 0, open
};

// The generation a command of `label` belongs to, taken when the command is
// dispatched; kClosedGeneration when the label is closed at that moment.
inline constexpr std::uint64_t kClosedGeneration = UINT64_MAX;
std::uint64_t current_generation(DbState& state, std::string_view label);

// The connection of `label`, opened and configured on first use.
Result<SharedConnection> get_connection(DbState& state, std::string_view label, std::uint64_t generation);

// Takes the entry of `label` out of the map when it belongs to `generation` or
// an earlier one. The caller
// releases them, so a close never happens under the map lock.
SharedConnection take_connection(DbState& state, std::string_view label, std::uint64_t generation);

std::string window_closed_text(std::string_view label);

// Opens the database file with the connection settings; exposed for tests.
Result<sqlite3*> open_connection(const std::filesystem::path& path, int busy_timeout_ms);

}  // namespace quillory::db
