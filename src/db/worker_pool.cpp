#include "worker_pool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace quillory::db {
namespace {

// A worker that just finished looks for new work a little while before it
// sleeps: a window's next command usually follows at once, and waking a
// sleeping thread costs more than the command.
constexpr auto kSpin = std::chrono::microseconds(50);
// While calls keep coming (a window streaming its statements, each sent once
// the last is answered), a worker stays warm for longer: the page's next
// call is a round trip away, and a sleeping worker must first be scheduled.
// Two stay warm: while the main thread waits for one window's call, the
// other window's next call finds a worker without waking one.
constexpr auto kWarmSpin = std::chrono::microseconds(2000);
constexpr std::size_t kWarmWorkers = 2;
constexpr auto kStreamingGap = std::chrono::microseconds(3000);
constexpr auto kIdleExit = std::chrono::seconds(30);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool = [] {
        const std::size_t cores = std::max<std::size_t>(4, std::thread::hardware_concurrency());
        return new WorkerPool(cores, std::max<std::size_t>(64, cores * 4));
    }();
    return *pool;
}

WorkerPool::WorkerPool(std::size_t core_threads, std::size_t max_threads)
    : core_threads_(core_threads), max_threads_(max_threads) {}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

void WorkerPool::post(std::function<void()> task) {
    bool spawn = false, wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        queued_.store(queue_.size(), std::memory_order_release);
        const auto now = std::chrono::steady_clock::now();
        streaming_ = now - last_post_ < kStreamingGap;
        last_post_ = now;
        if (queue_.size() > coming_) {
            if (sleeping_ > 0) {
                // The token makes exactly one sleeper a coming worker; the
                // next post sees it counted and looks further.
                --sleeping_;
                ++tokens_;
                ++coming_;
                wake = true;
            } else if (threads_ < max_threads_) {
                ++threads_;
                ++coming_;
                spawn = true;
            }
        }
    }
    if (spawn) {
        try {
            std::thread([this] { work(); }).detach();
        } catch (...) {
            std::lock_guard lock(mutex_);
            --threads_;
            --coming_;
            // The task stays queued for the next worker that does start.
        }
    }
    if (wake) wake_.notify_one();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Here the worker is idle and counted in coming_.
        if (queue_.empty()) {
            const bool warm = streaming_ && warm_ < kWarmWorkers;
            if (warm) ++warm_;
            const auto spin_until = std::chrono::steady_clock::now() + (warm ? kWarmSpin : kSpin);
            while (queue_.empty() && std::chrono::steady_clock::now() < spin_until) {
                lock.unlock();
                // No yield: on a busy machine it hands the core to another
                // process for a whole time slice, and the next call waits.
                while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < spin_until)
                    cpu_relax();
                lock.lock();
            }
            if (warm) --warm_;
        }
        while (queue_.empty()) {
            --coming_;
            ++sleeping_;
            const bool woken = wake_.wait_for(lock, kIdleExit, [&] { return tokens_ > 0; });
            if (woken) {
                --tokens_;  // the poster moved this worker from sleeping_ to coming_
                continue;
            }
            --sleeping_;
            if (threads_ > core_threads_) {
                --threads_;
                return;
            }
            ++coming_;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_release);
        --coming_;
        lock.unlock();
        task();
        task = nullptr;  // the task's captures are released before the worker counts as idle
        lock.lock();
        ++coming_;
    }
}

}  // namespace quillory::db
