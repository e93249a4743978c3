// While a page streams its calls (each sent once the last is answered), the
// host's main loop does not go to sleep between them: for a short while after
// each call it polls its sources without blocking, so the page's next message
// is picked up at once instead of after the thread is woken and scheduled
// again, which on a busy or virtual machine costs more than the call itself.
//
// Rules:
// - Two calls at most `kStreamingGap` apart make a stream; a lone call never
//   warms the loop.
// - After each call of a stream the loop stays warm for `kWarm`: its polls
//   return as soon as any source is ready, and never later than the loop asked
//   for; once the warm time is over, the rest of the wait blocks as usual.
// - An idle program therefore never spins.
#pragma once

#include <glib.h>

#include <chrono>

namespace quillory::platform::gtk {

// One step of a busy wait: tells the core that this thread only waits.
inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

class WarmLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Poll = gint (*)(GPollFD* fds, guint count, gint timeout_ms);

    static constexpr auto kStreamingGap = std::chrono::microseconds(3000);
    static constexpr auto kWarm = std::chrono::microseconds(2000);

    explicit WarmLoop(Poll poll = g_poll, Clock::time_point (*now)() = Clock::now) : inner_(poll), now_(now) {}

    // On the loop's thread, when a page's call arrives.
    void call_arrived();
    // The loop's poll: the inner poll, made without blocking while warm.
    gint poll(GPollFD* fds, guint count, gint timeout_ms);

    // Makes `loop` the poll of the default main context (once per process).
    static void install(WarmLoop& loop);

private:
    Poll inner_;
    Clock::time_point (*now_)();
    Clock::time_point last_call_{};
    Clock::time_point warm_until_{};
};

}  // namespace quillory::platform::gtk
