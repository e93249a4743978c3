#include "windows.h"

#include <gtest/gtest.h>

#include "db_state.h"
#include "hostsvc/test_support.h"

namespace quillory::host {
namespace {

using platform::WindowEvent;
using platform::WindowEventKind;
using platform::fake::FakeApplication;

struct Windows : ::testing::Test {
    FakeApplication app;
    void SetUp() override {
        app.window_event = handle_window_event;
        platform::WindowSpec main;
        main.label = "main";
        app.create_window(main);
        ASSERT_TRUE(create_quick_add_window(app));
        app.tray = platform::TraySpec{};
    }
    void event(const std::string& label, WindowEvent e) { handle_window_event(app, *app.window(label), e); }
};

TEST_F(Windows, QuickAddWindowDefinition) {
    const auto& spec = app.window("quick-add")->spec();
    EXPECT_EQ(spec.path, "window/quick-add");
    EXPECT_EQ(spec.title, "Quick Add");
    EXPECT_EQ(spec.width, 640);
    EXPECT_EQ(spec.height, 150);
    EXPECT_FALSE(spec.resizable);
    EXPECT_FALSE(spec.visible);
    EXPECT_TRUE(spec.transparent);
    EXPECT_FALSE(spec.decorations);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_TRUE(spec.skip_taskbar);
    EXPECT_TRUE(spec.center);
}

TEST_F(Windows, CloseHidesMainAndQuickAddButDestroysOthers) {
    app.window("main")->visible = true;
    ASSERT_TRUE(app.window("main")->close());
    EXPECT_TRUE(app.window("main"));
    EXPECT_FALSE(app.window("main")->visible);

    platform::WindowSpec other;
    other.label = "Main";  // labels compare exactly
    app.create_window(other);
    app.window("Main")->close();
    EXPECT_FALSE(app.window("Main"));

    app.window("quick-add")->failing.insert("hide");
    WindowEvent close{WindowEventKind::close_requested};
    event("quick-add", close);
    handle_window_event(app, *app.window("quick-add"), close);
    EXPECT_TRUE(close.prevent_close);  // a failed hide still keeps the window
    EXPECT_TRUE(app.exit_codes.empty());
}

TEST_F(Windows, ClosingMainWithoutATrayEndsTheProgram) {
    app.tray_embedded = false;
    WindowEvent close{WindowEventKind::close_requested};
    handle_window_event(app, *app.window("main"), close);
    EXPECT_TRUE(close.prevent_close);
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
    // The quick-add window only hides, tray or not.
    WindowEvent close_quick{WindowEventKind::close_requested};
    handle_window_event(app, *app.window("quick-add"), close_quick);
    EXPECT_EQ(app.exit_codes.size(), 1u);
}

TEST_F(Windows, FocusLossHidesOnlyQuickAddAndNotForAKeyGrab) {
    struct Case {
        const char* label;
        bool focused, by_grab, hidden;
    } cases[] = {
        {"quick-add", false, false, true},
        {"quick-add", false, true, false},
        {"quick-add", true, false, false},
        {"main", false, false, false},
    };
    for (const auto& c : cases) {
        app.window(c.label)->visible = true;
        WindowEvent e{WindowEventKind::focus_changed};
        e.focused = c.focused;
        e.by_grab = c.by_grab;
        event(c.label, e);
        EXPECT_EQ(!app.window(c.label)->visible, c.hidden) << c.label << c.focused << c.by_grab;
    }
}

TEST_F(Windows, ToggleQuickAdd) {
    auto quick = app.window("quick-add");
    toggle_quick_add(app);
    EXPECT_EQ(quick->ops, (std::vector<std::string>{"is_visible", "center", "show", "set_focus"}));
    quick->ops.clear();
    toggle_quick_add(app);
    EXPECT_EQ(quick->ops, (std::vector<std::string>{"is_visible", "hide"}));
    EXPECT_FALSE(quick->visible);

    // An unreadable visibility counts as hidden; failures do not stop the next step.
    quick->ops.clear();
    quick->failing = {"is_visible", "center"};
    toggle_quick_add(app);
    EXPECT_EQ(quick->ops, (std::vector<std::string>{"is_visible", "center", "show", "set_focus"}));

    // A missing window is made again, then shown.
    app.destroy("quick-add");
    toggle_quick_add(app);
    ASSERT_TRUE(app.window("quick-add"));
    EXPECT_NE(app.window("quick-add"), quick);
    EXPECT_TRUE(app.window("quick-add")->visible);

    // When it cannot be made, nothing happens and the next toggle tries again.
    app.destroy("quick-add");
    app.fail_window = "no";
    toggle_quick_add(app);
    EXPECT_FALSE(app.window("quick-add"));
    app.fail_window.clear();
    toggle_quick_add(app);
    EXPECT_TRUE(app.window("quick-add"));
}

TEST_F(Windows, ShowMainWindowRunsEveryStep) {
    auto main = app.window("main");
    main->failing = {"show", "unminimize"};
    show_main_window(app);
    EXPECT_EQ(main->ops, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    app.destroy("main");
    show_main_window(app);  // nothing to show, nothing re-created
    EXPECT_FALSE(app.window("main"));
}

TEST_F(Windows, ShortcutTogglesOnPressOfTheSameShortcutOnly) {
    auto quick = app.window("quick-add");
    handle_quick_add_shortcut(QUICK_ADD_SHORTCUT, app, QUICK_ADD_SHORTCUT, platform::ShortcutState::released);
    handle_quick_add_shortcut(QUICK_ADD_SHORTCUT, app,
                              platform::Shortcut::of(platform::kModControl, platform::kKeySpace),
                              platform::ShortcutState::pressed);
    auto forged = QUICK_ADD_SHORTCUT;
    forged.id += 1;
    handle_quick_add_shortcut(QUICK_ADD_SHORTCUT, app, forged, platform::ShortcutState::pressed);
    EXPECT_TRUE(quick->ops.empty());
    handle_quick_add_shortcut(QUICK_ADD_SHORTCUT, app, QUICK_ADD_SHORTCUT, platform::ShortcutState::pressed);
    EXPECT_TRUE(quick->visible);
}

TEST_F(Windows, DestroyDropsTheWindowsConnection) {
    testing::TempDir dir;
    app.state().manage(std::make_shared<ManagedDb>(ManagedDb{db::make_db_state(dir.path / "quillory.sqlite3")}));
    auto state = try_db_state(app);
    platform::WindowSpec note;
    note.label = "note-a";
    app.create_window(note);
    note_window_created(app, "note-a");
    auto query = [&] {
        testing::PendingCall call(app, "db_query", {{"sql", "SELECT 1 AS one"}, {"params", nlohmann::json::array()}},
                                  "note-a");
        db::CallArgs args;
        args.json = call.call.args;
        auto reply = call.call.reply;
        db::dispatch(state, "note-a", "db_query", args, [reply](db::Answer a) {
            reply(a ? platform::CommandResult::success_text(*a) : platform::CommandResult::failure(a.error()));
        });
        return call.wait();
    };
    ASSERT_TRUE(query().ok());
    app.window("note-a")->close();  // a note window is destroyed by a close
    EXPECT_FALSE(app.window("note-a"));
    EXPECT_FALSE(query().ok());  // its connection is gone with it
}

}  // namespace
}  // namespace quillory::host
