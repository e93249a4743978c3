// The bridge's command path (request JSON in, a short read answered at once
// or a worker, connection lock, runner, answer JSON out) against raw SQLite on the same statements, on a
// database file shaped like the planner's: a 21-column tasks table of 5,000
// rows, WAL. Each benchmark thread is one window with its own connection.
//
// Workloads: a point SELECT of one task by id, and "tick a task": BEGIN
// IMMEDIATE, the task's upsert, three outbox rows, the sync state, COMMIT,
// each its own call as the web interface sends them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "platform/args.h"
#include "bridge.h"
#include "connections.h"
#include "worker_pool.h"

namespace {

using namespace quillory::db;
namespace fs = std::filesystem;

constexpr int kTasks = 5000;

const char* const kSchema = R"(
CREATE TABLE tasks (
  id text PRIMARY KEY NOT NULL,
  created_at integer DEFAULT 0 NOT NULL,
  updated_at integer DEFAULT 0 NOT NULL,
  deleted_at integer,
  source text DEFAULT 'local' NOT NULL,
  external_id text,
  clock text DEFAULT '{}' NOT NULL,
  area_id text,
  title text DEFAULT '' NOT NULL,
  done_at integer,
  due_date text,
  due_at integer,
  due_tz text,
  sched_start_at integer,
  sched_end_at integer,
  sched_tz text,
  rrule text,
  repeat_from text DEFAULT 'due' NOT NULL,
  series_id text,
  sort_key text DEFAULT '' NOT NULL,
  reminders text DEFAULT '[]' NOT NULL
);
CREATE INDEX tasks_due_date ON tasks (due_date);
CREATE INDEX tasks_area_done ON tasks (area_id, done_at);
CREATE TABLE outbox (
  position integer PRIMARY KEY AUTOINCREMENT NOT NULL,
  id text NOT NULL,
  batch_id text NOT NULL,
  change text NOT NULL
);
CREATE UNIQUE INDEX outbox_id_unique ON outbox (id);
CREATE TABLE sync_state (key text PRIMARY KEY NOT NULL, value text NOT NULL);
)";

const char* const kPointSelect = "SELECT * FROM tasks WHERE id = ?";
const char* const kBegin = "BEGIN IMMEDIATE";
const char* const kUpsertTask =
    "INSERT INTO tasks (id, created_at, updated_at, title, done_at, clock, sort_key) VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET updated_at = excluded.updated_at, done_at = excluded.done_at, clock = "
    "excluded.clock";
const char* const kOutbox = "INSERT INTO outbox (id, batch_id, change) VALUES (?, ?, ?)";
const char* const kSyncState =
    "INSERT INTO sync_state (key, value) VALUES ('hlc', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
const char* const kCommit = "COMMIT";

std::string task_id(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "0190a5f2-7c3b-7%03x-8%03x-%012x", n % 4096, (n * 7) % 4096, n);
    return id;
}

struct Fixture {
    fs::path folder;
    fs::path file;
    std::shared_ptr<DbState> state;

    Fixture() {
        std::random_device rd;
        folder = fs::temp_directory_path() / ("quillory-bench-" + std::to_string(rd()));
        fs::create_directories(folder);
        file = folder / "quillory.sqlite3";
        state = make_db_state(file);  // before SQLite's first use: it sets SQLite up for the bridge
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO tasks (id, created_at, updated_at, clock, area_id, title, due_date, due_at, "
                           "due_tz, sort_key, reminders) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        for (int n = 0; n < kTasks; ++n) {
            const std::string id = task_id(n);
            const std::string title = "Task number " + std::to_string(n) + " with a title of ordinary length";
            const std::string clock =
                R"({"title":"0000018f2a3b4c5d-0000-device-a","done_at":"0000018f2a3b4c5d-0001-device-a"})";
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, 1718000000000LL + n);
            sqlite3_bind_int64(insert, 3, 1718000000000LL + n);
            sqlite3_bind_text(insert, 4, clock.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, "0190a5f2-0000-7000-8000-000000000001", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 6, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 7, "2026-12-14", -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 8, 1765700000000LL);
            sqlite3_bind_text(insert, 9, "Europe/Berlin", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 10, "a0", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 11, "[15]", -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~Fixture() {
        state.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::atomic<long> unique_counter{0};

// Task ids are plain ASCII: quoted as they stand, as the page's JSON.stringify would.
std::string json_text(const std::string& s) { return "\"" + s + "\""; }

// The page's request for the point SELECT of one task.
std::string point_select_request(const std::string& id) {
    return std::string(R"({"sql":")") + kPointSelect + R"(","params":[)" + json_text(id) + "]}";
}

// One call through the command path, the way the host makes it: request text
// parsed, dispatched, and the answer written out as JSON text.
bool bridge_call(const std::string& label, const char* command, const std::string& request) {
    struct Waiter {
        std::atomic<int> done{0};  // int: waits on it are plain futex waits
        bool ok = false;
        std::string text;
    } waiter;
    CallArgs args;
    args.json = quillory::platform::parse_request_json(request);
    // A short read on the window's idle connection is answered at once, on
    // the calling thread, as the host's main thread answers it.
    auto& state = *fixture().state;
    if (auto now = answer_at_once(state, label, arrival_generation(state, label), command, args)) {
        benchmark::DoNotOptimize(now->ok() ? now->value().data() : nullptr);
        if (!now->ok()) std::fprintf(stderr, "bridge call failed: %s\n", now->error().c_str());
        return now->ok();
    }
    dispatch(fixture().state, label, command, std::move(args), [&waiter](Answer a) {
        waiter.ok = a.ok();
        waiter.text = a.ok() ? std::move(*a) : a.error();
        waiter.done.store(1, std::memory_order_release);
        waiter.done.notify_one();
    });
    // As the host's main thread does: it sleeps until the answer comes.
    waiter.done.wait(0, std::memory_order_acquire);
    benchmark::DoNotOptimize(waiter.text.data());
    if (!waiter.ok) std::fprintf(stderr, "bridge call failed: %s\n", waiter.text.c_str());
    return waiter.ok;
}

std::string label_of(const benchmark::State& state) { return "bench-" + std::to_string(state.thread_index()); }

sqlite3* open_raw() {
    auto opened = open_connection(fixture().file, 10000);
    return opened.ok() ? *opened : nullptr;
}

// Reads every column of the current row the way a caller would.
void read_row(sqlite3_stmt* s) {
    const int columns = sqlite3_column_count(s);
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(s, i)); break;
            case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(s, i)); break;
            case SQLITE_TEXT:
                benchmark::DoNotOptimize(sqlite3_column_text(s, i));
                benchmark::DoNotOptimize(sqlite3_column_bytes(s, i));
                break;
            case SQLITE_BLOB: benchmark::DoNotOptimize(sqlite3_column_blob(s, i)); break;
            default: break;
        }
    }
}

using Binder = std::function<void(sqlite3_stmt*)>;

// Raw SQLite: prepared for every call, or once per connection and reused.
class RawRunner {
public:
    RawRunner(sqlite3* db, bool cached) : db_(db), cached_(cached) {}
    ~RawRunner() {
        for (auto& [_, s] : cache_) sqlite3_finalize(s);
    }
    bool run(const char* sql, const Binder& bind) {
        sqlite3_stmt* s = nullptr;
        if (cached_) {
            auto& slot = cache_[sql];
            if (!slot) sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
            s = slot;
        } else {
            sqlite3_prepare_v3(db_, sql, -1, 0, &s, nullptr);
        }
        if (bind) bind(s);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) read_row(s);
        if (cached_) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        } else {
            sqlite3_finalize(s);
        }
        if (rc != SQLITE_DONE) std::fprintf(stderr, "raw step failed: %s\n", sqlite3_errmsg(db_));
        return rc == SQLITE_DONE;
    }

private:
    sqlite3* db_;
    bool cached_;
    std::map<const char*, sqlite3_stmt*> cache_;
};

enum class Path { bridge, raw_per_call, raw_cached };

void point_select(benchmark::State& state, Path path) {
    std::mt19937 random(static_cast<unsigned>(state.thread_index() + 1));
    const std::string label = label_of(state);
    sqlite3* db = path == Path::bridge ? nullptr : open_raw();
    RawRunner raw(db, path == Path::raw_cached);
    if (path == Path::bridge) bridge_call(label, "db_query", R"({"sql":"SELECT 1","params":[]})");
    for (auto _ : state) {
        const std::string id = task_id(static_cast<int>(random() % kTasks));
        if (path == Path::bridge) {
            if (!bridge_call(label, "db_query", point_select_request(id))) state.SkipWithError("call failed");
        } else {
            raw.run(kPointSelect, [&](sqlite3_stmt* s) {
                sqlite3_bind_text(s, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            });
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (db) sqlite3_close_v2(db);
}

void tick_task(benchmark::State& state, Path path) {
    std::mt19937 random(static_cast<unsigned>(state.thread_index() + 101));
    const std::string label = label_of(state);
    sqlite3* db = path == Path::bridge ? nullptr : open_raw();
    RawRunner raw(db, path == Path::raw_cached);
    if (path == Path::bridge) bridge_call(label, "db_exec", R"({"sql":"SELECT 1","params":[]})");
    for (auto _ : state) {
        const std::string id = task_id(static_cast<int>(random() % kTasks));
        const long now = 1765700000000L + unique_counter.fetch_add(1);
        const std::string hlc = "0000019b1c2d3e4f-" + std::to_string(now % 10000) + "-device-a";
        const std::string batch = "batch-" + std::to_string(now);
        const std::string clock = R"({"done_at":")" + hlc + R"("})";
        std::string outbox_ids[3], changes[3];
        for (int k = 0; k < 3; ++k) {
            outbox_ids[k] = "change-" + std::to_string(now) + "-" + std::to_string(k);
            changes[k] = R"({"table":"tasks","rowId":")" + id + R"(","column":"done_at","value":)" +
                         std::to_string(now) + R"(,"hlc":")" + hlc + R"("})";
        }
        if (path == Path::bridge) {
            bool ok = bridge_call(label, "db_exec", std::string(R"({"sql":")") + kBegin + R"(","params":[]})");
            ok &= bridge_call(
                label, "db_exec",
                nlohmann::json{{"sql", kUpsertTask}, {"params", {id, now, now, "Ticked task", now, clock, "a0"}}}
                    .dump());
            for (int k = 0; k < 3; ++k)
                ok &= bridge_call(
                    label, "db_exec",
                    nlohmann::json{{"sql", kOutbox}, {"params", {outbox_ids[k], batch, changes[k]}}}.dump());
            ok &= bridge_call(label, "db_exec", nlohmann::json{{"sql", kSyncState}, {"params", {hlc}}}.dump());
            ok &= bridge_call(label, "db_exec", std::string(R"({"sql":")") + kCommit + R"(","params":[]})");
            if (!ok) state.SkipWithError("call failed");
        } else {
            auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
                sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            };
            bool ok = raw.run(kBegin, nullptr);
            ok &= raw.run(kUpsertTask, [&](sqlite3_stmt* s) {
                text(s, 1, id);
                sqlite3_bind_int64(s, 2, now);
                sqlite3_bind_int64(s, 3, now);
                text(s, 4, "Ticked task");
                sqlite3_bind_int64(s, 5, now);
                text(s, 6, clock);
                text(s, 7, "a0");
            });
            for (int k = 0; k < 3; ++k)
                ok &= raw.run(kOutbox, [&](sqlite3_stmt* s) {
                    text(s, 1, outbox_ids[k]);
                    text(s, 2, batch);
                    text(s, 3, changes[k]);
                });
            ok &= raw.run(kSyncState, [&](sqlite3_stmt* s) { text(s, 1, hlc); });
            ok &= raw.run(kCommit, nullptr);
            if (!ok) state.SkipWithError("raw write failed");
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (db) sqlite3_close_v2(db);
}

void register_all() {
    const std::pair<const char*, Path> paths[] = {
        {"bridge", Path::bridge}, {"raw_per_call", Path::raw_per_call}, {"raw_cached", Path::raw_cached}};
    for (const auto& [name, path] : paths) {
        const Path p = path;
        benchmark::RegisterBenchmark((std::string("point_select/") + name).c_str(),
                                     [p](benchmark::State& s) { point_select(s, p); })
            ->ThreadRange(1, 8)
            ->UseRealTime()
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    for (const auto& [name, path] : paths) {
        const Path p = path;
        benchmark::RegisterBenchmark((std::string("tick_task/") + name).c_str(),
                                     [p](benchmark::State& s) { tick_task(s, p); })
            ->ThreadRange(1, 8)
            ->UseRealTime()
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The headline comparison, one window: blocks of point SELECTs through the
// command path and through raw SQLite take turns, and each side's figure is
// the median of its blocks. This machine's speed drifts within seconds, and
// the benchmarks above run each path for seconds at a time, a minute apart:
// taken in turns, both paths see the same moments. The raw blocks run on the
// pool's worker that runs the window's commands (a task of the same window),
// so both paths run their SQLite on the same thread: on this virtual machine
// one core runs the same statements up to half again as fast as another, and
// which cores the two threads land on would otherwise decide the ratio.
// Returns calls per second of {command path, raw per-call}.
std::pair<double, double> alternating_point_select(int blocks, int calls) {
    const std::string label = "bench-alternating";
    sqlite3* db = open_raw();
    RawRunner raw(db, false);
    std::mt19937 random(7);
    auto run_block = [&](bool bridge) {
        std::vector<std::string> ids;
        for (int i = 0; i < calls; ++i) ids.push_back(task_id(static_cast<int>(random() % kTasks)));
        if (bridge) {
            const auto start = std::chrono::steady_clock::now();
            for (const auto& id : ids) bridge_call(label, "db_query", point_select_request(id));
            return calls / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        double rate = 0;
        std::atomic<int> done{0};
        WorkerPool::shared().post(
            [&]() noexcept {
                const auto start = std::chrono::steady_clock::now();
                for (const auto& id : ids)
                    raw.run(kPointSelect, [&](sqlite3_stmt* s) {
                        sqlite3_bind_text(s, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
                    });
                rate = calls / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                done.store(1, std::memory_order_release);
                done.notify_one();
            },
            affinity_of(label));
        done.wait(0, std::memory_order_acquire);
        return rate;
    };
    run_block(true);  // both warm: the window's connection opens, the pages are cached
    run_block(false);
    std::vector<double> bridge_rates, raw_rates;
    for (int b = 0; b < blocks; ++b) {
        bridge_rates.push_back(run_block(true));
        raw_rates.push_back(run_block(false));
    }
    sqlite3_close_v2(db);
    return {median(bridge_rates), median(raw_rates)};
}

// How the command path scales with windows, against how SQLite itself scales
// with threads. Blocks of point SELECTs take turns: one window, four windows,
// one raw thread, four raw threads (the raw side first every other round).
// The raw threads do what the bridge must: each has its own connection, opened
// with the bridge's settings, and prepares the statement afresh on every call.
// This machine's speed drifts from one minute to the next (the one-window rate
// of the benchmarks above has ranged from 28,000 to 46,000 calls a second
// between runs), and those benchmarks run the sides of a ratio a minute apart:
// taken in turns, all four see the same moments, and each scaling is the
// median of its rounds' own ratios. Every thread of a block calls for the same
// time, so one that finishes early leaves no tail that counts against the
// others.
struct Scaling {
    double bridge_one, bridge_four, raw_one, raw_four;  // calls per second, medians of the blocks
    double bridge, raw, relative;                       // 4/1 of each side, and bridge over raw; medians of the rounds
};

Scaling alternating_windows(int rounds, std::chrono::milliseconds block_time) {
    constexpr int kWindows = 4;
    std::vector<sqlite3*> raw_connections;
    for (int w = 0; w < kWindows; ++w) raw_connections.push_back(open_raw());
    auto run_block = [&](int windows, bool bridge) {
        std::latch ready(windows + 1);
        std::latch go(1);
        std::atomic<long> total{0};
        std::chrono::steady_clock::time_point deadline;
        std::vector<std::thread> threads;
        for (int w = 0; w < windows; ++w)
            threads.emplace_back([&, w] {
                const std::string label = "bench-windows-" + std::to_string(w);
                RawRunner raw(raw_connections[static_cast<std::size_t>(w)], false);
                std::mt19937 random(static_cast<unsigned>(w + 11));
                ready.count_down();
                go.wait();
                long calls = 0;
                while (std::chrono::steady_clock::now() < deadline) {
                    const std::string id = task_id(static_cast<int>(random() % kTasks));
                    if (bridge) {
                        bridge_call(label, "db_query", point_select_request(id));
                    } else {
                        raw.run(kPointSelect, [&](sqlite3_stmt* s) {
                            sqlite3_bind_text(s, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
                        });
                    }
                    ++calls;
                }
                total += calls;
            });
        ready.arrive_and_wait();
        const auto start = std::chrono::steady_clock::now();
        deadline = start + block_time;
        go.count_down();
        for (auto& t : threads) t.join();
        return total.load() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    run_block(kWindows, true);  // every window's connection open and warm, and every raw one
    run_block(kWindows, false);
    std::vector<double> bridge_one, bridge_four, raw_one, raw_four, bridge, raw, relative;
    for (int r = 0; r < rounds; ++r) {
        const bool raw_first = r % 2 == 1;
        double b1 = 0, b4 = 0, r1 = 0, r4 = 0;
        for (const bool bridge_side : {!raw_first, raw_first}) {
            (bridge_side ? b1 : r1) = run_block(1, bridge_side);
            (bridge_side ? b4 : r4) = run_block(kWindows, bridge_side);
        }
        bridge_one.push_back(b1);
        bridge_four.push_back(b4);
        raw_one.push_back(r1);
        raw_four.push_back(r4);
        bridge.push_back(b4 / b1);
        raw.push_back(r4 / r1);
        relative.push_back((b4 / b1) / (r4 / r1));
    }
    for (sqlite3* db : raw_connections) sqlite3_close_v2(db);
    return {median(bridge_one), median(bridge_four), median(raw_one), median(raw_four),
            median(bridge),     median(raw),         median(relative)};
}

// Keeps the median throughput of every benchmark for the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.aggregate_name != "median" || run.error_occurred) continue;
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rates[run.run_name.str()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    // Start the workers and fill the page cache before anything is measured.
    for (int i = 0; i < 2000; ++i) bridge_call("bench-0", "db_query", point_select_request(task_id(i % kTasks)));
    register_all();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto rate = [&](const std::string& name) {
        const auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second;
    };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (const char* workload : {"point_select", "tick_task"}) {
        for (int threads : {1, 2, 4, 8}) {
            const std::string suffix = "/repeats:3/real_time/threads:" + std::to_string(threads);
            const double bridge = rate(std::string(workload) + "/bridge" + suffix);
            std::printf(
                "%s, %d window(s): bridge %.0f/s, raw per-call %.0f/s, raw cached %.0f/s; bridge / raw per-call = "
                "%.2f\n",
                workload, threads, bridge, rate(std::string(workload) + "/raw_per_call" + suffix),
                rate(std::string(workload) + "/raw_cached" + suffix),
                ratio(bridge, rate(std::string(workload) + "/raw_per_call" + suffix)));
        }
    }
    const Scaling scaling = alternating_windows(61, std::chrono::milliseconds(50));
    std::printf(
        "point_select, alternating blocks: bridge 1 window %.0f/s, 4 windows %.0f/s; raw SQLite 1 thread %.0f/s, 4 "
        "threads %.0f/s (medians of 61 rounds of 50 ms blocks)\n",
        scaling.bridge_one, scaling.bridge_four, scaling.raw_one, scaling.raw_four);
    std::printf("bridge: point_select on 4 windows / 1 window = %.2f\n", scaling.bridge);
    std::printf("sqlite: point_select on 4 threads / 1 thread = %.2f\n", scaling.raw);
    std::printf("bridge: 4-window scaling / SQLite's own 4-thread scaling = %.2f\n", scaling.relative);
    const auto [bridge, raw] = alternating_point_select(31, 1000);
    std::printf(
        "point_select, 1 window, alternating blocks: bridge %.0f/s, raw per-call %.0f/s (medians of 31 blocks of 1000 "
        "calls)\n",
        bridge, raw);
    std::printf("bridge: command path / raw per-call = %.2f\n", ratio(bridge, raw));
    benchmark::Shutdown();
    return 0;
}
