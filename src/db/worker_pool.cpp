#include "worker_pool.h"

#include <algorithm>
#include <chrono>
#include <functional>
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

// Spinning threads read the clock only every so many pauses: a read costs
// more than a pause, and a tight loop of clock reads was measured to slow the
// command running beside it on another core by up to a half (on a virtual
// machine), while the host's main thread and a worker both spin.
constexpr unsigned kPausesPerClockRead = 64;

}  // namespace

std::size_t affinity_of(std::string_view name) {
    const std::size_t key = std::hash<std::string_view>{}(name);
    return key == 0 ? 1 : key;
}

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

void WorkerPool::post(std::function<void()> task, std::size_t affinity) {
    bool spawn = false, wake = false;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        streaming_ = now - last_post_ < kStreamingGap;
        last_post_ = now;
        if (affinity != 0 && queue_.empty()) {
            const auto match = std::find_if(spinning_.begin(), spinning_.end(),
                                            [&](const Seat* seat) { return seat->last_affinity == affinity; });
            if (match != spinning_.end()) {
                Seat& seat = **match;
                spinning_.erase(match);
                seat.handed = Job{std::move(task), affinity};
                seat.has_handed.store(true, std::memory_order_release);
                if (!seat.finishing) --coming_;  // an idle worker comes for its own task now, not the queue's
                return;
            }
        }
        queue_.push_back(Job{std::move(task), affinity});
        queued_.store(queue_.size(), std::memory_order_release);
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

void WorkerPool::stop_spinning(Seat& seat) {
    const auto it = std::find(spinning_.begin(), spinning_.end(), &seat);
    if (it != spinning_.end()) spinning_.erase(it);
}

namespace {
thread_local void* current_seat = nullptr;  // the Seat of the worker running on this thread
}  // namespace

void WorkerPool::finishing() {
    auto* seat = static_cast<Seat*>(current_seat);
    if (!seat || seat->last_affinity == 0) return;
    std::lock_guard lock(seat->pool->mutex_);
    if (seat->finishing) return;
    seat->finishing = true;
    seat->pool->spinning_.push_back(seat);
}

void WorkerPool::work() {
    Seat seat;
    seat.pool = this;
    current_seat = &seat;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Here the worker is idle and counted in coming_.
        if (queue_.empty()) {
            const bool warm = streaming_ && warm_ < kWarmWorkers;
            if (warm) ++warm_;
            spinning_.push_back(&seat);
            const auto spin_until = std::chrono::steady_clock::now() + (warm ? kWarmSpin : kSpin);
            while (queue_.empty() && !seat.has_handed.load(std::memory_order_relaxed) &&
                   std::chrono::steady_clock::now() < spin_until) {
                lock.unlock();
                // No yield: on a busy machine it hands the core to another
                // process for a whole time slice, and the next call waits.
                for (unsigned pauses = 1; queued_.load(std::memory_order_acquire) == 0 &&
                                          !seat.has_handed.load(std::memory_order_acquire);
                     ++pauses) {
                    cpu_relax();
                    if (pauses % kPausesPerClockRead == 0 && std::chrono::steady_clock::now() >= spin_until) break;
                }
                lock.lock();
            }
            if (warm) --warm_;
            if (!seat.has_handed.load(std::memory_order_relaxed)) stop_spinning(seat);
        }
        Job job;
        if (seat.has_handed.load(std::memory_order_relaxed)) {
            // A poster took this worker out of spinning_ and out of coming_.
            job = std::move(seat.handed);
            seat.has_handed.store(false, std::memory_order_relaxed);
        } else {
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
            job = std::move(queue_.front());
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_release);
            --coming_;
        }
        for (;;) {
            seat.last_affinity = job.affinity;
            lock.unlock();
            job.run();
            job.run = nullptr;  // the task's captures are released before the worker counts as idle
            lock.lock();
            if (!seat.finishing) break;
            seat.finishing = false;
            if (!seat.has_handed.load(std::memory_order_relaxed)) {
                stop_spinning(seat);
                break;
            }
            // Handed while finishing: it was never counted as coming.
            job = std::move(seat.handed);
            seat.has_handed.store(false, std::memory_order_relaxed);
        }
        ++coming_;
    }
}

}  // namespace quillory::db
