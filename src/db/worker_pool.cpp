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
constexpr auto kIdleExit = std::chrono::seconds(30);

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

void WorkerPool::post(std::function<void()> task) {
    bool spawn = false, wake = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        queued_.store(queue_.size(), std::memory_order_release);
        // A spinning worker takes the task without a wake-up call; only tasks
        // beyond what the spinners will take need a sleeper or a new thread.
        if (queue_.size() > spinning_) {
            if (sleeping_ > 0) {
                wake = true;
            } else if (queue_.size() > idle_ && threads_ < max_threads_) {
                ++threads_;
                ++idle_;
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
            --idle_;
            // The task stays queued for the next worker that does start.
        }
    }
    if (wake) wake_.notify_one();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            // Spin until the deadline; a task that another worker took first
            // sends this one back to spinning, not to sleep.
            ++spinning_;
            const auto spin_until = std::chrono::steady_clock::now() + kSpin;
            while (queue_.empty() && std::chrono::steady_clock::now() < spin_until) {
                lock.unlock();
                while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < spin_until)
                    std::this_thread::yield();
                lock.lock();
            }
            --spinning_;
        }
        while (queue_.empty()) {
            ++sleeping_;
            const bool timed_out = wake_.wait_for(lock, kIdleExit) == std::cv_status::timeout;
            --sleeping_;
            if (timed_out && queue_.empty() && threads_ > core_threads_) {
                --threads_;
                --idle_;
                return;
            }
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_release);
        --idle_;
        // Tasks left behind that no spinner will take get a sleeper of their own.
        const bool wake_another = queue_.size() > spinning_ && sleeping_ > 0;
        lock.unlock();
        if (wake_another) wake_.notify_one();
        task();
        task = nullptr;  // the task's captures are released before the worker counts as idle
        lock.lock();
        ++idle_;
    }
}

}  // namespace quillory::db
