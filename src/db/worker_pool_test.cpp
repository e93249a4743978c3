#include "worker_pool.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quillory::db {
namespace {

// A window's next call, posted as its previous one finishes, runs on the same
// worker; another window's call is not handed to that worker.
TEST(WorkerPool, AWindowsNextCallStaysOnTheWorkerThatIsFinishingItsLastOne) {
    WorkerPool& pool = *new WorkerPool(4, 16);  // never torn down: its workers outlive it
    const std::size_t window = affinity_of("main");
    constexpr int kCalls = 20;
    std::vector<std::thread::id> ran(kCalls);
    std::promise<std::thread::id> other_ran;
    std::promise<bool> done;
    std::function<void(int)> call = [&](int n) {
        pool.post(
            [&, n]() noexcept {
                ran[n] = std::this_thread::get_id();
                WorkerPool::finishing();
                if (n + 1 < kCalls) return call(n + 1);
                // Handed over each time: no call ever waited for a worker of its own.
                EXPECT_EQ(pool.threads(), 1u);
                // This worker stays busy until the other window's call has
                // run: handed to it, that call would never run.
                auto other = other_ran.get_future();
                pool.post([&]() noexcept { other_ran.set_value(std::this_thread::get_id()); },
                          affinity_of("quick-add"));
                const bool answered = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
                EXPECT_TRUE(answered);
                if (answered) {
                    EXPECT_NE(other.get(), ran[0]);
                }
                done.set_value(answered);
            },
            window);
    };
    call(0);
    done.get_future().get();
    for (int n = 1; n < kCalls; ++n) EXPECT_EQ(ran[n], ran[0]) << "call " << n;
}

// Nothing queued is overtaken: while tasks wait in the queue, a window's call
// queues behind them even when its last worker is finishing.
TEST(WorkerPool, AHandedCallNeverOvertakesQueuedTasks) {
    WorkerPool& pool = *new WorkerPool(1, 1);  // one worker, so every other task queues; never torn down
    const std::size_t window = affinity_of("main");
    std::vector<int> order;
    std::promise<void> done;
    pool.post(
        [&]() noexcept {
            WorkerPool::finishing();
            pool.post([&]() noexcept { order.push_back(1); }, affinity_of("other"));
            pool.post(
                [&]() noexcept {
                    order.push_back(2);
                    done.set_value();
                },
                window);
        },
        window);
    done.get_future().get();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Idle workers sleep: with a clock that never moves, a worker that polled
// until some time had passed would never get to its sleep. Each worker reads
// the clock once per sleep and is woken by the next post.
std::atomic<int> frozen_reads{0};
WorkerPool::Clock::time_point frozen_now() {
    frozen_reads.fetch_add(1, std::memory_order_relaxed);
    return WorkerPool::Clock::time_point{};
}

TEST(WorkerPool, IdleWorkersSleepWithoutPollingTheClock) {
    WorkerPool& pool = *new WorkerPool(2, 2, std::chrono::seconds(30), frozen_now);  // never torn down
    const auto all_asleep = [&] {
        for (int i = 0; i < 30000 && pool.sleeping() < pool.threads(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pool.sleeping() == pool.threads();
    };
    for (int round = 0; round < 3; ++round) {
        std::promise<void> ran;
        pool.post([&]() noexcept { ran.set_value(); });
        ran.get_future().get();
        ASSERT_TRUE(all_asleep()) << "round " << round;
    }
    EXPECT_EQ(pool.threads(), 1u);      // one worker served every round
    EXPECT_EQ(frozen_reads.load(), 3);  // one read per sleep
}

}  // namespace
}  // namespace quillory::db
