/*
 * Exercises route_command, Reply and Shortcut against a small command table holding one worker
 * command and one main-thread plugin command. Every reply and every body that ran is recorded in a
 * Routed value, so each test can check that a call was answered exactly once and whether its body
 * ran. Where a background runner is installed, its jobs are held in a vector and run later by
 * hand; this lets a test see what happened on the routing thread before any worker work. Each test
 * builds its own definition, so no state carries between them.
 */
#include "command_router.h"

#include <gtest/gtest.h>

#include "fake/fake_application.h"

namespace quillory::platform {
namespace {

// Replies in arrival order and the names of bodies that ran; comparing sizes is how the tests
// assert exactly one answer per call.
struct Routed {
    std::vector<CommandResult> replies;
    std::vector<std::string> handled;
};

// The reply sink captures `out` by reference, so `out` must outlive the call and any job still
// holding it. The default label "main" is the only one the access rule grants.
CommandCall make_call(Routed& out, std::string name, std::string label = "main") {
    CommandCall call;
    call.name = std::move(name);
    call.label = std::move(label);
    call.reply = Reply([&out](CommandResult r) { out.replies.push_back(std::move(r)); });
    return call;
}

// No background runner is set here, so route_command goes straight to run_command; with `app`
// null, even the main-thread command runs inline through guarded.
AppDefinition definition(Routed& out) {
    AppDefinition def;
    // Only this one plugin command, from "main" on a local page, is granted. db_query has no
    // "plugin:" prefix, so access is never consulted for it, which is why "note-x" is served.
    def.access = [](std::string_view label, bool local, std::string_view key) {
        return local && label == "main" && key == "plugin:window|hide";
    };
    def.commands["db_query"] = on_worker([&out](CommandCall call) {
        out.handled.push_back(call.name);
        call.reply(CommandResult::success(42));
    });
    def.commands["plugin:window|hide"] = on_main([&out](CommandCall call) {
        out.handled.push_back(call.name);
        call.reply(CommandResult::success());
    });
    return def;
}

TEST(CommandRouter, AnswersEveryCallExactlyOnce) {
    struct Case {
        std::string name, label;
        bool local;
        std::string error;  // empty: handled
    } cases[] = {
        {"db_query", "main", true, ""},
        {"db_query", "note-x", true, ""},
        {"DB_QUERY", "main", true, "Command DB_QUERY not found"},
        {"db_query ", "main", true, "Command db_query  not found"},
        {"keychain_get", "main", true, "Command keychain_get not found"},
        {"plugin:window|hide", "main", true, ""},
        {"plugin:window|hide", "quick-add", true, "Command plugin:window|hide not allowed by ACL"},
        {"plugin:window|set_size", "main", true, "Command plugin:window|set_size not allowed by ACL"},
        {"db_query", "main", false, "Command db_query refused: the page is not the embedded interface"},
        {"plugin:window|hide", "main", false,
         "Command plugin:window|hide refused: the page is not the embedded interface"},
    };
    // Lookup is exact, so "DB_QUERY" and "db_query " are not found. "set_size" is refused by the
    // ACL before lookup. Non-local pages are refused before either check.
    for (const auto& c : cases) {
        Routed out;
        AppDefinition def = definition(out);
        route_command(def, make_call(out, c.name, c.label), c.local);
        ASSERT_EQ(out.replies.size(), 1u) << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(out.replies[0].ok()) << c.name;
            EXPECT_EQ(out.handled, std::vector<std::string>{c.name});
        } else {
            EXPECT_FALSE(out.replies[0].ok()) << c.name;
            EXPECT_EQ(out.replies[0].error(), c.error);
            EXPECT_TRUE(out.handled.empty()) << c.name;
        }
    }
}

// The ACL grants this name, but the table is empty; the error shows the grant check comes before
// lookup and does not imply the command exists.
TEST(CommandRouter, GrantedButUnbuiltPluginCommandIsNotFound) {
    Routed out;
    AppDefinition def = definition(out);
    def.commands.clear();
    route_command(def, make_call(out, "plugin:window|hide"), true);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0].error(), "Command plugin:window|hide not found");
}

// guarded copies the reply before the body consumes the call, so the thrown exception's what()
// text still goes out as the single answer.
TEST(CommandRouter, AThrowingHandlerStillAnswers) {
    Routed out;
    AppDefinition def = definition(out);
    def.commands["db_query"] = on_worker([](CommandCall) { throw std::runtime_error("boom"); });
    route_command(def, make_call(out, "db_query"), true);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0].error(), "boom");
}

// Worker commands, and main-thread commands with long arguments, have their
// arguments read by a background job, once; such a main-thread command then
// comes back through dispatch. A main-thread command with short arguments is
// read and run at once, with no trip through a worker.
TEST(CommandRouter, ArgumentsAreReadOnceWhereTheCommandRuns) {
    Routed out;
    AppDefinition def = definition(out);
    std::vector<std::function<void()>> jobs;
    int reads = 0;
    def.background = [&](std::function<void()> job, std::string_view) { jobs.push_back(std::move(job)); };
    def.read_args = [&](std::string_view text) -> Result<nlohmann::json> {
        ++reads;
        return nlohmann::json::parse(text);
    };
    fake::FakeApplication app;
    const std::string short_args = R"({"sql":"SELECT 1","params":[]})";
    const std::string long_args = R"({"pad":")" + std::string(kMainThreadArgBytes, 'x') + R"("})";
    auto route = [&](const char* name, const std::string& args) {
        CommandCall call = make_call(out, name);
        call.app = &app;
        call.args_text = args;
        route_command(def, std::move(call), true);
    };
    // Main-thread command with short arguments: read once and run on the spot, so no job is
    // queued.
    route("plugin:window|hide", short_args);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(out.handled, (std::vector<std::string>{"plugin:window|hide"}));
    EXPECT_TRUE(jobs.empty());

    // Neither of these is read yet: the worker command and the 4096-plus-byte arguments both go to
    // jobs unread.
    route("db_query", short_args);
    route("plugin:window|hide", long_args);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(out.handled.size(), 1u);
    // Each job reads its own arguments, which brings the count from 1 to 3. The long main-thread
    // call then goes through app->dispatch, and the test expects it to have run by the end of the
    // jobs.
    for (auto& job : jobs) job();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(out.handled, (std::vector<std::string>{"plugin:window|hide", "db_query", "plugin:window|hide"}));
    EXPECT_EQ(out.replies.size(), 3u);
}

// A command that may answer at once has short arguments read on the main
// thread, once: answered there, nothing goes to a worker; declined, its body
// runs on a worker with the arguments already read. Long arguments reach the
// check unread, and are read on the worker.
TEST(CommandRouter, AtOnceAnswersHereOrHandsOnTheReadArguments) {
    Routed out;
    AppDefinition def = definition(out);
    std::vector<std::function<void()>> jobs;
    std::vector<nlohmann::json> bodies;
    int reads = 0;
    def.background = [&](std::function<void()> job, std::string_view) { jobs.push_back(std::move(job)); };
    def.read_args = [&](std::string_view text) -> Result<nlohmann::json> {
        ++reads;
        nlohmann::json args = nlohmann::json::parse(text, nullptr, false);
        if (args.is_discarded()) return Result<nlohmann::json>::failure("not JSON");
        return args;
    };
    def.commands["db_query"].run = [&](CommandCall call) {
        bodies.push_back(call.args);
        call.reply(CommandResult::success(42));
    };
    std::vector<bool> offered_read;
    def.commands["db_query"].at_once = [&](CommandCall& call) {
        offered_read.push_back(call.args_read);
        if (!call.args_read || call.args.value("sql", "") != "SELECT 1") return false;
        call.reply(CommandResult::success(1));
        return true;
    };
    fake::FakeApplication app;
    auto route = [&](const std::string& args) {
        CommandCall call = make_call(out, "db_query");
        call.app = &app;
        call.args_text = args;
        route_command(def, std::move(call), true);
    };
    // Short arguments are read on the main thread (reads 1), and at_once accepts "SELECT 1", so
    // the answer is 1 and no job is queued.
    route(R"({"sql":"SELECT 1","params":[]})");
    EXPECT_TRUE(jobs.empty());
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(out.replies[0]->value, 1);

    // Read on the main thread (reads 2) but declined. The job then sees args_read set, so
    // run_command does not read again.
    route(R"({"sql":"SELECT 2","params":[]})");
    const std::string long_sql = "SELECT 1 -- " + std::string(kMainThreadArgBytes, 'x');
    // This text starts with "SELECT 1", but it is too long to be read before at_once, which sees
    // args_read false and declines. Only the worker reads it, bringing reads to 3.
    route(nlohmann::json{{"sql", long_sql}, {"params", nlohmann::json::array()}}.dump());
    EXPECT_EQ(offered_read, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(jobs.size(), 2u);
    for (auto& job : jobs) job();
    EXPECT_EQ(reads, 3);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["sql"], "SELECT 2");
    EXPECT_EQ(bodies[1]["sql"], long_sql);
    EXPECT_EQ(out.replies.size(), 3u);

    // Arguments refused on the main thread are answered there.
    route("{not json");
    EXPECT_EQ(jobs.size(), 2u);
    ASSERT_EQ(out.replies.size(), 4u);
    EXPECT_EQ(out.replies[3].error().rfind("invalid JSON arguments for command `db_query`: ", 0), 0u);
}

TEST(CommandRouter, ArgumentsTheReaderRefusesAnswerInvalidJson) {
    // With no read_args installed, the plain nlohmann parser is used; it rejects a lone surrogate
    // escape, a number beyond double range and non-JSON alike.
    for (const char* text :
         {R"({"sql":"\ud800","params":[]})", R"({"sql":"SELECT ?","params":[1e400]})", "{not json"}) {
        Routed out;
        AppDefinition def = definition(out);
        CommandCall call = make_call(out, "db_query");
        call.args_text = text;
        route_command(def, std::move(call), true);
        ASSERT_EQ(out.replies.size(), 1u) << text;
        EXPECT_EQ(out.replies[0].error().rfind("invalid JSON arguments for command `db_query`: ", 0), 0u)
            << text << ": " << out.replies[0].error();
        EXPECT_TRUE(out.handled.empty());
    }
}

// A Reply dropped unused sends the "dropped" failure. Copies share one state, so the first call
// wins and later calls and the final drop send nothing.
TEST(Reply, DroppedReplyAnswersOnceAndLaterRepliesAreIgnored) {
    std::vector<CommandResult> got;
    {
        Reply reply([&](CommandResult r) { got.push_back(std::move(r)); });
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].error(), "command dropped without a reply");

    got.clear();
    {
        Reply reply([&](CommandResult r) { got.push_back(std::move(r)); });
        Reply copy = reply;
        copy(CommandResult::success(1));
        reply(CommandResult::success(2));
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->value, 1);
}

TEST(Shortcut, IdentifierFollowsModifiersAndKey) {
    // The identifier packs modifiers above the key: 0x208 shifted left 16 bits, plus 62 (0x3E),
    // gives 0x0208003E.
    constexpr Shortcut s = Shortcut::of(kModControl | kModShift, kKeySpace);
    EXPECT_EQ(s.modifiers, 0x208u);
    EXPECT_EQ(s.key, 62);
    EXPECT_EQ(s.id, 0x0208003Eu);
    EXPECT_EQ(shortcut_text(s), "shift+control+Space");
}

}  // namespace
}  // namespace quillory::platform
