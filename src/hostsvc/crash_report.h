// The native host's crash-report client: builds a report for a crash (a fatal
// signal or an uncaught exception) or for anything the host hands it, passes
// it through `filter_event`, and posts what is left from a sender thread of its
// own to the crash-report service named by the DSN.
//
// Consent: a report leaves only while SHARE_USAGE is on. The client reads the
// stored choice (the marker file) when it starts, before any report can be
// made, so a crash early in start-up, or in a second start that only forwards
// its arguments, respects a user who turned sharing off.
//
// Wire format: one JSON object per report, POSTed to
// <scheme>://<host>/api/<project>/store/ with the header
// "X-Sentry-Auth: Sentry sentry_version=7, sentry_client=..., sentry_key=<key>".
// Reports go over HTTPS; plain HTTP is accepted only to a loopback address.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::hostsvc::crash {

// Where reports go: the project's public key, the ingest host and the project
// number. It carries no secret part. The host belongs to the deployment.
inline constexpr std::string_view kDsn =
    "https://b04e6c2a9f1d83e5c7a0f2b4d6e8a1c3@o4512389.ingest.crash-reports.invalid/4507123456789012";

// "quillory-desktop-native@<version>+<40-digit commit of the build>".
std::string release_name();

struct Dsn {
    std::string scheme, public_key, host, project;  // host may carry ":port"
    std::string store_url() const;
};
// Parses a DSN; none when it is malformed or names plain HTTP to a host that
// is not a loopback address.
std::optional<Dsn> parse_dsn(std::string_view text);

// The report filter. Drops the report (none) while SHARE_USAGE is off;
// otherwise removes message, logentry, request, user and server_name, empties
// breadcrumbs and extra, and removes the `value` of every exception.
std::optional<nlohmann::json> filter_event(nlohmann::json report);

// The breadcrumb filter: the host keeps no breadcrumbs.
std::optional<nlohmann::json> drop_breadcrumb(nlohmann::json breadcrumb);

struct Options {
    std::string dsn = std::string(kDsn);  // $QUILLORY_CRASH_DSN overrides it when that names a loopback receiver
    std::string release = release_name();
    std::optional<std::filesystem::path> data_dir;  // where the marker file is read; app_data_dir() when unset
    bool install_crash_handlers = true;
};

// Starts the process-wide client: reads the marker file, starts the sender
// thread and, unless told otherwise, installs the crash handlers. Starting
// twice keeps the first client.
void start(Options options);

// Builds the common fields of a report (id, time, level, release, platform,
// operating system and device, client name, server_name) around `exception_type`
// and `exception_value`, with the calling thread's stack.
nlohmann::json make_report(std::string_view level, std::string_view exception_type, std::string_view exception_value);

// Hands a report to the client: fills in release and machine name, runs
// `filter_event` on the calling thread and queues what it lets through.
// Returns whether the report was queued. Without a started client nothing happens.
bool capture(nlohmann::json report);

// Reports a fatal stop of the host (e.g. a start-up failure) like a crash.
void capture_fatal(std::string_view type, std::string_view message);

// Waits until the queue is empty or the time is up; true when it emptied.
bool flush(std::chrono::milliseconds timeout);

}  // namespace quillory::hostsvc::crash
