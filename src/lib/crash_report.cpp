/*
 * Reports fatal crashes and explicit captures as JSON events posted to an error-reporting service
 * over HTTP. start loads the stored sharing choice, picks and checks the service address, starts
 * one detached sender thread and can install signal and terminate handlers. capture stamps each
 * report and runs it through filter_event. That filter drops the report without consent and
 * otherwise strips its free text. capture then queues the serialised body. The sender posts bodies
 * one at a time, and flush waits until the queue is empty and nothing is in flight.
 */
#include "lib/crash_report.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <deque>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <mutex>
#include <random>
#include <sys/utsname.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

#include <curl/curl.h>

#include "lib/http_get.h"
#include "lib/share_usage.h"

#ifndef QUILLORY_VERSION
#define QUILLORY_VERSION "0.1.0"
#endif
#ifndef QUILLORY_COMMIT
#define QUILLORY_COMMIT "0000000000000000000000000000000000000000"
#endif

namespace quillory::crash {
namespace {

using nlohmann::json;

// How long a fatal path waits for its report to be sent before the process ends.
constexpr auto kShutdownTimeout = std::chrono::seconds(2);
constexpr std::string_view kClientName = "quillory.native";

bool is_loopback_host(std::string_view host_port) {
    std::string_view host = host_port;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        host = close == std::string_view::npos ? host : host.substr(1, close - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Shared by capture, flush and the sender thread. mutex guards queue and sending, wake signals a
// new body, and idle signals that a send finished.
struct Client {
    Dsn dsn;
    std::string release;
    std::string server_name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::string> queue;
    bool sending = false;
};

// Stays null until start succeeds; capture and flush treat null as reporting being off.
std::atomic<Client*> g_client{nullptr};

void send_one(const Client& client, const std::string& body) {
    CURL* curl = curl_easy_init();
    if (!curl) return;
    std::string auth = "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=" + std::string(kClientName) + "/" +
                       QUILLORY_VERSION + ", sentry_key=" + client.dsn.public_key;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, auth.c_str());
    const std::string url = client.dsn.store_url();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // Keeps curl's timeouts from relying on signals while it runs on the sender thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // Discards the service's response body instead of letting curl write it to standard output.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
    curl_easy_perform(curl);  // failures stay inside the client: the host never sees them
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

void sender_loop(Client* client) {
    for (;;) {
        std::string body;
        {
            std::unique_lock lock(client->mutex);
            client->wake.wait(lock, [&] { return !client->queue.empty(); });
            body = std::move(client->queue.front());
            client->queue.pop_front();
            // Set under the same lock that pops the body, so flush never sees an empty queue with
            // nothing in flight while a send is still under way.
            client->sending = true;
        }
        send_one(*client, body);
        {
            std::lock_guard lock(client->mutex);
            client->sending = false;
        }
        // Wakes any flush waiting for the queue to drain.
        client->idle.notify_all();
    }
}

std::string random_hex(std::size_t digits) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s(digits, '0');
    // Each digit takes the low four bits of one draw; 32 digits make an event id.
    for (char& c : s) c = kHex[rng() & 15];
    return s;
}

std::string utc_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string demangle(const char* name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string s = (status == 0 && out) ? out : name;
    std::free(out);
    return s;
}

// skip drops the innermost frames, so make_report's skip of 1 leaves out current_stack itself.
// With 10 addresses and skip 1, frames 9 down to 1 are listed, nine in all.
json current_stack(int skip) {
    void* addresses[64];
    int n = backtrace(addresses, 64);
    json frames = json::array();
    // The service lists the oldest call first.
    for (int i = n - 1; i >= skip; --i) {
        char addr[32];
        std::snprintf(addr, sizeof addr, "0x%zx", reinterpret_cast<std::size_t>(addresses[i]));
        json frame = {{"instruction_addr", addr}};
        Dl_info info{};
        if (dladdr(addresses[i], &info)) {
            // The module's file name only: its folder may be the user's home.
            if (info.dli_fname) {
                std::string_view module = info.dli_fname;
                // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is
                // kept.
                frame["package"] = std::string(module.substr(module.rfind('/') + 1));
            }
            if (info.dli_sname) frame["function"] = demangle(info.dli_sname);
        }
        frames.push_back(std::move(frame));
    }
    return {{"frames", std::move(frames)}};
}

std::string host_name() {
    char buf[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even when it is
    // cut short.
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::atomic<bool> g_crashing{false};

// Runs on the crashing thread. Building the report is not async-signal-safe;
// a watchdog alarm bounds the attempt so that a crash inside the allocator or
// the client itself still ends the process.
void on_fatal_signal(int sig, siginfo_t*, void*) {
    // Only the first fatal event builds a report. A signal raised while reporting, or a terminate
    // after one, goes straight to the default action.
    if (!g_crashing.exchange(true)) {
        // SIGALRM's default action ends the process if building or sending hangs for five seconds.
        alarm(5);
        json report = make_report("fatal", signal_name(sig), std::string("Fatal signal ") + signal_name(sig));
        report["exception"]["values"][0]["mechanism"] = {
            {"type", "signalhandler"}, {"handled", false}, {"meta", {{"signal", {{"number", sig}}}}}};
        if (capture(std::move(report))) flush(kShutdownTimeout);
    }
    // Restores the default action and raises the signal again, so the process ends by the original
    // signal.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_terminate() {
    if (!g_crashing.exchange(true)) {
        alarm(5);
        std::string type = "std::terminate", value = "terminate called without an active exception";
        // Rethrows the active exception to learn its dynamic type and message. Anything not
        // derived from std::exception is reported as unknown.
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                type = demangle(typeid(e).name());
                value = e.what();
            } catch (...) {
                type = "unknown exception";
                value = "unknown exception";
            }
        }
        json report = make_report("fatal", type, value);
        report["exception"]["values"][0]["mechanism"] = {{"type", "terminate"}, {"handled", false}};
        if (capture(std::move(report))) flush(kShutdownTimeout);
    }
    // SIGABRT goes back to its default first, so abort ends the process without passing through
    // on_fatal_signal.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void install_crash_handlers() {
    // An own stack so that a stack overflow can still be reported.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    // Registered before the handlers, so SA_ONSTACK has a stack to switch to.
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
    std::set_terminate(on_terminate);
}

}  // namespace

std::string release_name() { return std::string("quillory-desktop-native@") + QUILLORY_VERSION + "+" + QUILLORY_COMMIT; }

std::string Dsn::store_url() const { return scheme + "://" + host + "/api/" + project + "/store/"; }

std::optional<Dsn> parse_dsn(std::string_view text) {
    Dsn dsn;
    auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    dsn.scheme = std::string(text.substr(0, sep));
    std::string_view rest = text.substr(sep + 3);
    auto at = rest.find('@');
    auto slash = rest.find('/');
    if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
    dsn.public_key = std::string(rest.substr(0, at));
    dsn.host = std::string(rest.substr(at + 1, slash - at - 1));
    dsn.project = std::string(rest.substr(slash + 1));
    if (dsn.public_key.empty() || dsn.host.empty() || dsn.project.empty()) return std::nullopt;
    for (char c : dsn.project)
        if (c < '0' || c > '9') return std::nullopt;
    if (dsn.public_key.find(':') != std::string::npos) return std::nullopt;  // no secret part is ever configured
    if (dsn.scheme == "https") return dsn;
    if (dsn.scheme == "http" && is_loopback_host(dsn.host)) return dsn;
    return std::nullopt;
}

std::optional<json> filter_event(json report) {
    // Without consent the report is dropped entirely; the flag is read again for every event.
    if (!SHARE_USAGE.load(std::memory_order_relaxed)) return std::nullopt;
    if (!report.is_object()) return report;
    // Free-text and identifying fields are removed. breadcrumbs and extra are emptied rather than
    // erased, and capture erases them afterwards.
    for (const char* key : {"message", "logentry", "request", "user"}) report.erase(key);
    if (report.contains("breadcrumbs")) report["breadcrumbs"] = json::array();
    if (report.contains("extra")) report["extra"] = json::object();
    report.erase("server_name");
    if (report.contains("exception")) {
        json& exceptions = report["exception"];
        // Accepts both the {"values": [...]} form and a bare list of exceptions.
        json* list = exceptions.is_object() && exceptions.contains("values") ? &exceptions["values"] : &exceptions;
        if (list->is_array())
            for (json& e : *list)
                if (e.is_object()) e.erase("value");
    }
    return report;
}

std::optional<json> drop_breadcrumb(json) { return std::nullopt; }

json make_report(std::string_view level, std::string_view exception_type, std::string_view exception_value) {
    json report = {
        {"event_id", random_hex(32)},
        {"timestamp", utc_now()},
        {"level", level},
        {"platform", "native"},
        {"release", release_name()},
        {"sdk", {{"name", kClientName}, {"version", QUILLORY_VERSION}}},
        {"exception",
         {{"values", json::array({{{"type", exception_type},
                                   {"value", exception_value},
                                   {"stacktrace", current_stack(1)},
                                   {"thread_id", static_cast<std::uint64_t>(gettid())}}})}}},
    };
    utsname u{};
    // OS name, kernel release and architecture are added only when uname succeeds.
    if (uname(&u) == 0) {
        report["contexts"] = {{"os", {{"name", u.sysname}, {"version", u.release}}},
                              {"device", {{"arch", u.machine}}}};
    }
    return report;
}

void start(Options options) {
    if (g_client.load()) return;
    // Consent first: nothing below can produce a report before the stored choice is known.
    std::optional<std::filesystem::path> dir = options.data_dir ? options.data_dir : app_data_dir();
    if (dir) load_share_usage(*dir);

    std::optional<Dsn> dsn;
    // The environment override is used only for a loopback address; otherwise options.dsn decides.
    if (const char* override_dsn = std::getenv("QUILLORY_CRASH_DSN")) {
        auto parsed = parse_dsn(override_dsn);
        if (parsed && is_loopback_host(parsed->host)) dsn = parsed;
    }
    if (!dsn) dsn = parse_dsn(options.dsn);
    if (!dsn) return;  // no valid address: the client stays off

    http::global_init();
    auto* client = new Client;  // lives for the whole process, like the sender thread
    client->dsn = *dsn;
    client->release = std::move(options.release);
    client->server_name = host_name();
    // The sender starts before g_client is published, so a capture that sees the client always has
    // a consumer.
    std::thread(sender_loop, client).detach();
    g_client.store(client);
    // Handlers go in last, once capture can actually queue a report.
    if (options.install_crash_handlers) install_crash_handlers();
}

bool capture(json report) {
    Client* client = g_client.load();
    if (!client) return false;
    // release and server_name are overwritten from the client on every report.
    report["release"] = client->release;
    report["server_name"] = client->server_name;  // the filter removes it; the machine name never leaves
    std::optional<json> kept = filter_event(std::move(report));
    if (!kept) return false;
    // Emptied fields are not sent at all.
    for (const char* key : {"breadcrumbs", "extra"})
        if (kept->contains(key) && (*kept)[key].empty()) kept->erase(key);
    // Invalid UTF-8 in any string is replaced, so dump does not throw on it.
    std::string body = kept->dump(-1, ' ', false, json::error_handler_t::replace);
    {
        std::lock_guard lock(client->mutex);
        client->queue.push_back(std::move(body));
    }
    // Notified after unlocking; the sender's predicate checks the queue again, so no wake-up is
    // lost.
    client->wake.notify_one();
    return true;
}

void capture_fatal(std::string_view type, std::string_view message) {
    // Waits up to kShutdownTimeout only when the report was actually queued.
    if (capture(make_report("fatal", type, message))) flush(kShutdownTimeout);
}

bool flush(std::chrono::milliseconds timeout) {
    Client* client = g_client.load();
    // With reporting off there is nothing to wait for, which counts as success.
    if (!client) return true;
    std::unique_lock lock(client->mutex);
    // Returns false when the timeout passes with a body still queued or in flight.
    return client->idle.wait_for(lock, timeout, [&] { return client->queue.empty() && !client->sending; });
}

}  // namespace quillory::crash
