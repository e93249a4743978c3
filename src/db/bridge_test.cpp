// The commands through the host's entry point: connections, settings and the
// texts that do not depend on SQL.
#include "bridge.h"

#include <gtest/gtest.h>

#include "platform/args.h"
#include "connections.h"
#include "test_support.h"

namespace quillory::db {
namespace {

using json = nlohmann::json;
using testing::call;
using testing::exec;
using testing::query;
using testing::show;

class BridgeTest : public ::testing::Test {
protected:
    testing::TempFolder folder_;
    std::filesystem::path file_ = folder_.path() / "quillory.sqlite3";
    std::shared_ptr<DbState> state_ = make_db_state(file_);
};

TEST_F(BridgeTest, FirstCommandCreatesTheFileWithTheConnectionSettings) {
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_EQ(show(query(state_, "PRAGMA journal_mode")), R"(ok [{"journal_mode":"wal"}])");
    EXPECT_TRUE(std::filesystem::exists(file_));
    EXPECT_EQ(show(query(state_, "PRAGMA synchronous")), R"(ok [{"synchronous":1}])");
    EXPECT_EQ(show(query(state_, "PRAGMA busy_timeout")), R"(ok [{"timeout":10000}])");
    EXPECT_EQ(show(query(state_, "PRAGMA foreign_keys")), R"(ok [{"foreign_keys":1}])");
}

TEST_F(BridgeTest, OneConnectionPerLabelReusedAcrossCalls) {
    ASSERT_TRUE(exec(state_, "CREATE TEMP TABLE mine(x)").ok());
    EXPECT_EQ(show(query(state_, "SELECT count(*) AS n FROM mine")), R"(ok [{"n":0}])");
    // Temporary tables belong to one connection: other labels, case included, have their own.
    EXPECT_EQ(show(query(state_, "SELECT count(*) AS n FROM mine", json::array(), "Main")),
              "error no such table: mine");
    EXPECT_EQ(show(query(state_, "SELECT count(*) AS n FROM mine", json::array(), "quick-add")),
              "error no such table: mine");
    auto guard = state_->connections_lock.acquire();
    EXPECT_EQ(state_->connections.size(), 3u);
}

// Every call of every window writes the two locks, each window from its own
// thread, and reads the settings and the maps: a lock on a cache line with
// anything else that every call reads makes the windows wait on each other.
TEST_F(BridgeTest, EachLockOfTheStateHasCacheLinesOfItsOwn) {
    const DbState& s = *state_;
    struct Lines {
        std::uintptr_t first, last;
    };
    auto lines = [](const auto& member) {
        const auto at = reinterpret_cast<std::uintptr_t>(&member);
        return Lines{at / kCacheLine, (at + sizeof member - 1) / kCacheLine};
    };
    auto apart = [](Lines a, Lines b) { return a.last < b.first || b.last < a.first; };
    const Lines locks[] = {lines(s.connections_lock), lines(s.windows_mutex)};
    const Lines others[] = {lines(s.path), lines(s.busy_timeout_ms), lines(s.hooks)};
    for (const Lines lock : locks)
        for (const Lines other : others) EXPECT_TRUE(apart(lock, other));
    EXPECT_TRUE(apart(locks[0], locks[1]));
    EXPECT_TRUE(apart(locks[0], lines(s.windows)));
    EXPECT_TRUE(apart(locks[1], lines(s.connections)));
    // Nothing allocated beside the state shares the last lock's lines.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&s) % kCacheLine, 0u);
    EXPECT_EQ(sizeof(DbState) % kCacheLine, 0u);
}

TEST_F(BridgeTest, AnUnopenableFileFailsWithThePathAndIsTriedAgain) {
    const auto missing = folder_.path() / "missing" / "quillory.sqlite3";
    auto state = make_db_state(missing);
    EXPECT_EQ(show(query(state, "SELECT 1 AS v")), "error unable to open database file: " + missing.string());
    std::filesystem::create_directories(missing.parent_path());
    EXPECT_EQ(show(query(state, "SELECT 1 AS v")), R"(ok [{"v":1}])");
}

TEST_F(BridgeTest, PathsThatCannotBeOpenedAsText) {
    EXPECT_EQ(show(query(make_db_state(std::string("/tmp/a\0b", 8)), "SELECT 1")),
              "error nul byte found in provided data at position: 6");
    EXPECT_EQ(show(query(make_db_state("/tmp/\xff.sqlite3"), "SELECT 1")),
              "error Invalid path: /tmp/\xef\xbf\xbd.sqlite3");
}

TEST_F(BridgeTest, MissingStateIsAnsweredBeforeTheArgumentsAreRead) {
    const std::string expected =
        "state not managed for field `database` on command `db_query`. Register the database state during set-up "
        "before this command is used.";
    EXPECT_EQ(show(call(nullptr, "main", "db_query", {{"sql", "SELECT 1"}, {"params", json::array()}})),
              "error " + expected);
    EXPECT_EQ(show(call(nullptr, "main", "db_query", json::object())), "error " + expected);
    EXPECT_EQ(call(nullptr, "main", "db_transaction", {{"statements", 5}})
                  .error()
                  .rfind("state not managed for field `database` on command `db_transaction`.", 0),
              0u);
}

TEST_F(BridgeTest, BytesPayloadAndArgumentsThatAreNoObject) {
    auto bytes_call = [&](const std::string& command) {
        std::promise<Answer> p;
        CallArgs args;
        args.bytes_payload = true;
        dispatch(state_, "main", command, args, [&](Answer a) { p.set_value(std::move(a)); });
        return p.get_future().get().error();
    };
    EXPECT_EQ(bytes_call("db_exec"),
              "invalid args `sql` for command `db_exec`: command db_exec expected a value for key sql but the IPC call "
              "used a bytes payload");
    EXPECT_EQ(bytes_call("db_transaction"),
              "invalid args `statements` for command `db_transaction`: command db_transaction expected a value for key "
              "statements but the IPC call used a bytes payload");
    EXPECT_EQ(call(state_, "main", "db_query", json::array({"SELECT 1"})).error(),
              "invalid args `sql` for command `db_query`: command db_query missing required key sql");
}

TEST_F(BridgeTest, ArgumentErrorsOpenNoConnection) {
    EXPECT_FALSE(call(state_, "main", "db_query", {{"sql", "SELECT 1"}}).ok());
    EXPECT_FALSE(call(state_, "main", "db_transaction", {{"statements", {5}}}).ok());
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(BridgeTest, NumbersKeepTheKindOfTheirToken) {
    auto call_text = [&](const std::string& text) {
        std::promise<Answer> p;
        dispatch(state_, "main", "db_query", parse_call_args(text), [&](Answer a) { p.set_value(std::move(a)); });
        return show(p.get_future().get());
    };
    EXPECT_EQ(
        call_text(
            R"({"sql":"SELECT typeof(?) AS a, typeof(?) AS b, typeof(?) AS c, typeof(?) AS d, typeof(?) AS e, typeof(?) AS f",
                            "params":[-0, 2.0, 1e3, 9223372036854775808, -9223372036854775809, 5]})"),
        R"(ok [{"a":"real","b":"real","c":"real","d":"real","e":"real","f":"integer"}])");
    EXPECT_EQ(
        call_text(
            R"({"sql":"SELECT 9007199254740993 AS big, ? AS neg0, ? AS max","params":[-0, 9223372036854775807]})"),
        R"(ok [{"big":9007199254740993,"max":9223372036854775807,"neg0":-0.0}])");
    EXPECT_EQ(call_text("{not json"),
              "error invalid args `sql` for command `db_query`: command db_query missing required key sql");
}

// A short read on a window's open, idle connection is answered on the calling
// thread. Anything that would write, wait, run long or overtake an earlier
// call of the window is left to a worker, which then gives the answer, and the
// attempt leaves the connection as it was.
TEST_F(BridgeTest, OnlyAShortReadOnAnIdleConnectionIsAnsweredAtOnce) {
    auto at_once = [&](const std::string& sql, std::string_view command = "db_query") {
        CallArgs args;
        args.json = {{"sql", sql}, {"params", json::array()}};
        return answer_at_once(*state_, "main", arrival_generation(*state_, "main"), command, args);
    };
    EXPECT_FALSE(at_once("SELECT 1 AS v")) << "no connection is opened on the caller's thread";
    ASSERT_TRUE(exec(state_, "CREATE TABLE t(v)").ok());
    auto now = at_once("  select 1 AS v");
    ASSERT_TRUE(now);
    EXPECT_EQ(show(*now), R"(ok [{"v":1}])");

    const std::string long_read =
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 100000) SELECT count(*) AS n FROM c";
    for (const char* sql :
         {"INSERT INTO t VALUES (1) RETURNING v", "WITH x(v) AS (SELECT 1) INSERT INTO t SELECT v FROM x", "BEGIN",
          "PRAGMA user_version", "SELECT nope FROM t", "SELECT ? AS v", long_read.c_str()})
        EXPECT_FALSE(at_once(sql)) << sql;
    EXPECT_FALSE(at_once("SELECT 1 AS v", "db_exec"));
    // The worker runs what was declined, whole, with the connection's own busy timeout.
    EXPECT_EQ(show(query(state_, long_read)), R"(ok [{"n":100000}])");
    EXPECT_EQ(show(query(state_, "PRAGMA busy_timeout")), R"(ok [{"timeout":10000}])");
    EXPECT_EQ(show(query(state_, "SELECT count(*) AS n FROM t")), R"(ok [{"n":0}])");

    // Inside the window's transaction, while its connection is held, and while
    // an earlier call of the window is on its way to a worker.
    ASSERT_TRUE(exec(state_, "BEGIN").ok());
    EXPECT_FALSE(at_once("SELECT 1 AS v"));
    ASSERT_TRUE(exec(state_, "ROLLBACK").ok());
    {
        auto connection = get_connection(*state_, "main", arrival_generation(*state_, "main"));
        ASSERT_TRUE(connection);
        auto held = (*connection)->lock.acquire();
        EXPECT_FALSE(at_once("SELECT 1 AS v"));
    }
    {
        auto in_flight = call_in_flight(*state_, "main");
        EXPECT_FALSE(at_once("SELECT 1 AS v"));
    }
    EXPECT_TRUE(at_once("SELECT 1 AS v"));

    // Another window writing meanwhile does not stop a read of this one.
    ASSERT_TRUE(exec(state_, "BEGIN IMMEDIATE", json::array(), "quick-add").ok());
    ASSERT_TRUE(exec(state_, "INSERT INTO t VALUES (1)", json::array(), "quick-add").ok());
    now = at_once("SELECT count(*) AS n FROM t");
    ASSERT_TRUE(now);
    EXPECT_EQ(show(*now), R"(ok [{"n":0}])");
    ASSERT_TRUE(exec(state_, "COMMIT", json::array(), "quick-add").ok());

    // A destroyed window's calls are the worker's to refuse.
    remove_connection(*state_, "main");
    EXPECT_FALSE(at_once("SELECT 1 AS v"));
}

TEST_F(BridgeTest, IsDbCommand) {
    EXPECT_TRUE(is_db_command("db_query"));
    EXPECT_TRUE(is_db_command("db_exec"));
    EXPECT_TRUE(is_db_command("db_transaction"));
    EXPECT_FALSE(is_db_command("keychain_get"));
    EXPECT_FALSE(is_db_command("DB_QUERY"));
}

}  // namespace
}  // namespace quillory::db
