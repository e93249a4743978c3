// One HTTP GET for the host's own clients (update checks and downloads).
// Only HTTPS leaves the machine; plain HTTP is accepted for loopback
// addresses only, which is what tests and the local service use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::http {

struct Response {
    long status = 0;
    std::string body;
};

// libcurl's process-wide set-up, which is not thread-safe: the first caller
// runs it, once, and later callers wait for it. Every user of libcurl in the
// host calls this before its first handle.
void global_init();

// True for https URLs and http URLs to 127.x.x.x, [::1] or localhost.
bool is_allowed_url(std::string_view url);

// The response, or the failure's text in `error`. Redirects are followed
// only to allowed URLs; bodies larger than `max_bytes` fail.
std::optional<Response> get(const std::string& url, std::size_t max_bytes, std::string& error);

}  // namespace quillory::http
