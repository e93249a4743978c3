// The filter on its own, then the whole client in child processes (it is
// process-wide and installs crash handlers) posting to a loopback receiver.
#include "hostsvc/crash_report.h"

#include <fstream>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../../tests/hostsvc/loopback_http.h"
#include "hostsvc/share_usage.h"
#include "test_support.h"

namespace quillory::hostsvc::crash {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json full_report() {
    return {
        {"event_id", "e1"},
        {"level", "error"},
        {"release", "r"},
        {"message", "free text with user@example.com"},
        {"logentry", {{"message", "fmt %s"}, {"params", {"x"}}}},
        {"request", {{"url", "https://example.com"}, {"cookies", "c=1"}}},
        {"user", {{"email", "user@example.com"}, {"ip_address", "10.0.0.1"}}},
        {"breadcrumbs", json::array({{{"message", "clicked"}}})},
        {"extra", {{"note", "private"}}},
        {"server_name", "alice-laptop"},
        {"tags", {{"t", "kept"}}},
        {"exception",
         {{"values",
           {{{"type", "Outer"}, {"value", "outer secret"}, {"stacktrace", {{"frames", json::array()}}}},
            {{"type", "Inner"}, {"value", "inner secret"}, {"module", "m"}}}}}},
    };
}

TEST(FilterEvent, StripsUserDataAndKeepsTheRest) {
    SHARE_USAGE = true;
    std::optional<json> out = filter_event(full_report());
    ASSERT_TRUE(out);
    for (const char* gone : {"message", "logentry", "request", "user", "server_name"})
        EXPECT_FALSE(out->contains(gone)) << gone;
    EXPECT_EQ((*out)["breadcrumbs"], json::array());
    EXPECT_EQ((*out)["extra"], json::object());
    EXPECT_EQ((*out)["tags"]["t"], "kept");
    EXPECT_EQ((*out)["release"], "r");
    const json& values = (*out)["exception"]["values"];
    ASSERT_EQ(values.size(), 2u);
    for (const json& e : values) EXPECT_FALSE(e.contains("value"));
    EXPECT_EQ(values[0]["type"], "Outer");
    EXPECT_TRUE(values[0].contains("stacktrace"));
    EXPECT_EQ(values[1]["module"], "m");
}

TEST(FilterEvent, DropsEverythingWhileSharingIsOff) {
    SHARE_USAGE = false;
    EXPECT_EQ(filter_event(full_report()), std::nullopt);
    EXPECT_EQ(filter_event(json::object()), std::nullopt);
    SHARE_USAGE = true;
    EXPECT_EQ(drop_breadcrumb({{"message", "m"}}), std::nullopt);
}

TEST(Dsn, CompiledInAddressAndLoopbackOnlyForPlainHttp) {
    EXPECT_EQ(kDsn.size(), 95u);
    auto dsn = parse_dsn(kDsn);
    ASSERT_TRUE(dsn);
    EXPECT_EQ(dsn->public_key, "b04e6c2a9f1d83e5c7a0f2b4d6e8a1c3");
    EXPECT_EQ(dsn->store_url(), "https://o4512389.ingest.crash-reports.invalid/api/4507123456789012/store/");
    EXPECT_TRUE(parse_dsn("http://k@127.0.0.1:9000/42"));
    EXPECT_FALSE(parse_dsn("http://k@reports.example.com/42"));
    EXPECT_FALSE(parse_dsn("https://k:secret@host/42"));
    EXPECT_FALSE(parse_dsn("https://host/42"));
    EXPECT_TRUE(std::regex_match(release_name(), std::regex(R"(quillory-desktop-native@0\.1\.0\+[0-9a-f]{40})")));
}

// Runs `body` in a child process with a started client and returns its wait status.
class CrashClient : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("QUILLORY_CRASH_DSN"); }

    template <class F>
    int in_child(F body) {
        pid_t pid = ::fork();
        if (pid == 0) {
            Options options;
            options.dsn = "http://public-key@127.0.0.1:" + std::to_string(receiver.port()) + "/42";
            options.data_dir = dir;
            start(options);
            body();
            flush(std::chrono::seconds(5));
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    std::vector<json> reports() {
        std::vector<json> out;
        for (const auto& r : receiver.requests()) {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.path, "/api/42/store/");
            EXPECT_NE(r.headers.find("sentry_key=public-key"), std::string::npos);
            out.push_back(json::parse(r.body));
        }
        return out;
    }

    testing::LoopbackHttp receiver;
    testing::TempDir tmp;
    const fs::path dir = tmp.path;
};

TEST_F(CrashClient, FatalSignalArrivesScrubbedWithReleaseAndStack) {
    int status = in_child([] {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
    auto got = reports();
    ASSERT_EQ(got.size(), 1u);
    const json& r = got[0];
    EXPECT_EQ(r["release"], release_name());
    EXPECT_EQ(r["level"], "fatal");
    EXPECT_FALSE(r.contains("server_name"));
    EXPECT_FALSE(r.contains("breadcrumbs"));
    const json& e = r["exception"]["values"][0];
    EXPECT_EQ(e["type"], "SIGSEGV");
    EXPECT_FALSE(e.contains("value"));
    EXPECT_FALSE(e["stacktrace"]["frames"].empty());
    // Modules by file name only: no folder (a home folder) leaves the machine.
    const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
    bool named = false;
    for (const json& frame : e["stacktrace"]["frames"]) {
        const std::string module = frame.value("package", "");
        EXPECT_EQ(module.find('/'), std::string::npos) << module;
        named = named || module == program;
    }
    EXPECT_TRUE(named) << e["stacktrace"].dump();
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(got[0].dump().find(host), std::string::npos);
}

TEST_F(CrashClient, UncaughtExceptionLosesItsMessage) {
    // On a worker thread, where nothing catches it.
    int status =
        in_child([] { std::thread([] { throw std::runtime_error("cannot sync for user@example.com"); }).join(); });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    auto got = reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["exception"]["values"][0]["type"], "std::runtime_error");
    EXPECT_EQ(got[0].dump().find("user@example.com"), std::string::npos);
}

// The stored choice is read when the client starts, before the host's own
// set-up: a crash early in start-up, or in a second start, sends nothing.
TEST_F(CrashClient, MarkerPresentAtStartSendsNothing) {
    std::ofstream(dir / std::string(kShareUsageMarker)) << "";
    int status = in_child([] { std::abort(); });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    EXPECT_TRUE(receiver.requests().empty());
}

TEST_F(CrashClient, SwitchAppliesToTheNextReport) {
    int status = in_child([this] {
        auto report = [](const char* tag) {
            json r = make_report("error", "Probe", "probe");
            r["tags"] = {{"n", tag}};
            r["user"] = {{"email", "user@example.com"}};
            r["request"] = {{"url", "https://x"}};
            r["extra"] = {{"k", "v"}};
            r["message"] = "m";
            r["logentry"] = {{"message", "l"}};
            return r;
        };
        bool off = !set_share_usage(false, dir) || capture(report("while-off"));
        bool on = set_share_usage(true, dir) && capture(report("while-on"));
        flush(std::chrono::seconds(5));
        ::_exit(!off && on ? 0 : 3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(receiver.wait_for(1, std::chrono::seconds(5)));
    auto got = reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["tags"]["n"], "while-on");
    for (const char* gone : {"user", "request", "extra", "message", "logentry", "server_name"})
        EXPECT_FALSE(got[0].contains(gone)) << gone;
}

}  // namespace
}  // namespace quillory::hostsvc::crash
