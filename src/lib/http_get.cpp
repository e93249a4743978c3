/*
 * Performs one size-capped GET with libcurl, limited to https addresses or http to loopback hosts.
 * is_allowed_url checks the scheme and, through host_of, the host before any handle is made. get
 * then configures the handle and streams the body into a Sink, whose write callback aborts once
 * max_bytes would be passed. The outcome becomes either a Response or the error text.
 */
#include "lib/http_get.h"

#include <mutex>

#include <curl/curl.h>

namespace quillory::http {
namespace {

struct Sink {
    std::string body;
    std::size_t max_bytes;
    bool too_big = false;
};

// Returning fewer bytes than offered makes libcurl abort the transfer with a write error. too_big
// records that the cap, not the network, caused the abort.
std::size_t write_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->body.size() + size * n > sink->max_bytes) {
        sink->too_big = true;
        return 0;
    }
    sink->body.append(data, size * n);
    return size * n;
}

std::string_view host_of(std::string_view url) {
    auto start = url.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view rest = url.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

}  // namespace

bool is_allowed_url(std::string_view url) {
    // An https address needs only a non-empty host; an http address needs a loopback host.
    if (url.rfind("https://", 0) == 0) return !host_of(url).empty();
    if (url.rfind("http://", 0) != 0) return false;
    std::string_view host = host_of(url);
    return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<Response> get(const std::string& url, std::size_t max_bytes, std::string& error) {
    if (!is_allowed_url(url)) {
        error = "refusing to fetch " + url + ": only https addresses are allowed";
        return std::nullopt;
    }
    global_init();
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = "cannot start an HTTP request";
        return std::nullopt;
    }
    Sink sink{{}, max_bytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Redirects may not leave https, except between loopback addresses.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, url.rfind("https://", 0) == 0 ? "https" : "https,http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, url.rfind("https://", 0) == 0 ? "https" : "https,http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its timeouts, which matters when several threads run
    // transfers.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // Together with the next option, aborts a transfer that stays below 1 byte per second for 60
    // seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "quillory-desktop");
    CURLcode rc = curl_easy_perform(curl);
    Response response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_easy_cleanup(curl);
    // Checked before rc so that an oversized body reports the cap rather than libcurl's write
    // error.
    if (sink.too_big) {
        error = "the answer of " + url + " is larger than " + std::to_string(max_bytes) + " bytes";
        return std::nullopt;
    }
    if (rc != CURLE_OK) {
        error = std::string(curl_easy_strerror(rc)) + " (" + url + ")";
        return std::nullopt;
    }
    response.body = std::move(sink.body);
    return response;
}

}  // namespace quillory::http
