/*
 * Checks run_sql against a real connection that open_connection makes in a temporary folder. The
 * run helper turns a failure into text with an "error: " prefix, so each case compares one string.
 * The cases cover member-key order and duplicates, parameter binding, preparation messages, the
 * BEGIN guard, a failure after rows, and what the opened connection refuses.
 */
#include "runner.h"

#include <gtest/gtest.h>

#include "connections.h"
#include "test_support.h"

namespace quillory::db {
namespace {

using json = nlohmann::json;

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_connection(folder_.path() / "runner.sqlite3", 10000);
        ASSERT_TRUE(opened.ok()) << opened.error();
        db_ = *opened;
    }
    void TearDown() override { sqlite3_close_v2(db_); }

    std::string run(std::string_view sql, json params = json::array()) {
        auto r = run_sql(db_, sql, params);
        return r.ok() ? r.value() : "error: " + r.error();
    }
    // Autocommit off means a transaction is open; the guard cases use this to see whether the
    // rollback happened.
    bool in_transaction() { return !sqlite3_get_autocommit(db_); }

    testing::TempFolder folder_;
    sqlite3* db_ = nullptr;
};

TEST_F(RunnerTest, RowsAndColumnNames) {
    // Byte order of the keys puts B before a, and a before b.
    EXPECT_EQ(run("SELECT 2 AS b, 1 AS a, 3 AS B"), R"([{"B":3,"a":1,"b":2}])");
    // Of the columns named a, the later one (3) wins; the embedded quote is escaped in the key.
    EXPECT_EQ(run("SELECT 1 AS a, 2 AS b, 3 AS a, 4 AS \"a\"\"q\""), R"([{"a":3,"a\"q":4,"b":2}])");
    EXPECT_EQ(run("SELECT 1 AS \"\xff\", 2 AS \"\x01\" UNION ALL SELECT 3, 4"),
              "[{\"\\u0001\":2,\"\xef\xbf\xbd\":1},{\"\\u0001\":4,\"\xef\xbf\xbd\":3}]");
    EXPECT_EQ(run("SELECT 1 AS a; SELECT 2 AS b"), R"([{"a":1}])");
    // Only the first statement is prepared, so invalid text after it never fails the call.
    EXPECT_EQ(run("SELECT 1 AS a; this is not sql"), R"([{"a":1}])");
    // Nothing to run: no rows, and parameters still have to match no slots.
    EXPECT_EQ(run(""), "[]");
    EXPECT_EQ(run("  -- only a comment"), "[]");
    EXPECT_EQ(run("", json::array({1})), "error: Wrong number of parameters passed to query. Got 1, needed 0");
}

TEST_F(RunnerTest, ParametersBindByPositionWhateverTheirForm) {
    // One numbered slot used twice takes a single value.
    EXPECT_EQ(run("SELECT ?1 AS a, ?1 AS b", {7}), R"([{"a":7,"b":7}])");
    // The slot count is the highest index, so ?3 needs three values and takes the third.
    EXPECT_EQ(run("SELECT ?3 AS c", {1, 2, 3}), R"([{"c":3}])");
    EXPECT_EQ(run("SELECT ?3 AS c", {3}), "error: Wrong number of parameters passed to query. Got 1, needed 3");
    // Named parameters take slots in order of first use: :a is slot 1 and :b is slot 2.
    EXPECT_EQ(run("SELECT :a AS x, :b AS y, :a AS z", {1, 2}), R"([{"x":1,"y":2,"z":1}])");
    EXPECT_EQ(run("SELECT $a AS x", {"v"}), R"([{"x":"v"}])");
    // A refused bind wins over the count; a refused conversion over both.
    EXPECT_EQ(run("SELECT 1", {json::array()}), "error: unsupported parameter array");
    // The largest int64 stays an integer; one more, in the next case, binds as a real.
    EXPECT_EQ(run("SELECT ?", {9223372036854775807LL}), R"([{"?":9223372036854775807}])");
    EXPECT_EQ(run("SELECT typeof(?) AS t", json::parse("[9223372036854775808]")), R"([{"t":"real"}])");
}

TEST_F(RunnerTest, PreparationFailuresQuoteTheWholeTextWithTheOffset) {
    EXPECT_EQ(run("selec 1"), "error: near \"selec\": syntax error in selec 1 at offset 0");
    // The offset counts bytes from the start of the text, leading blanks included.
    EXPECT_EQ(run("  \n SELECT nocolumn"), "error: no such column: nocolumn in   \n SELECT nocolumn at offset 11");
    // No offset known: the message alone.
    EXPECT_EQ(run("SELECT * FROM nowhere"), "error: no such table: nowhere");
}

TEST_F(RunnerTest, StaleTransactionGuard) {
    ASSERT_EQ(run("CREATE TABLE t(x)"), "[]");
    ASSERT_EQ(run("BEGIN"), "[]");
    ASSERT_EQ(run("INSERT INTO t VALUES (1)"), "[]");
    // A comment in front hides the BEGIN from the guard.
    EXPECT_EQ(run("/* x */ BEGIN"), "error: cannot start a transaction within a transaction");
    EXPECT_TRUE(in_transaction());
    // BEGINNING counts as a BEGIN text: the open transaction goes, then the text fails.
    EXPECT_EQ(run("BEGINNING"), "error: near \"BEGINNING\": syntax error in BEGINNING at offset 0");
    EXPECT_FALSE(in_transaction());
    // A count of 0 shows the insert went with the rolled-back transaction.
    EXPECT_EQ(run("SELECT count(*) AS n FROM t"), R"([{"n":0}])");
    // Unicode white space in front is skipped by the guard.
    ASSERT_EQ(run("BEGIN"), "[]");
    ASSERT_EQ(run("INSERT INTO t VALUES (2)"), "[]");
    EXPECT_EQ(run("\u3000\u00a0 begin immediate"),
              "error: near \"\u3000\u00a0\": syntax error in \u3000\u00a0 begin immediate at offset 0");
    // The transaction is gone even though SQLite rejects the leading characters.
    EXPECT_FALSE(in_transaction());
    EXPECT_FALSE(is_begin_text("BEGI"));
    EXPECT_FALSE(is_begin_text("SAVEPOINT a"));
    EXPECT_TRUE(is_begin_text("\t\nbegin;"));
}

TEST_F(RunnerTest, AFailingStepAfterRowsGivesOnlyTheFailure) {
    ASSERT_EQ(run("CREATE TABLE t(x)"), "[]");
    ASSERT_EQ(run("INSERT INTO t VALUES (1), (2), ('x')"), "[]");
    // abs of the text 'x' gives the real 0.0, written with its decimal point.
    EXPECT_EQ(run("SELECT abs(x) AS v FROM t ORDER BY rowid"), "[{\"v\":1},{\"v\":2},{\"v\":0.0}]");
    // The failure on the third row drops the two rows already written.
    EXPECT_EQ(run("SELECT json_extract(x, '$') AS v FROM t ORDER BY rowid"), "error: malformed JSON");
    EXPECT_EQ(run("SELECT count(*) AS n FROM t"), R"([{"n":3}])");
}

TEST_F(RunnerTest, OtherFilesAreOutOfReach) {
    const auto other = (folder_.path() / "other.sqlite3").string();
    // Attaching another file is refused whether its name comes as a parameter or inline.
    EXPECT_EQ(run("ATTACH ? AS other", {other}), "error: not authorized");
    EXPECT_EQ(run("ATTACH '" + other + "' AS other"), "error: not authorized");
    EXPECT_EQ(run("VACUUM INTO ?", {other}), "error: authorization denied");
    EXPECT_EQ(run("DETACH main"), "error: not authorized");
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(run("SELECT load_extension('/nonexistent/ext') AS v"), "error: not authorized");
    EXPECT_EQ(run("PRAGMA temp_store_directory = '" + folder_.path().string() + "'"), "error: not authorized");
    EXPECT_EQ(run("PRAGMA main.TEMP_STORE_DIRECTORY"), "error: not authorized");
    EXPECT_EQ(run("SELECT fts3_tokenizer('simple', x'0102030405060708') AS v"), "error: fts3tokenize disabled");
    // Defensive mode: the schema's internals cannot be made writable.
    EXPECT_EQ(run("PRAGMA writable_schema=ON"), "[]");
    ASSERT_EQ(run("CREATE TABLE t(x)"), "[]");
    // Even with writable_schema on, the schema table still may not be updated.
    EXPECT_EQ(run("UPDATE sqlite_master SET sql = 'CREATE TABLE t(y)' WHERE name = 't'"),
              "error: table sqlite_master may not be modified");
    // Plain VACUUM of the database itself still works.
    EXPECT_EQ(run("VACUUM"), "[]");
}

}  // namespace
}  // namespace quillory::db
