/*
 * Runs the three database commands of the web interface: db_query and db_exec run one statement,
 * and db_transaction runs a list of statements between BEGIN IMMEDIATE and COMMIT. Each command
 * reads its arguments from the CallArgs JSON and reports bad input with the platform helpers'
 * detail texts. It then fetches the connection for the label and generation and runs its
 * statements while holding that connection's lock. The connection handle is released before the
 * answer is built. RollbackIfUnwinding and the explicit rollback in transaction keep an open
 * transaction from outliving the command that began it.
 */
#include "commands.h"

#include <exception>
#include <optional>
#include <vector>

#include "platform/args.h"
#include "connections.h"
#include "runner.h"

namespace quillory::db {
namespace {

using json = nlohmann::json;

Answer success(std::string json_text) { return Answer(std::move(json_text)); }
Answer failure(std::string text) { return Answer::failure(std::move(text)); }

// Returned when the caller passes a null DbState.
std::string missing_state_text(std::string_view command) {
    return "state not managed for field `database` on command `" + std::string(command) +
           "`. Register the database state during set-up before this command is used.";
}

// The member `key` of the arguments, or the detail of why it cannot be read.
const json* argument(const CallArgs& args, std::string_view command, std::string_view key, std::string& detail) {
    // A raw byte payload is refused before anything else. A non-object argument value gets the
    // same detail as an absent key. The returned pointer points into args.json.
    if (args.bytes_payload) {
        detail = platform::bytes_payload_detail(command, key);
        return nullptr;
    }
    if (!args.json.is_object()) {
        detail = platform::missing_key_detail(command, key);
        return nullptr;
    }
    const auto it = args.json.find(key);
    if (it == args.json.end()) {
        detail = platform::missing_key_detail(command, key);
        return nullptr;
    }
    return &*it;
}

// Both pointers refer into the request JSON without copying it, so a StatementArgs is valid only
// while the CallArgs it was decoded from lives.
struct StatementArgs {
    const std::string* sql;
    const json* params;  // null: none given
};

// Never destroyed: worker threads may still run commands while the process exits.
const json& empty_params() {
    // Passed in place of a missing params member, so run_sql always receives an array.
    static const json* const empty = new json(json::array());
    return *empty;
}

// One element of `statements`: {"sql", "params"?} or ["sql", params?].
std::optional<StatementArgs> decode_statement(const json& element, std::string& detail) {
    // Members other than sql and params are ignored. Because params comes first,
    // {"sql":1,"params":2} is reported as a bad params value.
    if (element.is_object()) {
        // Members are examined in byte order of their names, so `params` before `sql`.
        StatementArgs decoded{nullptr, nullptr};
        for (const auto& [name, value] : element.items()) {
            if (name == "params") {
                if (!value.is_array()) {
                    detail = platform::invalid_type(value, "a sequence");
                    return std::nullopt;
                }
                decoded.params = &value;
            } else if (name == "sql") {
                if (!value.is_string()) {
                    detail = platform::invalid_type(value, "a string");
                    return std::nullopt;
                }
                decoded.sql = &value.get_ref<const std::string&>();
            }
        }
        if (!decoded.sql) {
            detail = "missing field `sql`";
            return std::nullopt;
        }
        return decoded;
    }
    // The checks run in a fixed order: empty array, a non-string first element, a non-array second
    // element, then length. So ["x",1,2] reports the type of 1, and ["x"] is accepted with no
    // params.
    if (element.is_array()) {
        if (element.empty()) {
            detail = "invalid length 0, expected struct Statement with 2 elements";
            return std::nullopt;
        }
        if (!element[0].is_string()) {
            detail = platform::invalid_type(element[0], "a string");
            return std::nullopt;
        }
        if (element.size() >= 2 && !element[1].is_array()) {
            detail = platform::invalid_type(element[1], "a sequence");
            return std::nullopt;
        }
        if (element.size() > 2) {
            detail = "invalid length " + std::to_string(element.size()) + ", expected fewer elements in array";
            return std::nullopt;
        }
        return StatementArgs{&element[0].get_ref<const std::string&>(), element.size() == 2 ? &element[1] : nullptr};
    }
    // Strings, numbers, booleans and null are refused here.
    detail = platform::invalid_type(element, "struct Statement");
    return std::nullopt;
}

// The first keyword of a statement, skipping blanks, comments and empty statements.
std::string first_keyword(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ';') {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            const auto end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(i, 2) == "/*") {
            const auto end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    std::string word;
    // Only ASCII letters and underscores form the word, uppercased. It stops at the first other
    // byte, so "begin1" yields "BEGIN".
    for (; i < sql.size(); ++i) {
        char c = sql[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= 'A' && c <= 'Z') || c == '_')) break;
        word += c;
    }
    return word;
}

// The match is exact on the whole word, so "BEGINNING" does not match.
bool controls_transaction(const std::string& keyword) {
    return keyword == "BEGIN" || keyword == "COMMIT" || keyword == "END" || keyword == "ROLLBACK" ||
           keyword == "SAVEPOINT" || keyword == "RELEASE";
}

// The result is ignored; the connection's autocommit state is what callers inspect.
void rollback(sqlite3* db) { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }

// A command unwound by a crash-level failure poisons its window's connection
// for good, so no later call of that window could ever end a transaction left
// open on it, and its write lock would shut every other window out of the
// database. Declared after the lock's guard, it runs while the lock is held.
class RollbackIfUnwinding {
public:
    // The count is taken at construction, so the destructor acts only when an exception was raised
    // after this object was built. A scope already unwinding when it entered is not enough.
    // sqlite3_get_autocommit returns zero while a transaction is open.
    explicit RollbackIfUnwinding(sqlite3* db) : db_(db), unwinding_at_entry_(std::uncaught_exceptions()) {}
    ~RollbackIfUnwinding() {
        if (std::uncaught_exceptions() > unwinding_at_entry_ && !sqlite3_get_autocommit(db_)) rollback(db_);
    }

private:
    sqlite3* db_;
    int unwinding_at_entry_;
};

// Checks run in this order: state, sql, then params. Both members are required, and params must be
// an array even when empty. With keep_rows false (db_exec), a successful run answers "null" and
// its rows are dropped.
Answer single_statement(DbState* state, std::string_view label, std::uint64_t generation, std::string_view command,
                        const CallArgs& args, bool keep_rows) {
    if (!state) return failure(missing_state_text(command));

    std::string detail;
    const json* sql = argument(args, command, "sql", detail);
    if (!sql) return failure(platform::invalid_args("sql", command, detail));
    if (!sql->is_string())
        return failure(platform::invalid_args("sql", command, platform::invalid_type(*sql, "a string")));
    const json* params = argument(args, command, "params", detail);
    if (!params) return failure(platform::invalid_args("params", command, detail));
    if (!params->is_array())
        return failure(platform::invalid_args("params", command, platform::invalid_type(*params, "a sequence")));

    auto connection = get_connection(*state, label, generation);
    if (!connection) return failure(connection.error());

    // The outcome is held in an optional so it can be built inside the locked block and read after
    // it.
    std::optional<Result<std::string>> outcome;
    {
        auto guard = (*connection)->lock.acquire();
        if (!guard) return failure(kPoisonedLockText);
        RollbackIfUnwinding rollback_if_unwinding((*connection)->db);
        const auto& text = sql->get_ref<const std::string&>();
        // The hook sees the statement text while the lock is held, just before it runs.
        if (state->hooks.before_statement) state->hooks.before_statement(text);
        outcome.emplace(run_sql((*connection)->db, text, *params));
    }
    // Runs after the block has released the lock, dropping this command's hold on the connection
    // before the answer is built.
    connection->reset();

    if (!outcome->ok()) return failure(outcome->error());
    if (!keep_rows) return success("null");
    return success(std::move(outcome->value()));
}

// The whole list is decoded and screened before the connection is fetched. A malformed or
// forbidden element fails the command without touching the database. For example, a second element
// "commit" fails with "statements[1] begins with COMMIT".
Answer transaction(DbState* state, std::string_view label, std::uint64_t generation, const CallArgs& args) {
    constexpr std::string_view command = "db_transaction";
    if (!state) return failure(missing_state_text(command));

    std::string detail;
    const json* list = argument(args, command, "statements", detail);
    if (!list) return failure(platform::invalid_args("statements", command, detail));
    if (!list->is_array())
        return failure(platform::invalid_args("statements", command, platform::invalid_type(*list, "a sequence")));
    std::vector<StatementArgs> statements;
    statements.reserve(list->size());
    for (const auto& element : *list) {
        auto decoded = decode_statement(element, detail);
        if (!decoded) return failure(platform::invalid_args("statements", command, detail));
        statements.push_back(*decoded);
    }

    // The list runs inside the command's own transaction; a statement that
    // began, ended or nested one would commit or discard part of the list
    // behind the caller's back.
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const std::string keyword = first_keyword(*statements[i].sql);
        if (controls_transaction(keyword))
            return failure("transaction control is not allowed inside db_transaction: statements[" + std::to_string(i) +
                           "] begins with " + keyword);
    }

    auto connection = get_connection(*state, label, generation);
    if (!connection) return failure(connection.error());

    std::optional<std::string> error;
    {
        auto guard = (*connection)->lock.acquire();
        if (!guard) return failure(kPoisonedLockText);
        sqlite3* db = (*connection)->db;
        RollbackIfUnwinding rollback_if_unwinding(db);
        auto run = [&](const std::string& sql, const json& params) {
            if (state->hooks.before_statement) state->hooks.before_statement(sql);
            return run_sql(db, sql, params);
        };

        // IMMEDIATE takes the write lock at the start. If BEGIN fails, no transaction exists and
        // nothing is rolled back.
        if (auto begun = run("BEGIN IMMEDIATE", empty_params()); !begun) {
            error = begun.error();
        } else {
            for (const auto& statement : statements) {
                // The first failing statement stops the list, and its error becomes the answer.
                auto done = run(*statement.sql, statement.params ? *statement.params : empty_params());
                if (!done) {
                    error = done.error();
                    break;
                }
            }
            if (!error) {
                auto committed = run("COMMIT", empty_params());
                if (!committed) error = committed.error();
            }
            // A failed COMMIT may leave the transaction open, holding the
            // database's write lock; nothing of a failed list may stay.
            if (error && !sqlite3_get_autocommit(db)) rollback(db);
        }
    }
    connection->reset();

    if (error) return failure(std::move(*error));
    return success("null");
}

}  // namespace

// Dispatch is by exact command name; any other name is answered as unknown.
Answer run_command(DbState* state, std::string_view label, std::uint64_t generation, std::string_view command,
                   const CallArgs& args) {
    if (command == "db_query") return single_statement(state, label, generation, command, args, true);
    if (command == "db_exec") return single_statement(state, label, generation, command, args, false);
    if (command == "db_transaction") return transaction(state, label, generation, args);
    return failure("unknown database command `" + std::string(command) + "`");
}

}  // namespace quillory::db
