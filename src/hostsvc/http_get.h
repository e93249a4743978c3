// One HTTP GET for the host's own clients (update checks and downloads).
// Only HTTPS leaves the machine; plain HTTP is accepted for this machine's
// own addresses only, which is what tests and the local service use. The
// host decides that, not the URL's text: "http://127.evil.example/" and
// "http://127.0.0.1@evil.example/" go elsewhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quillory::hostsvc::http {

struct Response {
    long status = 0;
    std::string body;
};

// libcurl's process-wide set-up, which is not thread-safe: the first caller
// runs it, once, and later callers wait for it. Every user of libcurl in the
// host calls this before its first handle.
void global_init();

// True for https URLs, and http URLs whose parsed host is in 127.0.0.0/8,
// ::1 or localhost.
bool is_allowed_url(std::string_view url);

// The response, or the failure's text. Each redirect's target is
// checked as the first URL is, and a redirect never leaves https; bodies
// larger than `max_bytes` fail.
platform::Result<Response> get(const std::string& url, std::size_t max_bytes);

}  // namespace quillory::hostsvc::http
