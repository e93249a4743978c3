// The command table with a fake application: update check and install end
// with the pages flushed and exit code 0; window commands; the opener; the
// application's identity.
#include "host/command_table.h"
#include "platform/fake/fake_desktop.h"

#include <fstream>

#include <gtest/gtest.h>

#include "../../tests/hostsvc/loopback_http.h"
#include "../../tests/hostsvc/signing_key.h"
#include "platform/fake/fake_application.h"

namespace quillory::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::CommandResult;
using platform::fake::FakeApplication;

// Each test starts from a fresh temporary tree holding an installed file that reads "old" and a
// tarred release whose file reads "new". The table is built over a loopback update server, a fake
// desktop and a fake application with windows "main" and "note-n1".
class PluginCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps separate test processes off one tree, and remove_all first clears
        // anything a crashed earlier run left behind.
        root = fs::temp_directory_path() / ("quillory-plugins-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "install");
        std::ofstream(root / "install" / "quillory") << "old";
        fs::create_directories(root / "release");
        std::ofstream(root / "release" / "quillory") << "new";
        // The archive holds the release directory's contents at its top level, so after install
        // the update test expects install/quillory to read "new".
        ASSERT_EQ(
            std::system(
                ("tar -czf " + (root / "p.tar.gz").string() + " -C " + (root / "release").string() + " .").c_str()),
            0);
        // The package bytes are read back whole, because publish both serves and signs exactly
        // these bytes.
        std::ifstream in(root / "p.tar.gz", std::ios::binary);
        package.assign(std::istreambuf_iterator<char>(in), {});

        services->deep_links = std::make_shared<hostsvc::DeepLinks>(std::vector<std::string>{"quillory"});
        services->flush = flush;
        // With current version 0.1.0, this template must resolve to the route publish registers,
        // "/u/linux/x86_64/0.1.0".
        services->updates.endpoints = {server.origin() + "/u/{{target}}/{{arch}}/{{current_version}}"};
        services->updates.pubkey = key.pubkey_setting();
        services->updates.install_dir = root / "install";
        services->autostart = {"Quillory", "/opt/q/quillory"};
        services->desktop = &desktop;
        // commands.plugins is the fixture's own `services`, so the update maps and the `flush`
        // handshake the table uses are the ones the tests drive.
        CommandServices commands;
        commands.plugins = services;
        commands.product_name = "Quillory";
        commands.version = "0.1.0";
        commands.identifier = "ai.fenwater.quillory";
        table = command_table(commands);
        // The update test depends on there being two windows: the process may end only after both
        // have answered the flush request.
        app.create_window({.label = "main"});
        app.create_window({.label = "note-n1"});
    }
    void TearDown() override { fs::remove_all(root); }

    // The reply is captured into `got`, so only a command that replies before run returns counts
    // as answered. Otherwise the helper records a test failure and returns the failure "no reply".
    // table.at throws for a name the table lacks.
    CommandResult call(const std::string& key, json args, std::string label = "main") {
        std::optional<CommandResult> got;
        platform::CommandCall c;
        c.name = key;
        c.args = std::move(args);
        c.label = std::move(label);
        c.app = &app;
        c.reply = platform::Reply([&](CommandResult r) { got = std::move(r); });
        table.at(key).run(std::move(c));
        EXPECT_TRUE(got) << key << " gave no reply";
        return got.value_or(CommandResult::failure("no reply"));
    }

    // The manifest offers `version` for linux-x86_64. publish("0.2.0") yields an update over the
    // current 0.1.0, while publish("0.1.0") yields none.
    void publish(const std::string& version) {
        json manifest = {
            {"version", version},
            {"platforms",
             {{"linux-x86_64", {{"url", server.origin() + "/p.tar.gz"}, {"signature", key.sign(package)}}}}}};
        server.route("/u/linux/x86_64/0.1.0", {200, manifest.dump()});
        server.route("/p.tar.gz", {200, package});
    }

    testing::LoopbackHttp server;
    testing::TestKey key;
    FakeApplication app;
    // Tests complete the handshake by hand through on_done_event, well within the 5000 ms limit.
    std::shared_ptr<hostsvc::WindowFlush> flush =
        std::make_shared<hostsvc::WindowFlush>(std::chrono::milliseconds(5000));
    std::shared_ptr<PluginServices> services = std::make_shared<PluginServices>();
    platform::CommandTable table;
    platform::fake::FakeDesktop desktop;
    // This reference binds into `desktop`, which is declared just above it, so `desktop` already
    // exists when the reference is bound.
    std::vector<std::string>& launched = desktop.opened;
    fs::path root;
    std::string package;
};

// check stores the update under a fresh rid. download_and_install verifies and installs the
// package, replies success, and then asks every window to flush.
TEST_F(PluginCommands, UpdateInstallsThenThePagesWriteThenTheProcessEnds) {
    publish("0.2.0");
    CommandResult found = call("plugin:updater|check", json::object());
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->value["version"], "0.2.0");
    EXPECT_EQ(found->value["currentVersion"], "0.1.0");

    CommandResult installed = call("plugin:updater|download_and_install", {{"rid", found->value["rid"]}});
    ASSERT_TRUE(installed.ok()) << installed.error();
    std::ifstream in(root / "install" / "quillory");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");

    // Every window is asked to write what it holds before the process ends.
    ASSERT_FALSE(app.emitted.empty());
    EXPECT_EQ(app.emitted.back().first, "quillory://flush-request");
    // The process has not ended yet, because exit waits for every window's flush-done.
    EXPECT_TRUE(app.exit_codes.empty());
    flush->on_done_event({{"label", "main"}});
    // Only "main" has answered, so the process must still be running.
    EXPECT_TRUE(app.exit_codes.empty());
    flush->on_done_event({{"label", "note-n1"}});
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

// app|name, app|version and app|identifier echo the strings given to CommandServices.
TEST_F(PluginCommands, ApplicationIdentityAndEvents) {
    for (auto [key, expected] : {std::pair{"plugin:app|name", "Quillory"}, std::pair{"plugin:app|version", "0.1.0"},
                                 std::pair{"plugin:app|identifier", "ai.fenwater.quillory"}})
        EXPECT_EQ(call(key, json::object())->value, expected) << key;
    EXPECT_TRUE(call("plugin:event|listen", {{"event", "quillory://db-changed"}}).ok());
    // A page's answer to a flush request reaches the services' handshake.
    bool flushed = false;
    flush->request_all(app, [&] { flushed = true; });
    call("plugin:event|emit", {{"event", "quillory://flush-done"}, {"payload", {{"label", "note-n1"}}}}, "note-n1");
    call("plugin:event|emit", {{"event", "quillory://flush-done"}, {"payload", {{"label", "main"}}}});
    EXPECT_TRUE(flushed);
}

// When the served version equals the current one, check succeeds with a null value. rid 99 was
// never issued, so the download is refused and nothing exits.
TEST_F(PluginCommands, NoUpdateAndUnknownResource) {
    publish("0.1.0");
    CommandResult none = call("plugin:updater|check", json::object());
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_TRUE(none->value.is_null());
    EXPECT_EQ(call("plugin:updater|download_and_install", {{"rid", 99}}).error(), "unknown update resource");
    EXPECT_TRUE(app.exit_codes.empty());
}

// Without "label" the command acts on the calling window (note-n1 here). With "label" it acts on
// the named window, and an unknown name fails.
TEST_F(PluginCommands, WindowCommandsActOnTheCallerOrTheNamedWindow) {
    EXPECT_TRUE(call("plugin:window|hide", json::object(), "note-n1").ok());
    EXPECT_FALSE(app.window("note-n1")->visible);
    EXPECT_TRUE(app.window("main")->visible);
    EXPECT_TRUE(call("plugin:window|show", {{"label", "note-n1"}}).ok());
    EXPECT_TRUE(app.window("note-n1")->visible);
    EXPECT_EQ(call("plugin:window|hide", {{"label", "nope"}}).error(), "window not found");
    EXPECT_EQ(call("plugin:window|is_visible", json::object())->value, true);
}

// Only a URL inside the opener's scope, with no non-null "with", reaches the desktop. A missing
// url fails in argument reading, before any scope check.
TEST_F(PluginCommands, OpenerChecksTheScopeAndItsArgument) {
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/"}}).error(),
              "Not allowed to open url https://example.com/");
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://quillory.app/x"}, {"with", "firefox"}}).error(),
              "Not allowed to open url https://quillory.app/x");
    EXPECT_EQ(call("plugin:opener|open_url", json::object()).error(),
              "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing "
              "required key url");
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://quillory.app/privacy"}}).ok());
    EXPECT_EQ(launched, std::vector<std::string>{"https://quillory.app/privacy"});
}

// The fake desktop toggles autostart in place. With notifications_on false, permission reads
// false, the request answers "denied" and show fails.
TEST_F(PluginCommands, LaunchAtLoginAndNotificationsGoThroughThePlatform) {
    EXPECT_EQ(call("plugin:autostart|is_enabled", json::object())->value, false);
    EXPECT_TRUE(call("plugin:autostart|enable", json::object()).ok());
    EXPECT_EQ(call("plugin:autostart|is_enabled", json::object())->value, true);
    EXPECT_TRUE(call("plugin:autostart|disable", json::object()).ok());
    EXPECT_EQ(call("plugin:notification|request_permission", json::object())->value, "granted");
    EXPECT_TRUE(call("plugin:notification|notify", {{"options", {{"title", "Standup"}, {"body", "in 5 min"}}}}).ok());
    EXPECT_EQ(desktop.notified, (std::vector<std::pair<std::string, std::string>>{{"Standup", "in 5 min"}}));
    desktop.notifications_on = false;
    EXPECT_EQ(call("plugin:notification|is_permission_granted", json::object())->value, false);
    EXPECT_EQ(call("plugin:notification|request_permission", json::object())->value, "denied");
    EXPECT_FALSE(call("plugin:notification|show", {{"title", "x"}}).ok());
}

}  // namespace
}  // namespace quillory::host
