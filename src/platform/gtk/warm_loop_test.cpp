#include "warm_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quillory::platform::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = WarmLoop::Clock;

// A scripted poll on a clock of its own: each poll that does not block takes
// 100 us, a blocking one takes what it was given; the poll numbered
// `ready_at` (from 1) finds a source ready.
struct Script {
    Clock::time_point now{1s};
    std::vector<gint> timeouts;  // every inner poll's timeout, in order
    std::size_t ready_at = 0;
};
Script script;

Clock::time_point scripted_now() { return script.now; }

gint scripted_poll(GPollFD*, guint, gint timeout_ms) {
    script.timeouts.push_back(timeout_ms);
    script.now += timeout_ms > 0 ? std::chrono::milliseconds(timeout_ms) : std::chrono::microseconds(100);
    return script.timeouts.size() == script.ready_at ? 1 : 0;
}

struct Polled {
    gint result;
    std::size_t nonblocking;      // polls with timeout 0
    std::vector<gint> blocking;   // the other polls' timeouts
};

// One poll of a loop that saw calls at the given times (relative to the poll).
Polled poll_after(std::vector<std::chrono::microseconds> calls_before, gint timeout_ms, std::size_t ready_at = 0) {
    script = Script{};
    script.ready_at = ready_at;
    WarmLoop loop(scripted_poll, scripted_now);
    const auto poll_time = script.now;
    for (auto ago : calls_before) {
        script.now = poll_time - ago;
        loop.call_arrived();
    }
    script.now = poll_time;
    Polled out{loop.poll(nullptr, 0, timeout_ms), 0, {}};
    for (gint t : script.timeouts) {
        if (t == 0) ++out.nonblocking;
        else out.blocking.push_back(t);
    }
    return out;
}

TEST(WarmLoop, ALoopWithoutAStreamOfCallsBlocksAsAsked) {
    for (auto calls : {std::vector<std::chrono::microseconds>{}, {500us}, {6000us, 2000us}, {4000us, 3500us}}) {
        for (gint timeout : {-1, 0, 50}) {
            const Polled p = poll_after(calls, timeout);
            EXPECT_EQ(p.nonblocking, timeout == 0 ? 1u : 0u);
            if (timeout != 0) {
                EXPECT_EQ(p.blocking, std::vector<gint>{timeout});
            }
        }
    }
}

TEST(WarmLoop, AfterACallOfAStreamPollsWithoutBlockingForTheWarmTimeThenBlocks) {
    // Calls 1 ms apart, the last one just now: about 20 polls of 100 us, then the rest of the wait.
    const Polled forever = poll_after({1000us, 0us}, -1);
    EXPECT_GE(forever.nonblocking, 19u);
    EXPECT_LE(forever.nonblocking, 21u);
    EXPECT_EQ(forever.blocking, std::vector<gint>{-1});

    // Asked for 10 ms: warm for 2 ms, then blocks for the 8 ms left.
    const Polled ten = poll_after({1000us, 0us}, 10);
    EXPECT_EQ(ten.blocking, std::vector<gint>{8});

    // Asked for 1 ms, less than the warm time: never blocks, and never waits longer.
    const Polled one = poll_after({1000us, 0us}, 1);
    EXPECT_TRUE(one.blocking.empty());
    EXPECT_EQ(one.result, 0);
    EXPECT_LE(one.nonblocking, 11u);

    // The warm time counts from the last call: 1.5 ms ago leaves 0.5 ms.
    const Polled late = poll_after({2500us, 1500us}, -1);
    EXPECT_LE(late.nonblocking, 6u);
    EXPECT_EQ(late.blocking, std::vector<gint>{-1});
}

TEST(WarmLoop, AReadySourceEndsTheWarmPollAtOnce) {
    const Polled p = poll_after({1000us, 0us}, -1, 3);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.nonblocking, 3u);
    EXPECT_TRUE(p.blocking.empty());
}

// The real loop with the warm poll installed still runs what other threads
// hand it, and its timers, while warm and after.
TEST(WarmLoop, TheInstalledLoopRunsSourcesFromOtherThreadsAndTimers) {
    static WarmLoop loop;
    WarmLoop::install(loop);
    loop.call_arrived();
    loop.call_arrived();  // a stream: the loop is warm now

    std::atomic<int> handed{0};
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) {
            g_idle_add([](gpointer p) -> gboolean {
                static_cast<std::atomic<int>*>(p)->fetch_add(1);
                return G_SOURCE_REMOVE;
            }, &handed);
            std::this_thread::sleep_for(1ms);  // spreads the hand-offs over the warm time and past it
        }
    });
    bool timer_ran = false;
    g_timeout_add(5, [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
    }, &timer_ran);
    while (handed.load() < 3 || !timer_ran) g_main_context_iteration(nullptr, TRUE);
    other.join();
    EXPECT_EQ(handed.load(), 3);
}

}  // namespace
}  // namespace quillory::platform::gtk
