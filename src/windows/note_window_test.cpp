/*
 * Checks note windows against a fake application: the spec and reuse of open_note_window, the
 * identifier rule, and how window-layer errors pass through. It also checks how NoteWindowCloser
 * and WindowFlush hold a close until the page answers or the time limit passes, and which windows
 * a flush waits for. The fake records created windows, emitted events and per-window operations,
 * and advances time by hand.
 */
#include "windows/note_window.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_application.h"

namespace quillory::windows {
namespace {

using nlohmann::json;
using platform::fake::FakeApplication;

TEST(NoteWindow, OpensOneWindowWithItsSpecAndBringsItForwardAfterwards) {
    FakeApplication app;
    const std::string id = "0190f0c2-7a4e-7cc1-9d2b-5b8c8f1e2a3b";
    ASSERT_TRUE(open_note_window(app, id).ok());
    auto w = app.window("note-" + id);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->spec().path, "window/notes/" + id);
    EXPECT_EQ(w->spec().title, "Note");
    EXPECT_EQ(std::make_pair(w->spec().width, w->spec().height), std::make_pair(760, 720));
    EXPECT_EQ(std::make_pair(w->spec().min_width, w->spec().min_height), std::make_pair(420, 360));
    EXPECT_TRUE(w->spec().visible && w->spec().decorations && w->spec().resizable);

    // Minimized is set to show that reopening does not unminimize: only show and set_focus are
    // called, and no second window is made.
    w->minimized = true;
    platform::Status again = open_note_window(app, id);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(app.created.size(), 1u);
    EXPECT_EQ(w->ops, (std::vector<std::string>{"show", "set_focus"}));  // no unminimize
}

TEST(NoteWindow, IdentifierRule) {
    FakeApplication app;
    // Empty, 65 characters, punctuation, a space, a slash, non-ASCII bytes and a relative path are
    // all refused before any window is made; 64 characters is still accepted below.
    const std::string bad[] = {"", std::string(65, 'a'), "a_b", "a.b", "a b", "a/b", "\xC3\xA9t\xC3\xA9", "../x"};
    for (const std::string& id : bad) {
        platform::Status r = open_note_window(app, id);
        EXPECT_FALSE(r.ok()) << id;
        EXPECT_EQ(r.error(), "invalid note id") << id;
    }
    EXPECT_TRUE(app.created.empty());
    ASSERT_TRUE(open_note_window(app, std::string(64, 'a')).ok());
    ASSERT_TRUE(open_note_window(app, "Abc").ok());
    ASSERT_TRUE(open_note_window(app, "abc").ok());  // case counts: another window
    EXPECT_EQ(app.created, (std::vector<std::string>{"note-" + std::string(64, 'a'), "note-Abc", "note-abc"}));
}

TEST(NoteWindow, WindowLayerFailuresPassThrough) {
    FakeApplication app;
    app.fail_window = "runtime error: no display";
    EXPECT_EQ(open_note_window(app, "n1").error(), "runtime error: no display");
    app.fail_window.clear();
    ASSERT_TRUE(open_note_window(app, "n1").ok());
    auto w = app.window("note-n1");
    // The fake window fails the operations named here. A failed show is ignored, while a failed
    // set_focus becomes the command's error.
    w->failing = {"show"};
    EXPECT_TRUE(open_note_window(app, "n1").ok());  // showing failed: focus still asked
    w->failing = {"set_focus"};
    EXPECT_EQ(open_note_window(app, "n1").error(), "set_focus failed");
}

class NoteWindowClose : public ::testing::Test {
protected:
    void SetUp() override {
        // Each event goes to the closer first; destroyed windows are then recorded, so a test can
        // see which close went through.
        app.window_event = [this](platform::Application& a, platform::Window& w, platform::WindowEvent& e) {
            closer.on_window_event(a, w, e);
            if (e.kind == platform::WindowEventKind::destroyed) destroyed.push_back(w.label());
        };
        ASSERT_TRUE(open_note_window(app, "n1").ok());
        ASSERT_TRUE(open_note_window(app, "n2").ok());
    }
    FakeApplication app;
    // A 100 ms time limit, which SilentPageStillClosesAfterTheTimeLimit steps across with advance.
    std::shared_ptr<hostsvc::WindowFlush> flush =
        std::make_shared<hostsvc::WindowFlush>(std::chrono::milliseconds(100));
    NoteWindowCloser closer{flush};
    std::vector<std::string> destroyed;
};

TEST_F(NoteWindowClose, PageWritesFirstThenTheWindowGoes) {
    // The close request is held: the window stays, and one flush request naming only its label is
    // emitted.
    app.window("note-n1")->close();
    ASSERT_TRUE(app.window("note-n1")) << "destroyed before its page could write";
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].first, "quillory://flush-request");
    EXPECT_EQ(app.emitted[0].second, json({{"labels", {"note-n1"}}}));

    app.window("note-n1")->close();  // a second request while waiting asks nothing new
    EXPECT_EQ(app.emitted.size(), 1u);

    flush->on_done_event({{"label", "note-n2"}});  // another window's answer changes nothing
    EXPECT_TRUE(app.window("note-n1"));
    // The matching answer runs the callback, which closes the window for real. It is destroyed
    // once, only note-n2 remains, and nothing is pending.
    flush->on_done_event({{"label", "note-n1"}});
    EXPECT_FALSE(app.window("note-n1"));
    EXPECT_EQ(destroyed, (std::vector<std::string>{"note-n1"}));
    EXPECT_TRUE(app.window("note-n2"));
    EXPECT_EQ(flush->pending(), 0u);

    ASSERT_TRUE(open_note_window(app, "n1").ok());  // opens a new window afterwards
    EXPECT_EQ(app.created.back(), "note-n1");
}

TEST_F(NoteWindowClose, SilentPageStillClosesAfterTheTimeLimit) {
    app.window("note-n2")->close();
    ASSERT_TRUE(app.window("note-n2"));
    // At 99 ms the window still waits for its page; the 100th millisecond reaches the limit and
    // closes it without an answer.
    app.advance(99);
    EXPECT_TRUE(app.window("note-n2"));
    app.advance(1);
    EXPECT_FALSE(app.window("note-n2"));
    EXPECT_EQ(flush->pending(), 0u);
}

TEST(WindowFlush, OnlyAWindowCanAnswerForItself) {
    FakeApplication app;
    ASSERT_TRUE(open_note_window(app, "n1").ok());
    auto flush = std::make_shared<hostsvc::WindowFlush>(std::chrono::milliseconds(5000));
    bool went_on = false;
    // note-gone names no window, so only note-n1 is waited for.
    flush->request(app, {"note-n1", "note-gone"}, [&] { went_on = true; });
    std::vector<std::string> forwarded;
    auto emit =
        hostsvc::observe_flush_answers([&](platform::CommandCall c) { forwarded.push_back(c.args["event"]); }, flush);

    platform::CommandCall forged;
    forged.label = "main";
    forged.args = {{"event", "quillory://flush-done"}, {"payload", {{"label", "note-n1"}}}};
    // Sent from the window labelled main but claiming to answer for note-n1, so it does not count.
    emit(forged);
    EXPECT_FALSE(went_on);
    platform::CommandCall real = forged;
    real.label = "note-n1";
    emit(real);
    EXPECT_TRUE(went_on);  // the window that no longer exists is not waited for
    EXPECT_EQ(forwarded.size(), 2u);

    bool immediate = false;
    // With no existing window to wait for, the continuation runs before request returns.
    flush->request(app, {"note-gone"}, [&] { immediate = true; });
    EXPECT_TRUE(immediate);
}

TEST(WindowFlush, AHiddenWindowWhosePageNeverLoadedIsNotWaitedFor) {
    // Quitting before quick add was ever summoned: its window exists, hidden,
    // without a page that could answer.
    FakeApplication app;
    ASSERT_TRUE(app.create_window({.label = "main"}));
    ASSERT_TRUE(app.create_window({.label = "quick-add", .visible = false}));
    auto flush = std::make_shared<hostsvc::WindowFlush>(std::chrono::milliseconds(5000));
    bool went_on = false;
    // Only main is asked, because the hidden quick-add window has no page yet.
    flush->request_all(app, [&] { went_on = true; });
    EXPECT_EQ(app.emitted.back().second, (json{{"labels", {"main"}}}));
    flush->on_done_event({{"label", "main"}});
    EXPECT_TRUE(went_on);

    // Once shown, it has its page and is waited for like any other window.
    ASSERT_TRUE(app.window("quick-add")->show());
    went_on = false;
    flush->request_all(app, [&] { went_on = true; });
    flush->on_done_event({{"label", "main"}});
    // An answer from main alone no longer suffices now that quick-add has its page.
    EXPECT_FALSE(went_on);
    flush->on_done_event({{"label", "quick-add"}});
    EXPECT_TRUE(went_on);
}

}  // namespace
}  // namespace quillory::windows
