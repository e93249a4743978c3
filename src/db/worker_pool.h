// The bridge's worker threads: the host's shared runtime. A database command
// blocks its worker for its whole run (lock waits, SQLite's busy waits), so the
// pool grows when every worker is busy rather than letting one window's waits
// starve the others; threads above the core count leave again after a while idle.
//
// An idle worker sleeps: it never polls for work. A posted task wakes one
// sleeper, and only when no worker is already coming for it.
//
// Invariant, under the mutex: every queued task has a worker coming for it
// (`coming_`: idle workers that look at the queue without being woken: those
// just started, just signalled or just done with a task), unless the pool is
// at its maximum size. A sleeping worker is only counted as coming once a
// poster has handed it a wake-up token, so two posts never spend the same
// sleeper.
//
// Affinity: a task may name what it belongs to (a window). While the queue is
// empty, a task goes straight to the worker that is finishing the key's last
// task (it called `finishing`, after which the task does nothing slow): that
// worker runs it next without being woken, and its core still holds the
// window's connection and SQLite's memory for it. A window's next call usually
// comes right after its answer, while that worker is still finishing. Only an
// empty queue is ever bypassed, so no waiting task is overtaken, and a task
// without a match queues as any other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace quillory::db {

// The affinity key of what a task belongs to, by name (a window's label); never 0.
std::size_t affinity_of(std::string_view name);

class WorkerPool {
public:
    using Clock = std::chrono::steady_clock;

    // The process's pool, started at its first use and never torn down.
    static WorkerPool& shared();

    using Now = Clock::time_point (*)();

    // `idle_exit`: how long, by `now`, a thread above `core_threads` stays
    // asleep without work before it leaves.
    WorkerPool(std::size_t core_threads, std::size_t max_threads, Clock::duration idle_exit = std::chrono::seconds(30),
               Now now = Clock::now);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `task`; never waits for a worker. A task must not throw.
    // `affinity` (0: none) names what the task belongs to; see above.
    void post(std::function<void()> task, std::size_t affinity = 0);

    // Worker threads alive now, and those asleep waiting for work (for tests).
    std::size_t threads() const;
    std::size_t sleeping() const;

    // Called by a task on a worker when what is left of it is short (its
    // answer is written): the key's next task may be handed to this worker,
    // to run once this task returns, so the rest of the task must never wait
    // for another task of its key. Does nothing on other threads.
    static void finishing();

private:
    struct Job {
        std::function<void()> run;
        std::size_t affinity = 0;
    };
    // A worker's own record, on its stack; listed in finishing_ while its task ends.
    struct Seat {
        WorkerPool* pool = nullptr;
        std::size_t last_affinity = 0;  // under mutex_
        bool finishing = false;         // under mutex_
        bool has_handed = false;        // under mutex_
        Job handed;                     // under mutex_
    };

    void work();
    // Takes `seat` out of finishing_; under mutex_.
    void stop_finishing(Seat& seat);

    const std::size_t core_threads_;
    const std::size_t max_threads_;
    const Clock::duration idle_exit_;
    const Now now_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;         // under mutex_
    std::vector<Seat*> finishing_;  // under mutex_: workers ending a task, nothing handed yet
    std::size_t threads_ = 0;       // under mutex_
    std::size_t coming_ = 0;        // under mutex_: idle workers that will look at the queue
    std::size_t sleeping_ = 0;      // under mutex_: idle workers waiting without a token
    std::size_t tokens_ = 0;        // under mutex_: wake-ups handed out, not yet taken
};

}  // namespace quillory::db
