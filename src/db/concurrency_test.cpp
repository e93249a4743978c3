// Windows, workers and locks: ordering, busy files, crash-level failures and
// windows that go away while their calls are in flight.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace quillory::db {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::call;
using testing::call_async;
using testing::exec;
using testing::query;
using testing::show;

// A one-shot gate that a hook can wait on.
class Gate {
public:
    // Sets the flag under the mutex and wakes every waiter; the flag only ever goes from false to
    // true, so a second open changes nothing.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns true once the gate is open, or false when the limit (passed through testing::scaled)
    // runs out first; the predicate also sees an open that happened before the wait began, so a
    // late waiter is not stuck.
    bool wait(std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, testing::scaled(limit), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Each test gets its own temporary folder and a fresh state whose database file lies inside it, so
// no test sees another's tables, connections or poisoned locks.
class ConcurrencyTest : public ::testing::Test {
protected:
    testing::TempFolder folder_;
    std::shared_ptr<DbState> state_ = make_db_state(folder_.path() / "quillory.sqlite3");

    // Counts the connection map's entries while holding the map lock.
    std::size_t entries() {
        auto guard = state_->connections_lock.acquire();
        return state_->connections.size();
    }
    // Hands back a weak_ptr so a test can watch for the connection being destroyed without keeping
    // it alive itself.
    std::weak_ptr<Connection> connection_of(const std::string& label) {
        auto guard = state_->connections_lock.acquire();
        auto it = state_->connections.find(label);
        return it == state_->connections.end() ? std::weak_ptr<Connection>() : it->second.connection;
    }
    template <class F>
    bool eventually(F done) {
        // Polls every 5 ms up to 2000 times, about 10 s, then returns the last check, so a
        // condition reached on another thread is waited for without one fixed sleep.
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
        return done();
    }
};

TEST_F(ConcurrencyTest, OneWindowsCallsNeverOverlapWhileDifferentWindowsDo) {
    std::mutex mutex;
    std::map<std::string, int> running;
    int most_in_one_window = 0;
    Gate second_window_running;
    std::atomic<int> windows_seen{0};
    // Only statements containing "sleep" are counted; the label is read back from the SQL text
    // because the hook is given only the SQL.
    state_->hooks.before_statement = [&](std::string_view sql) {
        if (sql.find("sleep") == std::string_view::npos) return;
        const std::string label = sql.find("quick-add") != std::string_view::npos ? "quick-add" : "main";
        {
            std::lock_guard lock(mutex);
            // Tracks the peak number of calls of one label inside the hook at once; a peak of 1
            // means that label's calls ran one after another.
            most_in_one_window = std::max(most_in_one_window, ++running[label]);
            int active_windows = 0;
            // Counts labels with a nonzero running count; two means a call of main and one of
            // quick-add are inside the hook together.
            for (auto& [_, n] : running) active_windows += n > 0;
            if (active_windows >= 2) second_window_running.open();
        }
        // Both windows' first calls wait here for each other: if different
        // windows could not run together, this would time out.
        EXPECT_TRUE(second_window_running.wait());
        // The short sleep widens the span in which an overlapping call of the same label would
        // push its count to 2.
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(mutex);
        --running[label];
        ++windows_seen;
    };
    std::vector<std::future<Answer>> answers;
    // 12 rounds of 2 labels queue 24 calls at once, alternating between the windows.
    for (int i = 0; i < 12; ++i)
        for (const char* label : {"main", "quick-add"})
            answers.push_back(call_async(
                state_, label, "db_query",
                {{"sql", std::string("SELECT 'sleep' AS w, '") + label + "' AS l"}, {"params", json::array()}}));
    for (auto& a : answers) EXPECT_TRUE(a.get().ok());
    EXPECT_EQ(most_in_one_window, 1);
    // 24 confirms that each of the calls passed through the hook exactly once.
    EXPECT_EQ(windows_seen.load(), 24);
}

TEST_F(ConcurrencyTest, BusyDatabaseAnswersSQLitesTextAfterTheBusyTimeout) {
    // A short busy timeout lets the blocked writes fail after 100 ms instead of waiting the
    // default 10000 ms.
    state_->busy_timeout_ms = 100;
    ASSERT_TRUE(exec(state_, "CREATE TABLE t(x)").ok());
    // main's BEGIN IMMEDIATE takes the write lock and keeps it between calls, because main's
    // connection stays open in the map.
    ASSERT_TRUE(exec(state_, "BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(exec(state_, "INSERT INTO t VALUES (1)").ok());
    // quick-add runs on a connection of its own, so it waits out the busy timeout on main's write
    // lock; a plain insert and a transaction fail the same way, with SQLite's own text.
    EXPECT_EQ(show(exec(state_, "BEGIN IMMEDIATE", json::array(), "quick-add")), "error database is locked");
    EXPECT_EQ(show(exec(state_, "INSERT INTO t VALUES (2)", json::array(), "quick-add")), "error database is locked");
    EXPECT_EQ(show(call(state_, "quick-add", "db_transaction", {{"statements", {{"INSERT INTO t VALUES (3)"}}}})),
              "error database is locked");
    // Readers are not blocked by the writer in WAL mode.
    EXPECT_EQ(show(query(state_, "SELECT count(*) AS n FROM t", json::array(), "quick-add")), R"(ok [{"n":0}])");
    // Once main commits, the write lock is free, and the insert that failed before now succeeds.
    ASSERT_TRUE(exec(state_, "COMMIT").ok());
    EXPECT_TRUE(exec(state_, "INSERT INTO t VALUES (2)", json::array(), "quick-add").ok());
}

TEST_F(ConcurrencyTest, AWaitingTransactionGetsTheWriteLockWhenTheOtherWindowCommits) {
    // This test keeps the default busy timeout, so quick-add's transaction waits for the lock
    // instead of failing.
    ASSERT_TRUE(exec(state_, "CREATE TABLE t(x)").ok());
    ASSERT_TRUE(exec(state_, "BEGIN IMMEDIATE").ok());
    auto waiting = call_async(state_, "quick-add", "db_transaction", {{"statements", {{"INSERT INTO t VALUES (2)"}}}});
    // Still pending after 100 ms: the transaction is waiting on main's write lock, not answered.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(exec(state_, "INSERT INTO t VALUES (1)").ok());
    ASSERT_TRUE(exec(state_, "COMMIT").ok());
    EXPECT_EQ(show(waiting.get()), "ok null");
    // Row 1 before row 2 shows the waiting insert ran only after main's commit.
    EXPECT_EQ(show(query(state_, "SELECT x FROM t ORDER BY x")), R"(ok [{"x":1},{"x":2}])");
}

TEST_F(ConcurrencyTest, AFirstOpenThatCannotConfigureStoresNothing) {
    state_->busy_timeout_ms = 100;
    // Another program holds the file exclusively before WAL is set.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder_.path() / "quillory.sqlite3").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
        SQLITE_OK);
    EXPECT_EQ(show(query(state_, "SELECT 1 AS v")), "error database is locked");
    // The failed open returns before anything is placed in the map, so no entry is left and the
    // next call tries a full open again.
    EXPECT_EQ(entries(), 0u);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // After the other program commits and closes, the retried open succeeds, stores exactly one
    // entry, and sees the committed row.
    EXPECT_EQ(show(query(state_, "SELECT count(*) AS n FROM t")), R"(ok [{"n":1}])");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ConcurrencyTest, ACrashInsideACommandPoisonsOnlyThatWindowAndIsStillAnswered) {
    state_->busy_timeout_ms = 100;
    // The hook throws while the connection's lock is held, which unwinds its guard and poisons
    // that lock.
    state_->hooks.before_statement = [](std::string_view sql) {
        if (sql.find("crash") != std::string_view::npos) throw std::runtime_error("provoked");
    };
    ASSERT_TRUE(exec(state_, "CREATE TABLE t(x)").ok());
    ASSERT_TRUE(exec(state_, "BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(exec(state_, "INSERT INTO t VALUES (1)").ok());
    // A throw is still answered, as the internal-error prefix followed by the exception's message.
    EXPECT_EQ(show(query(state_, "SELECT 'crash'")), "error internal error in the database bridge: provoked");
    // Every command of main is now refused, because main's connection lock is poisoned for good.
    for (const char* command : {"db_query", "db_exec"})
        EXPECT_EQ(show(call(state_, "main", command, {{"sql", "SELECT 1"}, {"params", json::array()}})),
                  "error poisoned lock: another task failed inside");
    EXPECT_EQ(show(call(state_, "main", "db_transaction", {{"statements", json::array()}})),
              "error poisoned lock: another task failed inside");
    // The dead window's open transaction does not keep the others from writing.
    EXPECT_EQ(show(exec(state_, "INSERT INTO t VALUES (2)", json::array(), "quick-add")), "ok null");
    EXPECT_EQ(show(query(state_, "SELECT x FROM t", json::array(), "quick-add")), R"(ok [{"x":2}])");
    // A new window of the same label starts on a new connection.
    remove_connection(*state_, "main");
    window_created(*state_, "main");
    EXPECT_EQ(show(query(state_, "SELECT count(*) AS n FROM t")), R"(ok [{"n":1}])");
}

TEST_F(ConcurrencyTest, ACrashInsideATransactionRollsItBack) {
    // The 100 ms busy timeout makes the later insert fail quickly if the crashed transaction still
    // held the write lock.
    state_->busy_timeout_ms = 100;
    state_->hooks.before_statement = [](std::string_view sql) {
        if (sql.find("crash") != std::string_view::npos) throw std::runtime_error("provoked");
    };
    ASSERT_TRUE(exec(state_, "CREATE TABLE t(x)").ok());
    // The transaction inserts 1 and then hits the crash before it can commit.
    EXPECT_FALSE(
        call(state_, "note-1", "db_transaction", {{"statements", {{"INSERT INTO t VALUES (1)"}, {"SELECT 'crash'"}}}})
            .ok());
    EXPECT_EQ(show(exec(state_, "SELECT 1", json::array(), "note-1")),
              "error poisoned lock: another task failed inside");
    // main can write, and only row 2 exists, so the crashed transaction's insert of 1 did not
    // persist.
    EXPECT_EQ(show(exec(state_, "INSERT INTO t VALUES (2)")), "ok null");
    EXPECT_EQ(show(query(state_, "SELECT x FROM t")), R"(ok [{"x":2}])");
}

TEST_F(ConcurrencyTest, ACrashDuringAFirstOpenPoisonsTheMapForEveryWindow) {
    ASSERT_TRUE(exec(state_, "CREATE TABLE t(x)").ok());
    // while_opening runs with the map lock held, so this throw poisons the map lock itself, not a
    // single connection's lock.
    state_->hooks.while_opening = [](std::string_view label) {
        if (label == "note-bad") throw std::runtime_error("provoked");
    };
    EXPECT_EQ(show(exec(state_, "SELECT 1", json::array(), "note-bad")),
              "error internal error in the database bridge: provoked");
    // Every label is refused, even main, whose connection already exists, because each call takes
    // the map lock before it finds its connection.
    EXPECT_EQ(show(exec(state_, "SELECT 1")), "error poisoned lock: another task failed inside");
    EXPECT_EQ(show(exec(state_, "SELECT 1", json::array(), "quick-add")),
              "error poisoned lock: another task failed inside");
    remove_connection(*state_, "main");  // does nothing now, and must not hang or crash
    window_created(*state_, "main");
    // Re-creating the window does not help: the map lock stays poisoned for as long as the state
    // exists.
    EXPECT_EQ(show(exec(state_, "SELECT 1")), "error poisoned lock: another task failed inside");
}

// The maps' lock as the calls answered at once read it: readers share it, a
// writer keeps them out, and only a writer unwound poisons it.
TEST(PoisonLockTest, ReadersShareItAndOnlyAWriterUnwoundPoisonsIt) {
    PoisonLock lock;
    {
        // Two readers hold the lock together, and a writer's try_acquire fails while they do.
        auto first = lock.try_acquire_shared();
        auto second = lock.try_acquire_shared();
        EXPECT_TRUE(first && second);
        EXPECT_FALSE(lock.try_acquire());
    }
    {
        auto writer = lock.acquire();
        // While a writer holds the lock, a reader's try fails instead of waiting.
        EXPECT_FALSE(lock.try_acquire_shared());
    }
    // A shared guard's release skips the unwinding check, so a reader unwound by a throw leaves
    // the lock unpoisoned.
    try {
        auto reader = lock.try_acquire_shared();
        throw std::runtime_error("provoked");
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(lock.poisoned());
    // The guard from try_acquire is a temporary, released at the end of this statement, so the
    // lock is free again for the next block.
    EXPECT_TRUE(lock.try_acquire()) << "a reader unwound lets go of the lock";
    // The writer's guard sees more uncaught exceptions at release than when it was made, so it
    // marks the lock poisoned.
    try {
        auto writer = lock.acquire();
        throw std::runtime_error("provoked");
    } catch (const std::runtime_error&) {}
    EXPECT_TRUE(lock.poisoned());
    // Once poisoned, even readers get an empty guard.
    EXPECT_FALSE(lock.try_acquire_shared());
}

TEST_F(ConcurrencyTest, AFailingResponderDoesNotStopTheWorkers) {
    // Sixteen calls whose responder throws; the query afterwards must still be answered, so the
    // workers are expected to survive those throws.
    for (int i = 0; i < 16; ++i) {
        CallArgs args;
        args.json = {{"sql", "SELECT 1"}, {"params", json::array()}};
        dispatch(state_, "main", "db_query", args, [](Answer) { throw std::runtime_error("host gone"); });
    }
    EXPECT_TRUE(query(state_, "SELECT 1").ok());
}

TEST_F(ConcurrencyTest, AWindowDestroyedDuringACallFinishesItThenClosesTheConnection) {
    Gate entered, release;
    // The hook holds the slow insert inside main's statement, with the connection's lock held,
    // until release opens.
    state_->hooks.before_statement = [&](std::string_view sql) {
        if (sql.find("slow") == std::string_view::npos) return;
        entered.open();
        EXPECT_TRUE(release.wait());
    };
    ASSERT_TRUE(exec(state_, "CREATE TABLE t(x)", json::array(), "note-1").ok());
    // Captured weakly, so the test can see exactly when the last share of the connection is
    // dropped.
    auto connection = connection_of("note-1");
    ASSERT_FALSE(connection.expired());
    auto running =
        call_async(state_, "note-1", "db_exec", {{"sql", "INSERT INTO t VALUES ('slow')"}, {"params", json::array()}});
    ASSERT_TRUE(entered.wait());
    remove_connection(*state_, "note-1");
    // Polled with eventually, so the test does not depend on the entry being gone the moment
    // remove_connection returns.
    EXPECT_TRUE(eventually([&] { return entries() == 0; }));
    EXPECT_FALSE(connection.expired());  // the running call still holds it
    release.open();
    EXPECT_EQ(show(running.get()), "ok null");
    // Once the call finishes, the last share goes and the Connection destructor closes the
    // database.
    EXPECT_TRUE(eventually([&] { return connection.expired(); }));
    // The slow insert, run on a connection whose window was already destroyed, still committed.
    EXPECT_EQ(show(query(state_, "SELECT x FROM t")), R"(ok [{"x":"slow"}])");
}

TEST_F(ConcurrencyTest, ADestroyedWindowsCommandsOpenNothingUntilTheWindowIsCreatedAgain) {
    // Removing a label never used before still closes it, so its commands are refused with
    // window_closed_text.
    remove_connection(*state_, "note-2");
    EXPECT_EQ(show(exec(state_, "SELECT 1", json::array(), "note-2")),
              "error window `note-2` was destroyed; its database command was not run");
    EXPECT_EQ(entries(), 0u);
    // The refused command opened nothing, not even the database file.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "quillory.sqlite3"));
    window_created(*state_, "note-2");
    // After window_created the label is open again, so the command opens a connection and runs.
    EXPECT_EQ(show(exec(state_, "SELECT 1", json::array(), "note-2")), "ok null");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ConcurrencyTest, ACallQueuedByAClosedWindowNeverRunsInItsReopenedSuccessor) {
    // Hold the map lock with another window's first open, so that the old
    // window's call is stuck before its connection is looked up.
    Gate opening, release;
    state_->hooks.while_opening = [&](std::string_view label) {
        if (label != "blocker") return;
        opening.open();
        // The blocker's first open holds the map lock until release, so note-3's call cannot reach
        // its connection lookup.
        EXPECT_TRUE(release.wait());
    };
    auto blocker = call_async(state_, "blocker", "db_exec", {{"sql", "SELECT 1"}, {"params", json::array()}});
    ASSERT_TRUE(opening.wait());
    // This call is dispatched in note-3's first generation; had it run, its BEGIN IMMEDIATE would
    // have left a write lock behind.
    auto old_call = call_async(state_, "note-3", "db_exec", {{"sql", "BEGIN IMMEDIATE"}, {"params", json::array()}});
    // The window closes and a window of the same label opens, all while the
    // map lock is held elsewhere: neither may block the host's thread.
    auto host = std::async(std::launch::async, [&] {
        remove_connection(*state_, "note-3");
        window_created(*state_, "note-3");
    });
    // The host's remove and re-create finish within the limit even while the map lock is held
    // elsewhere.
    EXPECT_EQ(host.wait_for(testing::scaled(10s)), std::future_status::ready);
    release.open();
    EXPECT_TRUE(blocker.get().ok());
    // Its generation no longer matches the re-created window's, so the old call is refused without
    // opening anything.
    EXPECT_EQ(show(old_call.get()), "error window `note-3` was destroyed; its database command was not run");
    // The new window has no transaction left open by its predecessor.
    state_->busy_timeout_ms = 100;
    EXPECT_EQ(show(exec(state_, "BEGIN IMMEDIATE", json::array(), "main")), "ok null");
    EXPECT_EQ(show(exec(state_, "ROLLBACK", json::array(), "main")), "ok null");
    EXPECT_EQ(show(exec(state_, "SELECT 1", json::array(), "note-3")), "ok null");
}

TEST_F(ConcurrencyTest, OneWindowsWaitingCallsNeverStarveAnotherWindow) {
    Gate entered, release;
    state_->hooks.before_statement = [&](std::string_view sql) {
        if (sql.find("slow") == std::string_view::npos) return;
        entered.open();
        EXPECT_TRUE(release.wait());
    };
    // More calls of one window than there are cores: all but one wait for the
    // window's connection, each on a worker of its own.
    const unsigned waiting = 4 * std::max(4u, std::thread::hardware_concurrency());
    std::vector<std::future<Answer>> answers;
    answers.push_back(
        call_async(state_, "main", "db_query", {{"sql", "SELECT 'slow' AS v"}, {"params", json::array()}}));
    ASSERT_TRUE(entered.wait());
    for (unsigned i = 0; i < waiting; ++i)
        answers.push_back(
            call_async(state_, "main", "db_query", {{"sql", "SELECT 1 AS v"}, {"params", json::array()}}));
    auto other = call_async(state_, "quick-add", "db_query", {{"sql", "SELECT 2 AS v"}, {"params", json::array()}});
    // quick-add must be answered while all of main's calls are still blocked, so main's waiting
    // calls do not use up every worker.
    EXPECT_EQ(other.wait_for(testing::scaled(20s)), std::future_status::ready);
    release.open();
    EXPECT_EQ(show(other.get()), R"(ok [{"v":2}])");
    for (auto& a : answers) EXPECT_TRUE(a.get().ok());
}

TEST_F(ConcurrencyTest, ManyWindowsOpeningAtOnceEachGetOneConnection) {
    std::vector<std::future<Answer>> answers;
    // 3 rounds of 8 labels issue 24 first-use calls at once.
    for (int round = 0; round < 3; ++round)
        for (int w = 0; w < 8; ++w)
            answers.push_back(call_async(state_, "note-" + std::to_string(w), "db_query",
                                         {{"sql", "SELECT 1 AS v"}, {"params", json::array()}}));
    for (auto& a : answers) EXPECT_EQ(show(a.get()), R"(ok [{"v":1}])");
    // Exactly 8 entries: concurrent first calls of one label end up sharing one connection, not
    // each storing its own.
    EXPECT_EQ(entries(), 8u);
}

}  // namespace
}  // namespace quillory::db
