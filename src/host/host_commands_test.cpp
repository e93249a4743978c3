/*
 * Tests the command dispatcher against a fake application with its own temporary data folder: the
 * exact texts of argument errors, bytes payloads, names left to the platform, the database
 * commands and the usage-sharing switch with its marker file. Every call goes through
 * invoke_dispatch with a pending call, and the test then waits on that call's result, so the
 * checks see what a window would receive.
 */
#include "host_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db_state.h"
#include "hostsvc/share_usage.h"
#include "hostsvc/test_support.h"

namespace quillory::host {
namespace {

using testing::PendingCall;
using testing::TempDir;

// Each test gets a fresh folder and fake application; the three database names each hold their own
// entry from database_command, while set_share_usage is wrapped to run on the main thread.
struct Dispatcher : ::testing::Test {
    TempDir dir;
    platform::fake::FakeApplication app;
    CommandTable table = {{"db_query", database_command()},
                          {"db_exec", database_command()},
                          {"db_transaction", database_command()},
                          {"set_share_usage", platform::on_main(set_share_usage_command)}};

    void SetUp() override {
        app.data_dir = dir.path;
        // The database commands look the state up in the application's store, so it must be
        // managed before any call; without it they fail as MissingDatabaseStateText shows. The
        // main window is then noted as app_setup does for the windows that already exist.
        app.state().manage(std::make_shared<ManagedDb>(ManagedDb{db::make_db_state(dir.path / "quillory.sqlite3")}));
        note_window_created(app, "main");
    }
    // A call the table does not take is never waited on and comes back as the failure "not taken";
    // a caller that needs to tell the two apart passes `taken`, and null skips it.
    platform::CommandResult call(const std::string& name, nlohmann::json args, bool* taken = nullptr) {
        PendingCall pending(app, name, std::move(args));
        bool took = invoke_dispatch(table, pending.call);
        if (taken) *taken = took;
        if (!took) return platform::CommandResult::failure("not taken");
        return pending.wait();
    }
};

// The texts must match byte for byte. Key names are case-sensitive, so "IsSharing" is reported as
// missing, and an array argument is treated as lacking the key. For db_query the first absent key
// is the one named: sql when both are absent, then params. A type error names the JSON type and
// the value it found.
TEST_F(Dispatcher, ArgumentErrorTexts) {
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* error;
    } cases[] = {
        {"set_share_usage", nlohmann::json::object(),
         "invalid args `isSharing` for command `set_share_usage`: command set_share_usage missing required key "
         "isSharing"},
        {"set_share_usage",
         {{"isSharing", nullptr}},
         "invalid args `isSharing` for command `set_share_usage`: invalid type: null, expected a boolean"},
        {"set_share_usage",
         {{"isSharing", "false"}},
         "invalid args `isSharing` for command `set_share_usage`: invalid type: string \"false\", expected a boolean"},
        {"set_share_usage",
         {{"isSharing", 0}},
         "invalid args `isSharing` for command `set_share_usage`: invalid type: integer `0`, expected a boolean"},
        {"set_share_usage",
         {{"IsSharing", true}},
         "invalid args `isSharing` for command `set_share_usage`: command set_share_usage missing required key "
         "isSharing"},
        {"set_share_usage", nlohmann::json::array(),
         "invalid args `isSharing` for command `set_share_usage`: command set_share_usage missing required key "
         "isSharing"},
        {"db_query", nlohmann::json::object(),
         "invalid args `sql` for command `db_query`: command db_query missing required key sql"},
        {"db_query",
         {{"sql", "SELECT 1"}},
         "invalid args `params` for command `db_query`: command db_query missing required key params"},
        {"db_exec",
         {{"sql", 1}, {"params", nlohmann::json::array()}},
         "invalid args `sql` for command `db_exec`: invalid type: integer `1`, expected a string"},
        {"db_transaction",
         {{"statements", "x"}},
         "invalid args `statements` for command `db_transaction`: invalid type: string \"x\", expected a sequence"},
    };
    for (const auto& c : cases) {
        auto r = call(c.command, c.args);
        EXPECT_FALSE(r.ok()) << c.command << " " << c.args;
        EXPECT_EQ(r.error(), c.error);
    }
    // The failed calls left the switch on and created no marker, so an argument error stops the
    // call before the body runs.
    EXPECT_TRUE(hostsvc::SHARE_USAGE.load());
    EXPECT_FALSE(std::filesystem::exists(dir.path / "share-usage-off"));
}

// With the bytes flag set, the error names the bytes payload instead of reporting a missing key.
TEST_F(Dispatcher, BytesPayloadIsAnArgumentError) {
    PendingCall pending(app, "set_share_usage", nlohmann::json::object());
    pending.call.bytes_payload = true;
    ASSERT_TRUE(invoke_dispatch(table, pending.call));
    EXPECT_EQ(pending.wait().error(),
              "invalid args `isSharing` for command `set_share_usage`: command set_share_usage expected a value for "
              "key isSharing but the IPC call used a bytes payload");
}

// The table is matched byte for byte, so a change of case, a trailing space, another command's
// name or the empty name are all declined.
TEST_F(Dispatcher, UnknownNamesAreLeftToThePlatform) {
    for (const char* name : {"DB_QUERY", "db_query ", "keychain_get", "plugin:window|hide", ""}) {
        bool taken = true;
        call(name, nlohmann::json::object(), &taken);
        EXPECT_FALSE(taken) << name;
    }
}

// db_exec answers with the text "null". The inserted integer cannot be held exactly by a double,
// so reading back the same digits shows it kept full precision on the way in and out. Rows come
// back as objects keyed by column name, and the database file exists only once a command has run.
TEST_F(Dispatcher, DatabaseCommandsRunOnTheCallersConnection) {
    auto made = call("db_exec", {{"sql", "CREATE TABLE t (v)"}, {"params", nlohmann::json::array()}});
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made->text, "null");
    ASSERT_TRUE(call("db_exec", {{"sql", "INSERT INTO t VALUES (?)"}, {"params", {9007199254740993ULL}}}).ok());
    auto rows = call("db_query", {{"sql", "SELECT v FROM t"}, {"params", nlohmann::json::array()}});
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->text, R"([{"v":9007199254740993}])");
    EXPECT_TRUE(std::filesystem::exists(dir.path / "quillory.sqlite3"));
}

// The dispatcher takes the call even without a managed state; the failure shows up in the result,
// and rfind at position 0 checks only the prefix of the text.
TEST_F(Dispatcher, MissingDatabaseStateText) {
    platform::fake::FakeApplication bare;
    PendingCall pending(bare, "db_query", {{"sql", "SELECT 1"}, {"params", nlohmann::json::array()}});
    ASSERT_TRUE(invoke_dispatch(table, pending.call));
    auto r = pending.wait();
    EXPECT_EQ(r.error().rfind("state not managed for field `database` on command `db_query`", 0), 0u) << r.error();
}

// Turning sharing off truncates a marker that already exists to zero bytes. A second "true" finds
// no marker and still succeeds. With no resolvable folder, the call fails but the in-memory switch
// has already flipped. The switch is process-wide, so it is set back for the other tests.
TEST_F(Dispatcher, SetShareUsageKeepsTheMarker) {
    std::ofstream(dir.path / "share-usage-off") << "old";
    ASSERT_TRUE(call("set_share_usage", {{"isSharing", false}}).ok());
    EXPECT_FALSE(hostsvc::SHARE_USAGE.load());
    EXPECT_EQ(std::filesystem::file_size(dir.path / "share-usage-off"), 0u);
    ASSERT_TRUE(call("set_share_usage", {{"isSharing", true}}).ok());
    ASSERT_TRUE(call("set_share_usage", {{"isSharing", true}}).ok());
    EXPECT_TRUE(hostsvc::SHARE_USAGE.load());
    EXPECT_FALSE(std::filesystem::exists(dir.path / "share-usage-off"));

    app.data_dir.reset();  // the folder cannot be resolved
    EXPECT_EQ(call("set_share_usage", {{"isSharing", false}}).error(), "unknown path");
    EXPECT_FALSE(hostsvc::SHARE_USAGE.load());  // the switch has changed all the same
    hostsvc::SHARE_USAGE = true;
}

}  // namespace
}  // namespace quillory::host
