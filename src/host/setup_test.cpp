/*
 * Tests app_setup on a fake application: the order of tray, quick-add window and shortcut, which
 * failures stop the start and which are only reported, and how the marker file is read.
 * Diagnostics go to a string stream so the reported text can be checked.
 */
#include "setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db_state.h"
#include "hostsvc/share_usage.h"
#include "hostsvc/test_support.h"
#include "windows.h"

namespace quillory::host {
namespace {

// The data folder sits under parents that do not exist yet, so set-up must create them. The
// process-wide switch is reset before and after each test.
struct Setup : ::testing::Test {
    testing::TempDir tmp;
    platform::fake::FakeApplication app;
    std::ostringstream report;
    SetupOptions options;
    void SetUp() override {
        app.data_dir = tmp.path / "a" / "b" / "ai.fenwater.quillory";
        options.shortcut = QUICK_ADD_SHORTCUT;
        options.diagnostics = &report;
        hostsvc::SHARE_USAGE = true;
    }
    void TearDown() override { hostsvc::SHARE_USAGE = true; }
};

// The folder stays empty because the database file appears only at the first command. The fake
// records the steps in the order they ran, and the report stays empty when nothing was skipped.
TEST_F(Setup, FreshProfileInOrder) {
    bool links = false;
    options.deep_links = [&](platform::Application&) {
        links = true;
        return platform::Status::success();
    };
    ASSERT_TRUE(app_setup(options, app));
    EXPECT_TRUE(std::filesystem::is_directory(*app.data_dir));
    EXPECT_TRUE(std::filesystem::is_empty(*app.data_dir));  // no database file before the first command
    EXPECT_TRUE(hostsvc::SHARE_USAGE.load());
    EXPECT_TRUE(try_db_state(app));
    EXPECT_EQ(app.calls, (std::vector<std::string>{"tray", "window:quick-add", "shortcut"}));
    EXPECT_FALSE(app.window("quick-add")->visible);
    EXPECT_EQ(app.shortcuts, std::vector<platform::Shortcut>{QUICK_ADD_SHORTCUT});
    EXPECT_TRUE(links);
    EXPECT_TRUE(report.str().empty());
}

// A marker turns sharing off whether it is a file or a folder. A fresh application is used each
// round so nothing carries over from the previous one.
TEST_F(Setup, MarkerTurnsSharingOff) {
    for (bool as_folder : {false, true}) {
        testing::TempDir dir;
        app.data_dir = dir.path;
        if (as_folder) std::filesystem::create_directory(dir.path / "share-usage-off");
        else std::ofstream(dir.path / "share-usage-off");
        platform::fake::FakeApplication fresh;
        fresh.data_dir = dir.path;
        hostsvc::SHARE_USAGE = true;
        ASSERT_TRUE(app_setup(options, fresh));
        EXPECT_FALSE(hostsvc::SHARE_USAGE.load()) << as_folder;
    }
}

// A plain file where the folder belongs makes the folder step fail with an "os error" text before
// any other step runs, so no calls are recorded and no database state is managed.
TEST_F(Setup, AFileWhereTheFolderBelongsStopsEverything) {
    std::filesystem::create_directories(app.data_dir->parent_path());
    std::ofstream(*app.data_dir) << "x";
    auto status = app_setup(options, app);
    EXPECT_FALSE(status);
    EXPECT_NE(status.error().find("os error"), std::string::npos) << status.error();
    EXPECT_TRUE(app.calls.empty());
    EXPECT_FALSE(try_db_state(app));
}

// The tray's error is returned as it stands, and the database state is already managed because
// that step comes before the tray.
TEST_F(Setup, TrayFailureStopsBeforeTheQuickAddWindow) {
    app.fail_tray = "tray refused";
    auto status = app_setup(options, app);
    EXPECT_EQ(status.error(), "tray refused");
    EXPECT_EQ(app.calls, std::vector<std::string>{"tray"});
    EXPECT_TRUE(try_db_state(app));
}

// After a failed window, the shortcut is never registered.
TEST_F(Setup, QuickAddFailureStopsTheStart) {
    app.fail_window = "no window";
    EXPECT_EQ(app_setup(options, app).error(), "no window");
    EXPECT_EQ(app.calls, (std::vector<std::string>{"tray", "window:quick-add"}));
}

// Both failures are skipped: the callback receives the exact reason, the report holds both
// reasons, and the quick-add window still exists.
TEST_F(Setup, ATakenShortcutOrAFailedSchemeRegistrationIsReportedAndSkipped) {
    app.fail_shortcut = "HotKey already registered: shift+control+Space";
    options.deep_links = [](platform::Application&) { return platform::Status::failure("no mime database"); };
    std::vector<std::string> told;
    options.shortcut_unavailable = [&](const std::string& reason) { told.push_back(reason); };
    ASSERT_TRUE(app_setup(options, app));
    EXPECT_EQ(told, std::vector<std::string>{"HotKey already registered: shift+control+Space"});
    EXPECT_NE(report.str().find("HotKey already registered: shift+control+Space"), std::string::npos);
    EXPECT_NE(report.str().find("no mime database"), std::string::npos);
    EXPECT_TRUE(app.window("quick-add"));
}

}  // namespace
}  // namespace quillory::host
