/*
 * Tests the event commands against FakeApplication, which records emits instead of delivering
 * them. The call helper builds a CommandCall, keeps whatever the body replies, and picks the body
 * by command key. A body that never replied would leave the "no reply" failure in place.
 */
#include "events.h"

#include <map>

#include <gtest/gtest.h>

#include "fake/fake_application.h"

namespace quillory::platform {
namespace {

CommandResult call(fake::FakeApplication& app, const std::string& key, nlohmann::json args) {
    // Stays a failure unless the body replies, so a missing reply cannot pass as success.
    CommandResult got = CommandResult::failure("no reply");
    CommandCall c;
    c.name = key;
    c.args = std::move(args);
    c.app = &app;
    // The reply writes into `got` while the body runs; each body here replies before it returns.
    c.reply = Reply([&](CommandResult r) { got = std::move(r); });
    const std::map<std::string, void (*)(CommandCall)> bodies = {{"plugin:event|emit", emit_command},
                                                                 {"plugin:event|emit_to", emit_to_command},
                                                                 {"plugin:event|listen", listen_command},
                                                                 {"plugin:event|unlisten", unlisten_command}};
    // at() throws for a key that is not in the table.
    bodies.at(key)(std::move(c));
    return got;
}

TEST(Events, EmitFansOutThroughTheApplication) {
    fake::FakeApplication app;
    // The nested payload has to reach the application unchanged.
    auto r = call(app, "plugin:event|emit", {{"event", "quillory://db-changed"}, {"payload", {{"tables", {"tasks"}}}}});
    EXPECT_TRUE(r.ok());
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].first, "quillory://db-changed");
    EXPECT_EQ(app.emitted[0].second["tables"][0], "tasks");
}

TEST(Events, EmitToReachesOneWindowOrAll) {
    fake::FakeApplication app;
    // The three target forms are a plain label, an object with a kind and a label, and kind "Any".
    EXPECT_TRUE(call(app, "plugin:event|emit_to", {{"target", "note-a"}, {"event", "x://one"}, {"payload", 1}}).ok());
    EXPECT_TRUE(call(app, "plugin:event|emit_to",
                     {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "x://two"}})
                    .ok());
    EXPECT_TRUE(call(app, "plugin:event|emit_to", {{"target", {{"kind", "Any"}}}, {"event", "x://all"}}).ok());
    // Only the two labelled emits go to emitted_to; the "Any" one goes through emit to every
    // window.
    ASSERT_EQ(app.emitted_to.size(), 2u);
    EXPECT_EQ(app.emitted_to[0].label, "note-a");
    EXPECT_EQ(app.emitted_to[0].payload, 1);
    EXPECT_EQ(app.emitted_to[1].label, "main");
    EXPECT_EQ(app.emitted_to[1].event, "x://two");
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].first, "x://all");
    // A missing target is reported before the event is read.
    EXPECT_EQ(call(app, "plugin:event|emit_to", {{"event", "x://one"}}).error(),
              "invalid args `target` for command `emit_to`: command emit_to missing required key target");
    // An integer target is refused with its value in the message.
    EXPECT_EQ(call(app, "plugin:event|emit_to", {{"target", 5}, {"event", "x://one"}}).error(),
              "invalid args `target` for command `emit_to`: invalid type: integer `5`, expected a string or a map");
}

TEST(Events, BadEventNamesAreRefusedWithArgumentErrors) {
    fake::FakeApplication app;
    // An empty object counts as a missing key.
    EXPECT_EQ(call(app, "plugin:event|listen", nlohmann::json::object()).error(),
              "invalid args `event` for command `listen`: command listen missing required key event");
    EXPECT_EQ(call(app, "plugin:event|emit", {{"event", 3}}).error(),
              "invalid args `event` for command `emit`: invalid type: integer `3`, expected a string");
    EXPECT_FALSE(call(app, "plugin:event|emit", {{"event", "a b"}}).ok());
    // None of the refused calls emitted anything.
    EXPECT_TRUE(app.emitted.empty());
    EXPECT_TRUE(is_valid_event_name("deep-link://new-url"));
    EXPECT_FALSE(is_valid_event_name(""));
    // '<' and '>' are not allowed characters.
    EXPECT_FALSE(is_valid_event_name("x<script>"));
}

}  // namespace
}  // namespace quillory::platform
