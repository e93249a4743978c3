#include "warm_loop.h"

#include <algorithm>

namespace quillory::platform::gtk {
namespace {

WarmLoop* installed = nullptr;

gint installed_poll(GPollFD* fds, guint count, gint timeout_ms) { return installed->poll(fds, count, timeout_ms); }

// Pauses between two polls of a warm loop: a poll is a system call, and a
// tight loop of them slows the threads working beside it.
constexpr int kPausesBetweenPolls = 32;

}  // namespace

void WarmLoop::call_arrived() {
    const auto now = now_();
    if (last_call_ != Clock::time_point{} && now - last_call_ <= kStreamingGap) warm_until_ = now + kWarm;
    last_call_ = now;
}

gint WarmLoop::poll(GPollFD* fds, guint count, gint timeout_ms) {
    const auto start = now_();
    if (timeout_ms == 0 || start >= warm_until_) return inner_(fds, count, timeout_ms);
    const auto asked_end = start + std::chrono::milliseconds(timeout_ms);
    const auto spin_end = timeout_ms < 0 ? warm_until_ : std::min(warm_until_, asked_end);
    for (;;) {
        const gint ready = inner_(fds, count, 0);
        if (ready != 0) return ready;  // a source is ready, or the poll failed
        for (int i = 0; i < kPausesBetweenPolls; ++i) cpu_pause();
        if (now_() >= spin_end) break;
    }
    if (timeout_ms < 0) return inner_(fds, count, -1);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(asked_end - now_()).count();
    return left > 0 ? inner_(fds, count, static_cast<gint>(left)) : 0;
}

void WarmLoop::install(WarmLoop& loop) {
    if (installed) return;
    installed = &loop;
    g_main_context_set_poll_func(nullptr, installed_poll);
}

}  // namespace quillory::platform::gtk
