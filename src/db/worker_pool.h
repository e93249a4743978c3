// The bridge's worker threads: the host's shared runtime. A database command
// blocks its worker for its whole run (lock waits, SQLite's busy waits), so the
// pool grows when every worker is busy rather than letting one window's waits
// starve the others; threads above the core count leave again after a while idle.
//
// Invariant, under the mutex: every queued task has a worker coming for it
// (`coming_`: idle workers that look at the queue without being woken: those
// spinning, just started or just signalled), unless the pool is at its
// maximum size. A sleeping worker is only counted as coming once a poster has
// handed it a wake-up token, so two posts never spend the same sleeper.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quillory::db {

class WorkerPool {
public:
    // The process's pool, started at its first use and never torn down.
    static WorkerPool& shared();

    WorkerPool(std::size_t core_threads, std::size_t max_threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `task`; never waits for a worker. A task must not throw.
    void post(std::function<void()> task);

    // Worker threads alive now (for tests).
    std::size_t threads() const;

private:
    void work();

    const std::size_t core_threads_;
    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;  // under mutex_
    std::size_t threads_ = 0;                  // under mutex_
    std::size_t coming_ = 0;                   // under mutex_: idle workers that will look at the queue
    std::size_t sleeping_ = 0;                 // under mutex_: idle workers waiting without a token
    std::size_t tokens_ = 0;                   // under mutex_: wake-ups handed out, not yet taken
    std::atomic<std::size_t> queued_{0};       // mirrors queue_.size() for spinning workers
    std::chrono::steady_clock::time_point last_post_{};  // under mutex_
    bool streaming_ = false;                   // under mutex_: the last two posts came close together
    std::size_t warm_ = 0;                     // under mutex_: workers spinning long now
};

}  // namespace quillory::db
