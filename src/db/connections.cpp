#include "connections.h"

#include "codec.h"
#include "runner.h"

namespace quillory::db {
namespace {

// Page-supplied SQL must not reach any file but the database: ATTACH of a
// named file (VACUUM INTO attaches its target the same way) and DETACH are
// refused. ATTACH of the empty name is a private temporary database; plain
// VACUUM needs it. The pragmas that move SQLite's temporary files for the
// whole process (and are not thread-safe) are refused too.
int authorize(void*, int action, const char* first, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH: return first && *first == '\0' ? SQLITE_OK : SQLITE_DENY;
        case SQLITE_DETACH: return SQLITE_DENY;
        case SQLITE_PRAGMA:
            if (first && (sqlite3_stricmp(first, "temp_store_directory") == 0 ||
                          sqlite3_stricmp(first, "data_store_directory") == 0))
                return SQLITE_DENY;
            return SQLITE_OK;
        default: return SQLITE_OK;
    }
}

// A configuration statement succeeds on a row or on done; the row is not read.
Status configure(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, 0, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return Status::failure(connection_message(db));
    }
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Status::failure(connection_message(db));
    return {};
}

}  // namespace

std::string window_closed_text(std::string_view label) {
    return "window `" + std::string(label) + "` was destroyed; its database command was not run";
}

Result<sqlite3*> open_connection(const std::filesystem::path& path, int busy_timeout_ms) {
    using R = Result<sqlite3*>;
    const std::string& text = path.native();
    if (!valid_utf8(text)) return R::failure("Invalid path: " + repair_utf8(text));
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        return R::failure("nul byte found in provided data at position: " + std::to_string(nul));
    if (sqlite3_threadsafe() == 0) return R::failure("SQLite was compiled or configured for single-threaded use only");

    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const bool exrescode = sqlite3_libversion_number() >= 3037000;
#ifdef SQLITE_OPEN_EXRESCODE
    if (exrescode) flags |= SQLITE_OPEN_EXRESCODE;
#endif
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(text.c_str(), &db, flags, nullptr);
    if (opened != SQLITE_OK) {
        if (!db) return R::failure(text);
        std::string message = connection_message(db);
        if ((opened & 0xFF) == SQLITE_CANTOPEN) message += ": " + text;
        sqlite3_close_v2(db);
        return R::failure(std::move(message));
    }
    auto fail = [&](std::string message) {
        sqlite3_close_v2(db);
        return R::failure(std::move(message));
    };
    if (!exrescode) sqlite3_extended_result_codes(db, 1);
    if (sqlite3_busy_timeout(db, busy_timeout_ms) != SQLITE_OK) return fail(connection_message(db));

    // Hardening before any page SQL runs: no writes to the schema's internals,
    // no extension loading, no other files.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // Debian builds the two-argument fts3_tokenizer(), which takes a raw
    // function pointer from SQL, in by default.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_set_authorizer(db, authorize, nullptr);

    for (const char* sql : {"PRAGMA journal_mode='WAL'", "PRAGMA synchronous='NORMAL'",
                            // Debian's SQLite leaves foreign keys off unless asked.
                            "PRAGMA foreign_keys=ON"}) {
        if (auto done = configure(db, sql); !done) return fail(done.error());
    }
    return db;
}

std::uint64_t current_generation(DbState& state, std::string_view label) {
    std::shared_lock lock(state.windows_mutex);
    const auto it = state.windows.find(label);
    if (it == state.windows.end()) return 0;
    return it->second.open ? it->second.generation : kClosedGeneration;
}

Result<SharedConnection> get_connection(DbState& state, std::string_view label, std::uint64_t generation) {
    using R = Result<SharedConnection>;
    SharedConnection stale;  // released after the map lock, never under it
    auto guard = state.connections_lock.acquire();
    if (!guard) return R::failure(kPoisonedLockText);

    if (current_generation(state, label) != generation || generation == kClosedGeneration)
        return R::failure(window_closed_text(label));

    const std::string key(label);
    if (const auto it = state.connections.find(key); it != state.connections.end()) {
        if (it->second.generation == generation) return it->second.connection;
        stale = std::move(it->second.connection);
        state.connections.erase(it);
    }

    if (state.hooks.while_opening) state.hooks.while_opening(label);
    auto opened = open_connection(state.path, state.busy_timeout_ms);
    if (!opened) return R::failure(opened.error());
    SharedConnection connection;
    try {
        connection = std::make_shared<Connection>(*opened);
    } catch (...) {
        sqlite3_close_v2(*opened);
        throw;
    }
    state.connections.emplace(key, DbState::Entry{generation, connection});
    return connection;
}

SharedConnection take_connection(DbState& state, std::string_view label, std::uint64_t generation) {
    auto guard = state.connections_lock.acquire();
    if (!guard) return nullptr;
    const auto it = state.connections.find(label);
    if (it == state.connections.end() || it->second.generation > generation) return nullptr;
    SharedConnection taken = std::move(it->second.connection);
    state.connections.erase(it);
    return taken;
}

}  // namespace quillory::db
