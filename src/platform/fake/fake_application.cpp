/*
 * Implements the in-memory application. Windows live in windows_by_label. Set-up calls are
 * recorded in calls, and non-empty fail_* strings make them fail. Timers run only when a test
 * advances the fake clock. Closing a window follows the platform's order through the window_event
 * hook: close_requested, which the hook may veto, then destroy, which sends destroyed and drops
 * the window.
 */
#include "fake_application.h"

namespace quillory::platform::fake {

// The operation is recorded even when it fails on a destroyed window.
Status FakeWindow::close() {
    ops.push_back("close");
    if (destroyed) return Status::failure("close failed");
    WindowEvent event{WindowEventKind::close_requested};
    // The hook may set prevent_close to keep the window open.
    if (app_.window_event) app_.window_event(app_, *this, event);
    if (!event.prevent_close) app_.destroy(spec_.label);
    return Status::success();
}

std::shared_ptr<Window> FakeApplication::get_window(std::string_view label) { return window(label); }

std::shared_ptr<FakeWindow> FakeApplication::window(std::string_view label) {
    auto it = windows_by_label.find(std::string(label));
    return it == windows_by_label.end() ? nullptr : it->second;
}

// The windows come in label order, because std::map sorts its keys.
std::vector<std::shared_ptr<Window>> FakeApplication::windows() {
    std::vector<std::shared_ptr<Window>> all;
    for (auto& [label, w] : windows_by_label) all.push_back(w);
    return all;
}

Result<std::shared_ptr<Window>> FakeApplication::create_window(const WindowSpec& spec) {
    // The call is recorded before the failure checks, so failed attempts also show up in calls.
    calls.push_back("window:" + spec.label);
    if (!fail_window.empty()) return Result<std::shared_ptr<Window>>::failure(fail_window);
    // A second window with a taken label is refused.
    if (windows_by_label.count(spec.label)) return Result<std::shared_ptr<Window>>::failure("label taken");
    auto w = std::make_shared<FakeWindow>(*this, spec);
    windows_by_label[spec.label] = w;
    created.push_back(spec.label);
    return Result<std::shared_ptr<Window>>(w);
}

void FakeApplication::destroy(std::string_view label) {
    auto w = window(label);
    if (!w) return;
    WindowEvent event{WindowEventKind::destroyed};
    // The event comes before removal, so the hook can still find the window by its label.
    if (window_event) window_event(*this, *w, event);
    w->destroyed = true;
    windows_by_label.erase(std::string(label));
}

Result<std::filesystem::path> FakeApplication::app_data_dir() {
    if (!data_dir) return Result<std::filesystem::path>::failure("unknown path");
    return Result<std::filesystem::path>(*data_dir);
}

Status FakeApplication::create_tray(TraySpec spec) {
    calls.push_back("tray");
    if (!fail_tray.empty()) return Status::failure(fail_tray);
    tray = std::move(spec);
    return Status::success();
}

Status FakeApplication::register_shortcut(const Shortcut& shortcut, const std::string& description) {
    calls.push_back("shortcut");
    if (!fail_shortcut.empty()) return Status::failure(fail_shortcut);
    shortcuts.push_back(shortcut);
    shortcut_descriptions.push_back(description);
    return Status::success();
}

unsigned FakeApplication::after(unsigned ms, std::function<void()> job) {
    // Timer ids start at 1 and only grow.
    unsigned id = next_timer_++;
    timers[id] = {now_ms + ms, std::move(job)};
    return id;
}

// Repeatedly runs the earliest timer due by `until`. Ties go to the lowest id, because only a
// strictly earlier due time replaces the pick. The clock moves to each timer's due time before its
// job runs, so a job that calls after() schedules from its own time, and a timer due within the
// window also runs. Example: timers at 100 and 50, advance(100) runs 50, then 100, and leaves
// now_ms at 100.
void FakeApplication::advance(unsigned ms) {
    const unsigned long long until = now_ms + ms;
    for (;;) {
        auto next = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->second.due <= until && (next == timers.end() || it->second.due < next->second.due)) next = it;
        if (next == timers.end()) break;
        now_ms = next->second.due;
        // The job is moved out before erase destroys the Timer. Erasing first lets the job add or
        // cancel timers safely.
        auto job = std::move(next->second.job);
        timers.erase(next);
        job();
    }
    now_ms = until;
}

}  // namespace quillory::platform::fake
