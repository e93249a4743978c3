/*
 * Runs the first SQL statement of a text on a SQLite connection and writes its rows as JSON text.
 * run_sql and run_read_at_once both go through run_statement, which applies the BEGIN guard,
 * prepares the statement, builds member keys once from the sorted column names, converts and binds
 * the parameters by position, and then appends each row. run_read_at_once wraps that call in an
 * AtOnceScope. Until the scope closes, the connection has a zero busy timeout and a progress
 * handler that counts into an AtOnce. A decline or a failure there gives no answer.
 */
#include "runner.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "codec.h"

namespace quillory::db {
namespace {

using json = nlohmann::json;

// Prepare and bind take an int byte count, so sizes of INT_MAX or more are refused with
// kTooBigText before the static_cast<int> is reached.
constexpr std::size_t kMaxLength = INT_MAX;  // texts of this length or more are refused

// Deleter for Statement, so the prepared statement is finalized on every return, early failures
// included.
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Bytes of one Unicode White_Space character at the start of `s`, or 0.
std::size_t white_space_at(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
    if (s.size() >= 2 && b0 == 0xC2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        if (b1 == 0x85 || b1 == 0xA0) return 2;
    }
    if (s.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        const auto b2 = static_cast<unsigned char>(s[2]);
        if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
        if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80)
            return 3;                                          // U+2000..200A, 2028, 2029, 202F
        if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
        if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    }
    // A truncated multi-byte sequence is not white space, so skipping stops there.
    return 0;
}

// Codes for which SQLite's error offset is not about the SQL text.
bool offset_applies(int code) {
    // Masking with 0xFF judges an extended result code by its primary code.
    const int primary = code & 0xFF;
    return !((primary >= 2 && primary <= 15) || (primary >= 17 && primary <= 23) || primary == 25 || primary == 26);
}

// Appends the whole SQL text and the offset only when the code allows it and SQLite reports a
// non-negative offset. For example, "selec 1" gives: near "selec": syntax error in selec 1 at
// offset 0. Otherwise SQLite's message stands alone.
std::string prepare_failure(sqlite3* connection, int code, std::string_view sql) {
    std::string text = connection_message(connection);
    const int offset = sqlite3_error_offset(connection);
    if (offset_applies(code) && offset >= 0) text += " in " + std::string(sql) + " at offset " + std::to_string(offset);
    return text;
}

// Called only from the BEGIN guard; its own prepare or step failure becomes the caller's failure.
Status rollback_stale_transaction(sqlite3* connection) {
    sqlite3_stmt* raw = nullptr;
    const std::string_view sql = "ROLLBACK";
    const int rc = sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()), 0, &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK) return Status::failure(prepare_failure(connection, rc, sql));
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {}
    if (step != SQLITE_DONE) return Status::failure(connection_message(connection));
    return {};
}

Status bind_value(sqlite3* connection, sqlite3_stmt* statement, int position, const SqlValue& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(statement, position);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(statement, position, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(statement, position, *d);
    } else if (const auto* t = std::get_if<SqlText>(&value)) {
        if (t->bytes.size() >= kMaxLength) return Status::failure(kTooBigText);
        // An empty text binds a static empty string, so it stays a zero-length text. Other texts
        // use SQLITE_TRANSIENT, so SQLite copies the bytes.
        rc = t->bytes.empty() ? sqlite3_bind_text(statement, position, "", 0, SQLITE_STATIC)
                              : sqlite3_bind_text(statement, position, t->bytes.data(),
                                                  static_cast<int>(t->bytes.size()), SQLITE_TRANSIENT);
    } else if (const auto* b = std::get_if<SqlBlob>(&value)) {
        if (b->bytes.size() >= kMaxLength) return Status::failure(kTooBigText);
        rc = b->bytes.empty() ? sqlite3_bind_zeroblob(statement, position, 0)
                              : sqlite3_bind_blob(statement, position, b->bytes.data(),
                                                  static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return Status::failure(connection_message(connection));
    return {};
}

}  // namespace

std::string connection_message(sqlite3* connection) {
    const char* message = sqlite3_errmsg(connection);
    return repair_utf8(message ? message : "out of memory");
}

// Only the five letters are checked, with no word boundary, so BEGINNING also counts. A comment
// before BEGIN hides it, since only white_space_at characters are skipped.
bool is_begin_text(std::string_view sql) {
    while (const std::size_t n = white_space_at(sql)) sql.remove_prefix(n);
    if (sql.size() < 5) return false;
    constexpr std::string_view kBegin = "BEGIN";
    for (std::size_t i = 0; i < 5; ++i) {
        char c = sql[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kBegin[i]) return false;
    }
    return true;
}

namespace {

// A read run at once on the caller's thread: it gives up, leaving nothing
// behind, as soon as it would have to wait (a lock) or has run for longer
// than a short read takes (counted in SQLite's virtual-machine steps).
struct AtOnce {
    static constexpr int kStepsPerCheck = 500;
    static constexpr int kChecks = 8;  // about 4,000 steps: a few dozen rows of a wide table
    // Handler calls so far. Calls one to eight return 0; the ninth makes 9 > kChecks and
    // interrupts the statement.
    int checks = 0;
    bool declined = false;
};

int at_once_progress(void* data) {
    auto* at_once = static_cast<AtOnce*>(data);
    return ++at_once->checks > AtOnce::kChecks ? 1 : 0;  // non-zero interrupts the statement
}

// Sets the connection up for one attempt at once and back as it was.
class AtOnceScope {
public:
    // With a busy timeout of 0, a locked database fails the step at once instead of waiting, and
    // the read then declines.
    AtOnceScope(sqlite3* connection, AtOnce* at_once, int busy_timeout_ms)
        : connection_(connection), busy_timeout_ms_(busy_timeout_ms) {
        sqlite3_busy_timeout(connection_, 0);
        sqlite3_progress_handler(connection_, AtOnce::kStepsPerCheck, at_once_progress, at_once);
    }
    // Sets the busy timeout to the value given at construction, not to one read back from the
    // connection.
    ~AtOnceScope() {
        sqlite3_progress_handler(connection_, 0, nullptr, nullptr);
        sqlite3_busy_timeout(connection_, busy_timeout_ms_);
    }
    AtOnceScope(const AtOnceScope&) = delete;
    AtOnceScope& operator=(const AtOnceScope&) = delete;

private:
    sqlite3* connection_;
    int busy_timeout_ms_;
};

// True when `sql` starts with SELECT or WITH (any case, after white space).
bool starts_as_read(std::string_view sql) {
    while (const std::size_t n = white_space_at(sql)) sql.remove_prefix(n);
    // A keyword matches only when at least one byte follows it and that byte cannot continue a
    // word. So SELECT1, WITHx and a text that is exactly SELECT are not reads.
    auto word = [&](std::string_view keyword) {
        if (sql.size() <= keyword.size()) return false;
        for (std::size_t i = 0; i < keyword.size(); ++i) {
            char c = sql[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != keyword[i]) return false;
        }
        const char next = sql[keyword.size()];
        return !((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') ||
                 next == '_' || static_cast<unsigned char>(next) >= 0x80);
    };
    return word("SELECT") || word("WITH");
}

Result<std::string> run_statement(sqlite3* connection, std::string_view sql, const json& params, AtOnce* at_once);

}  // namespace

Result<std::string> run_sql(sqlite3* connection, std::string_view sql, const json& params) {
    return run_statement(connection, sql, params, nullptr);
}

std::optional<std::string> run_read_at_once(sqlite3* connection, std::string_view sql, const json& params,
                                            int busy_timeout_ms) {
    // Inside a transaction, or for text not starting as a read, nothing is tried and the worker's
    // full run handles it.
    if (!sqlite3_get_autocommit(connection) || !starts_as_read(sql)) return std::nullopt;
    AtOnce at_once;
    // Kept in an optional so the result can be built inside the block; the scope has restored the
    // connection before the answer leaves.
    std::optional<Result<std::string>> done;
    {
        AtOnceScope scope(connection, &at_once, busy_timeout_ms);
        done.emplace(run_statement(connection, sql, params, &at_once));
    }
    // A real failure also gives nothing, so the full run reports it, for example a wrong parameter
    // count.
    if (at_once.declined || !done->ok()) return std::nullopt;
    return std::move(done->value());
}

namespace {

Result<std::string> run_statement(sqlite3* connection, std::string_view sql, const json& params, AtOnce* at_once) {
    using R = Result<std::string>;
    // At once, anything but a complete read declines; the worker's run then
    // gives the answer, failures included.
    auto decline = [&] {
        at_once->declined = true;
        return R::failure("declined");
    };

    // The guard runs before preparing, so a BEGIN text that then fails to prepare still leaves the
    // old transaction rolled back. It never fires at once, because that path requires autocommit.
    if (is_begin_text(sql) && !sqlite3_get_autocommit(connection)) {
        if (auto rolled_back = rollback_stale_transaction(connection); !rolled_back)
            return R::failure(rolled_back.error());
    }

    if (sql.size() >= kMaxLength) return R::failure(kTooBigText);

    sqlite3_stmt* raw = nullptr;
    // Only the first statement is prepared and the tail is ignored, so text after it never fails
    // the call, even when it is not SQL.
    const int prepared = sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()), 0, &raw, nullptr);
    Statement statement(raw);
    // At once, the read declines when preparing fails, when the text holds no statement, or when
    // sqlite3_stmt_readonly reports that the statement may write.
    if (at_once && (prepared != SQLITE_OK || !statement || !sqlite3_stmt_readonly(statement.get()))) return decline();
    if (prepared != SQLITE_OK) return R::failure(prepare_failure(connection, prepared, sql));

    // Each row's members in byte order of the column names, written once for
    // all rows: `"name":` and the column it takes its value from. Of columns
    // that share a name, the last one wins.
    struct Member {
        std::string key;
        int column;
    };
    std::vector<Member> members;
    int column_count = 0;
    // A null statement (no statement in the text) leaves column_count at 0 and no members, but
    // parameters are still converted and counted.
    if (statement) {
        column_count = sqlite3_column_count(statement.get());
        std::vector<std::pair<std::string_view, int>> names;
        std::vector<std::string> repaired;  // reserved: the views into it stay valid
        names.reserve(static_cast<std::size_t>(column_count));
        repaired.reserve(static_cast<std::size_t>(column_count));
        for (int i = 0; i < column_count; ++i) {
            const char* name = sqlite3_column_name(statement.get(), i);
            if (!name) return R::failure("out of memory");
            std::string_view text(name);
            // Invalid UTF-8 names are repaired into owned strings; valid names stay as views of
            // SQLite's names.
            if (!valid_utf8(text)) text = repaired.emplace_back(repair_utf8(text));
            names.emplace_back(text, i);
        }
        // Byte order puts uppercase first: columns b, a, B become B, a, b. stable_sort keeps
        // same-named columns in column order.
        std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        members.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A name is skipped while the next one is equal, so only the last of a run survives:
            // columns a, b, a keep a from column 2.
            if (i + 1 < names.size() && names[i + 1].first == names[i].first) continue;
            std::string key;
            write_json_string(names[i].first, key);
            key += ':';
            members.push_back({std::move(key), names[i].second});
        }
    }

    std::vector<SqlValue> values;
    values.reserve(params.size());
    for (const auto& param : params) {
        auto value = json_to_sql_value(param);
        if (!value) return R::failure(value.error());
        values.push_back(std::move(*value));
    }

    // The slot count is SQLite's largest parameter index, so ?3 alone needs three values, and a
    // reused :a takes one slot.
    const int slots = statement ? sqlite3_bind_parameter_count(statement.get()) : 0;
    // Binds only positions that both the slots and the values cover, so a refused bind is reported
    // before a count mismatch.
    for (int k = 1; k <= slots && static_cast<std::size_t>(k) <= values.size(); ++k) {
        if (auto bound = bind_value(connection, statement.get(), k, values[static_cast<std::size_t>(k - 1)]); !bound)
            return R::failure(bound.error());
    }
    if (values.size() != static_cast<std::size_t>(slots))
        return R::failure("Wrong number of parameters passed to query. Got " + std::to_string(values.size()) +
                          ", needed " + std::to_string(slots));

    // A text without any statement (empty, blanks or comments) yields no rows.
    if (!statement) return std::string("[]");
    std::string rows;
    rows.reserve(256);
    rows += '[';

    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement.get());
        // A step reporting fewer columns than were counted at preparation would leave members
        // pointing past the row, so the call fails after a reset.
        if (columns < column_count) {
            sqlite3_reset(statement.get());
            return R::failure("Invalid column index: " + std::to_string(columns));
        }
        rows += rows.size() == 1 ? "{" : ",{";
        for (std::size_t m = 0; m < members.size(); ++m) {
            if (m > 0) rows += ',';
            rows += members[m].key;
            if (!write_column_json(statement.get(), members[m].column, rows)) {
                sqlite3_reset(statement.get());
                return R::failure("out of memory");
            }
        }
        rows += '}';
    }
    // Rows come back only through SQLITE_DONE; a failing reset still fails the call.
    if (step == SQLITE_DONE) {
        if (sqlite3_reset(statement.get()) != SQLITE_OK) return R::failure(connection_message(connection));
        rows += ']';
        return rows;
    }
    // At once, a busy lock or the progress handler's interrupt ends here, and the statement is
    // reset before declining.
    if (at_once) {
        sqlite3_reset(statement.get());
        return decline();
    }
    std::string failure = connection_message(connection);
    sqlite3_reset(statement.get());
    return R::failure(std::move(failure));
}

}  // namespace

}  // namespace quillory::db
