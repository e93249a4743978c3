#include "tray.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_application.h"
#include "windows.h"
#include "hostsvc/window_flush.h"

namespace quillory::host {
namespace {

using platform::MouseButton;
using platform::TrayEvent;
using platform::TrayEventKind;

struct Tray : ::testing::Test {
    platform::fake::FakeApplication app;
    void SetUp() override {
        platform::WindowSpec main;
        main.label = "main";
        main.visible = false;
        app.create_window(main);
        ASSERT_TRUE(create_quick_add_window(app));
        ASSERT_TRUE(build_tray(app));
    }
};

TEST_F(Tray, IconAndMenu) {
    const auto& spec = *app.tray;
    EXPECT_EQ(spec.id, "tray");
    EXPECT_EQ(spec.tooltip, "Quillory");
    EXPECT_FALSE(spec.menu_on_left_click);
    ASSERT_EQ(spec.menu.size(), 4u);
    EXPECT_EQ(spec.menu[0].id, "open");
    EXPECT_EQ(spec.menu[0].text, "Open Quillory");
    EXPECT_EQ(spec.menu[1].id, "quick-add");
    EXPECT_EQ(spec.menu[1].text, "Quick Add");
    EXPECT_TRUE(spec.menu[2].separator);
    EXPECT_EQ(spec.menu[3].id, "quit");
    EXPECT_EQ(spec.menu[3].text, "Quit Quillory");
    for (const auto& e : spec.menu) EXPECT_TRUE(e.enabled);
}

TEST_F(Tray, OnlyALeftReleaseShowsTheMainWindow) {
    auto main = app.window("main");
    for (TrayEvent e : {TrayEvent{TrayEventKind::click, MouseButton::left, false},
                        TrayEvent{TrayEventKind::click, MouseButton::right, true},
                        TrayEvent{TrayEventKind::click, MouseButton::middle, true},
                        TrayEvent{TrayEventKind::double_click, MouseButton::left, false},
                        TrayEvent{TrayEventKind::move, MouseButton::left, false}})
        handle_tray_click(app, e);
    EXPECT_TRUE(main->ops.empty());
    handle_tray_click(app, {TrayEventKind::click, MouseButton::left, true});
    EXPECT_EQ(main->ops, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST_F(Tray, MenuItems) {
    handle_menu_event(app, "Quit");
    handle_menu_event(app, "open ");
    EXPECT_TRUE(app.exit_codes.empty());
    EXPECT_TRUE(app.window("main")->ops.empty());
    handle_menu_event(app, "quick-add");
    EXPECT_TRUE(app.window("quick-add")->visible);
    handle_menu_event(app, "open");
    EXPECT_TRUE(app.window("main")->visible);
    handle_menu_event(app, "quit");
    EXPECT_TRUE(app.exit_codes.empty());  // the pages write what they hold first
    EXPECT_EQ(app.emitted.back().first, "quillory://flush-request");
    for (const char* label : {"main", "quick-add"}) hostsvc::window_flush()->on_done_event({{"label", label}});
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

}  // namespace
}  // namespace quillory::host
