#include "worker_pool.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace quillory::db {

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

WorkerPool::WorkerPool(std::size_t core_threads, std::size_t max_threads, Clock::duration idle_exit, Now now)
    : core_threads_(core_threads), max_threads_(max_threads), idle_exit_(idle_exit), now_(now) {}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t WorkerPool::sleeping() const {
    std::lock_guard lock(mutex_);
    return sleeping_;
}

void WorkerPool::post(std::function<void()> task, std::size_t affinity) {
    bool spawn = false, wake = false;
    {
        std::lock_guard lock(mutex_);
        if (affinity != 0 && queue_.empty()) {
            const auto match = std::find_if(finishing_.begin(), finishing_.end(),
                                            [&](const Seat* seat) { return seat->last_affinity == affinity; });
            if (match != finishing_.end()) {
                Seat& seat = **match;
                finishing_.erase(match);
                seat.handed = Job{std::move(task), affinity};
                seat.has_handed = true;
                return;
            }
        }
        queue_.push_back(Job{std::move(task), affinity});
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

void WorkerPool::stop_finishing(Seat& seat) {
    const auto it = std::find(finishing_.begin(), finishing_.end(), &seat);
    if (it != finishing_.end()) finishing_.erase(it);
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
    seat->pool->finishing_.push_back(seat);
}

void WorkerPool::work() {
    Seat seat;
    seat.pool = this;
    current_seat = &seat;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Here the worker is idle and counted in coming_.
        while (queue_.empty()) {
            --coming_;
            ++sleeping_;
            // One clock read per sleep; the wait itself blocks until a post
            // hands this worker a token or the idle time is over.
            const auto asleep_since = now_();
            bool woken = false;
            do {
                woken = wake_.wait_for(lock, idle_exit_, [&] { return tokens_ > 0; });
            } while (!woken && now_() - asleep_since < idle_exit_);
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
        Job job = std::move(queue_.front());
        queue_.pop_front();
        --coming_;
        for (;;) {
            seat.last_affinity = job.affinity;
            lock.unlock();
            job.run();
            job.run = nullptr;  // the task's captures are released before the worker counts as idle
            lock.lock();
            if (!seat.finishing) break;
            seat.finishing = false;
            if (!seat.has_handed) {
                stop_finishing(seat);
                break;
            }
            // Handed while finishing: its key's next task runs here at once.
            job = std::move(seat.handed);
            seat.has_handed = false;
        }
        ++coming_;
    }
}

}  // namespace quillory::db
