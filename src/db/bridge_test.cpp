// The commands through the host's entry point: connections, settings and the
// texts that do not depend on SQL.
#include "bridge.h"

#include <gtest/gtest.h>

#include "args.h"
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

TEST_F(BridgeTest, IsDbCommand) {
    EXPECT_TRUE(is_db_command("db_query"));
    EXPECT_TRUE(is_db_command("db_exec"));
    EXPECT_TRUE(is_db_command("db_transaction"));
    EXPECT_FALSE(is_db_command("keychain_get"));
    EXPECT_FALSE(is_db_command("DB_QUERY"));
}

}  // namespace
}  // namespace quillory::db
