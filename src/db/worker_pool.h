// The bridge's worker threads. A database command blocks its worker for its
// whole run (lock waits, SQLite's busy waits), so the pool grows when every
// worker is busy rather than letting one window's waits starve the others;
// threads above the core count leave again after a while idle.
#pragma once

#include <atomic>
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

private:
    void work();

    const std::size_t core_threads_;
    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;  // under mutex_
    std::size_t threads_ = 0;                  // under mutex_
    std::size_t idle_ = 0;                     // under mutex_: workers not running a task
    std::size_t spinning_ = 0;                 // under mutex_: idle workers still looking for work
    std::size_t sleeping_ = 0;                 // under mutex_: idle workers waiting on wake_
    std::atomic<std::size_t> queued_{0};       // mirrors queue_.size() for spinning workers
};

}  // namespace quillory::db
