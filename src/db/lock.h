// A blocking, non-reentrant lock with a poisoned mark.
//
// A holder that is unwound by an exception while it holds the lock marks it
// poisoned for good: the data behind it may be half-changed, so every later
// holder is refused instead of working on it. Failures that are reported as
// error texts never unwind a holder, so they never poison. Readers may share
// it (try_acquire_shared); a reader changes nothing, so one unwound never
// poisons.
#pragma once

#include <atomic>
#include <exception>
#include <shared_mutex>
#include <utility>

namespace quillory::db {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

class PoisonLock {
public:
    class Guard;

    bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

    // Waits for the lock. An empty guard (falsy) means the lock was poisoned;
    // it has been released again already.
    Guard acquire();
    // Takes the lock only if it is free now; an empty guard otherwise (or
    // when poisoned). Never waits.
    Guard try_acquire();
    // Takes the lock beside other readers only if nobody holds it to write
    // now; an empty guard otherwise (or when poisoned). Never waits.
    Guard try_acquire_shared();

private:
    friend class Guard;
    std::shared_mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

class PoisonLock::Guard {
public:
    Guard() = default;
    explicit Guard(PoisonLock& lock, bool shared = false)
        : lock_(&lock), shared_(shared), unwinding_at_entry_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept
        : lock_(std::exchange(other.lock_, nullptr)),
          shared_(other.shared_),
          unwinding_at_entry_(other.unwinding_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() { release(); }

    explicit operator bool() const { return lock_ != nullptr; }

    void release() {
        if (!lock_) return;
        if (shared_) {
            lock_->mutex_.unlock_shared();
        } else {
            if (std::uncaught_exceptions() > unwinding_at_entry_)
                lock_->poisoned_.store(true, std::memory_order_release);
            lock_->mutex_.unlock();
        }
        lock_ = nullptr;
    }

private:
    PoisonLock* lock_ = nullptr;
    bool shared_ = false;
    int unwinding_at_entry_ = 0;
};

inline PoisonLock::Guard PoisonLock::acquire() {
    mutex_.lock();
    if (poisoned()) {
        mutex_.unlock();
        return Guard();
    }
    return Guard(*this);
}

inline PoisonLock::Guard PoisonLock::try_acquire() {
    if (!mutex_.try_lock()) return Guard();
    if (poisoned()) {
        mutex_.unlock();
        return Guard();
    }
    return Guard(*this);
}

inline PoisonLock::Guard PoisonLock::try_acquire_shared() {
    if (!mutex_.try_lock_shared()) return Guard();
    if (poisoned()) {
        mutex_.unlock_shared();
        return Guard();
    }
    return Guard(*this, true);
}

}  // namespace quillory::db
