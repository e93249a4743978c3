/*
 * Tests the start helpers: the context thread's stack, a stack that cannot be had, the inspector
 * variable rules, the definition built from the embedded context, and termination that waits for
 * every window to write.
 */
#include "start.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include "config/assets.h"
#include "hostsvc/window_flush.h"
#include "platform/fake/fake_environment.h"
#include "hostsvc/test_support.h"

namespace quillory::host {
namespace {

// The stack is read from inside the running thread. A request of 1<<62 bytes cannot be met, so
// starting the thread fails with an "os error" text.
TEST(Start, ContextThreadHasAnEightMebibyteStack) {
    size_t stack = 0;
    auto started = run_on_big_stack("gen-context", kContextStackBytes, [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    EXPECT_TRUE(started) << started.error();
    EXPECT_GE(stack, 8u * 1024 * 1024);
    auto refused = run_on_big_stack("x", static_cast<size_t>(1) << 62, [] {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("os error"), std::string::npos);
}

TEST(Start, TheWebInspectorStaysClosedOutsideDrivenTestBuilds) {
    // A WEBKIT variable without the inspector prefix and HOME must survive unchanged.
    const std::map<std::string, std::string> started_with = {
        {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222"},
        {"WEBKIT_INSPECTOR_HTTP_SERVER", "0.0.0.0:9223"},
        {"WEBKIT_INSPECTOR_PIPE", "1"},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"HOME", "/home/someone"},
    };
    const std::map<std::string, std::string> without_inspector = {
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"HOME", "/home/someone"},
    };
    struct Case {
        const char* what;
        bool automation_build;
        const char* automation;  // QUILLORY_AUTOMATION, or none
        bool kept;
    } cases[] = {
        {"a release build", false, nullptr, false},
        {"a release build told it is driven", false, "1", false},
        {"a test build run by hand", true, nullptr, false},
        {"a test build with the switch off", true, "0", false},
        {"a test build the end-to-end tests drive", true, "1", true},
    };
    // Only the last case keeps the variables: a test build with the switch set exactly to "1".
    for (const Case& c : cases) {
        auto variables = started_with;
        if (c.automation) variables["QUILLORY_AUTOMATION"] = c.automation;
        platform::fake::FakeEnvironment environment(variables);
        close_web_inspector(environment, c.automation_build);
        auto expected = c.kept ? started_with : without_inspector;
        // QUILLORY_AUTOMATION itself is never removed, so it is added back to the expected set.
        if (c.automation) expected["QUILLORY_AUTOMATION"] = c.automation;
        EXPECT_EQ(environment.variables, expected) << c.what;
    }
}

TEST(Start, DefinitionServesTheInterfaceWithItsPolicy) {
    auto context = config::build_app_context(config::embedded_assets());
    auto def = make_definition(context);
    ASSERT_EQ(def.windows.size(), 1u);
    EXPECT_EQ(def.windows[0].label, "main");
    EXPECT_EQ(def.identifier, "ai.fenwater.quillory");

    // A path that names no file is answered with index.html, along with a single policy header.
    auto page = def.assets("/window/notes/abc");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html");
    ASSERT_EQ(page.headers.size(), 1u);
    EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
    ASSERT_TRUE(page.body);
    EXPECT_EQ(*page.body, config::get_asset(config::embedded_assets(), "/index.html"));

    // Emitting is allowed only for a local main window, and registering a shortcut is refused even
    // for a local one.
    EXPECT_TRUE(def.access("main", true, "plugin:event|emit"));
    EXPECT_FALSE(def.access("main", false, "plugin:event|emit"));
    EXPECT_FALSE(def.access("main", true, "plugin:global-shortcut|register"));
}

TEST(Start, TerminationQuitsOnceEveryWindowHasWritten) {
    auto context = config::build_app_context(config::embedded_assets());
    auto def = make_definition(context);
    ASSERT_TRUE(def.on_terminate);
    platform::fake::FakeApplication app;
    for (const char* label : {"main", "note-n-1"}) {
        platform::WindowSpec spec;
        spec.label = label;
        ASSERT_TRUE(app.create_window(spec));
    }
    def.on_terminate(app);
    ASSERT_FALSE(app.emitted.empty());
    EXPECT_EQ(app.emitted.back().first, "quillory://flush-request");
    EXPECT_EQ(app.emitted.back().second["labels"], (nlohmann::json{"main", "note-n-1"}));
    // Exit code 0 comes only after every window named in the flush request has reported done.
    hostsvc::window_flush()->on_done_event({{"label", "main"}});
    EXPECT_TRUE(app.exit_codes.empty());  // the note window still writes
    hostsvc::window_flush()->on_done_event({{"label", "note-n-1"}});
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

}  // namespace
}  // namespace quillory::host
