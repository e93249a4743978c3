#include "hostsvc/crash_report.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <deque>
#include <exception>
#include <mutex>
#include <random>
#include <thread>
#include <typeinfo>

#include <curl/curl.h>

#include "hostsvc/http_get.h"
#include "platform/system.h"
#include "hostsvc/share_usage.h"

#ifndef QUILLORY_VERSION
#define QUILLORY_VERSION "0.1.0"
#endif
#ifndef QUILLORY_COMMIT
#define QUILLORY_COMMIT "0000000000000000000000000000000000000000"
#endif

namespace quillory::hostsvc::crash {
namespace {

using nlohmann::json;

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
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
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
            client->sending = true;
        }
        send_one(*client, body);
        {
            std::lock_guard lock(client->mutex);
            client->sending = false;
        }
        client->idle.notify_all();
    }
}

std::string random_hex(std::size_t digits) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s(digits, '0');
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

json current_stack(int skip) {
    json frames = json::array();
    const std::vector<platform::os::Frame> stack = platform::os::stack_frames(skip);
    // The service lists the oldest call first.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        char addr[32];
        std::snprintf(addr, sizeof addr, "0x%zx", static_cast<std::size_t>(it->address));
        json frame = {{"instruction_addr", addr}};
        // The module's file name only: its folder may be the user's home.
        if (!it->module.empty()) frame["package"] = it->module;
        if (!it->symbol.empty()) frame["function"] = demangle(it->symbol.c_str());
        frames.push_back(std::move(frame));
    }
    return {{"frames", std::move(frames)}};
}

std::string host_name() { return platform::os::host_name(); }

std::atomic<bool> g_crashing{false};

// Runs on the crashing thread. Building the report is not async-signal-safe;
// a watchdog alarm bounds the attempt so that a crash inside the allocator or
// the client itself still ends the process.
void on_fatal_signal(const char* name, int sig) {
    if (g_crashing.exchange(true)) return;
    platform::os::end_after(5);
    json report = make_report("fatal", name, std::string("Fatal signal ") + name);
    report["exception"]["values"][0]["mechanism"] = {
        {"type", "signalhandler"}, {"handled", false}, {"meta", {{"signal", {{"number", sig}}}}}};
    if (capture(std::move(report))) flush(kShutdownTimeout);
}

void on_terminate() {
    if (!g_crashing.exchange(true)) {
        platform::os::end_after(5);
        std::string type = "std::terminate", value = "terminate called without an active exception";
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
    platform::os::abort_without_handler();
    std::abort();
}

void install_crash_handlers() {
    platform::os::on_fatal_signal(on_fatal_signal);
    std::set_terminate(on_terminate);
}

}  // namespace

std::string release_name() {
    return std::string("quillory-desktop-native@") + QUILLORY_VERSION + "+" + QUILLORY_COMMIT;
}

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
    if (!SHARE_USAGE.load(std::memory_order_relaxed)) return std::nullopt;
    if (!report.is_object()) return report;
    for (const char* key : {"message", "logentry", "request", "user"}) report.erase(key);
    if (report.contains("breadcrumbs")) report["breadcrumbs"] = json::array();
    if (report.contains("extra")) report["extra"] = json::object();
    report.erase("server_name");
    if (report.contains("exception")) {
        json& exceptions = report["exception"];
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
                                   {"thread_id", platform::os::thread_id()}}})}}},
    };
    if (auto system = platform::os::system_info()) {
        report["contexts"] = {{"os", {{"name", system->name}, {"version", system->release}}},
                              {"device", {{"arch", system->machine}}}};
    }
    return report;
}

void start(Options options) {
    if (g_client.load()) return;
    // Consent first: nothing below can produce a report before the stored choice is known.
    std::optional<std::filesystem::path> dir = options.data_dir ? options.data_dir : app_data_dir();
    if (dir) load_share_usage(*dir);

    std::optional<Dsn> dsn;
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
    std::thread(sender_loop, client).detach();
    g_client.store(client);
    if (options.install_crash_handlers) install_crash_handlers();
}

bool capture(json report) {
    Client* client = g_client.load();
    if (!client) return false;
    report["release"] = client->release;
    report["server_name"] = client->server_name;  // the filter removes it; the machine name never leaves
    std::optional<json> kept = filter_event(std::move(report));
    if (!kept) return false;
    // Emptied fields are not sent at all.
    for (const char* key : {"breadcrumbs", "extra"})
        if (kept->contains(key) && (*kept)[key].empty()) kept->erase(key);
    std::string body = kept->dump(-1, ' ', false, json::error_handler_t::replace);
    {
        std::lock_guard lock(client->mutex);
        client->queue.push_back(std::move(body));
    }
    client->wake.notify_one();
    return true;
}

void capture_fatal(std::string_view type, std::string_view message) {
    if (capture(make_report("fatal", type, message))) flush(kShutdownTimeout);
}

bool flush(std::chrono::milliseconds timeout) {
    Client* client = g_client.load();
    if (!client) return true;
    std::unique_lock lock(client->mutex);
    return client->idle.wait_for(lock, timeout, [&] { return client->queue.empty() && !client->sending; });
}

}  // namespace quillory::hostsvc::crash
