/*
 * Performs a bounded HTTP GET with libcurl, following redirects by hand. allowed parses a URL once
 * with curl's URL API and accepts it for https, or for plain http when is_loopback_host accepts
 * the parsed host. get hands that same parsed object to each easy handle and collects the body
 * through write_body into a Sink capped at max_bytes. On a 3xx with a Location, it re-runs allowed
 * on the target before the next request. get calls global_init itself before its first handle.
 */
#include "hostsvc/http_get.h"

#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace quillory::hostsvc::http {
namespace {

// Redirects followed at most; the sixth redirect response ends the fetch.
constexpr int kMaxRedirects = 5;

struct Sink {
    std::string body;
    std::size_t max_bytes;
    // Set when a chunk would push the body past max_bytes, so get reports the size rather than
    // curl's write error.
    bool too_big = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    // A body of exactly max_bytes is accepted. With 1000 bytes held and a cap of 1024, a 100-byte
    // chunk (1100 bytes) is refused. Returning a count other than size * n makes libcurl abort the
    // transfer.
    if (sink->body.size() + size * n > sink->max_bytes) {
        sink->too_big = true;
        return 0;
    }
    sink->body.append(data, size * n);
    return size * n;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

std::string part_of(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    // A failed lookup or an absent part gives an empty string, which allowed reads as having no
    // host.
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return {};
    std::string copy(text);
    curl_free(text);
    return copy;
}

// A host as curl's parser writes it: every IPv4 form ("0x7f.1",
// "2130706433") as four decimal numbers, IPv6 in brackets and shortened.
bool is_loopback_host(std::string_view host) {
    // Only a nine-character host can be "localhost", compared without case, so "localhost." and
    // "localhost.evil" fail here.
    if (host.size() == 9) {
        std::string lower(host);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "localhost") return true;
    }
    if (host == "[::1]") return true;
    std::array<unsigned, 4> parts{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (at >= host.size() || host[at] != '.') return false;
            ++at;
        }
        std::size_t digits = 0;
        // At most three digits per part; a fourth digit where a "." is due ends the match.
        while (at < host.size() && host[at] >= '0' && host[at] <= '9' && digits < 3) {
            parts[i] = parts[i] * 10 + static_cast<unsigned>(host[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || parts[i] > 255) return false;
    }
    // Anything after the fourth part, as in "127.0.0.1.evil.example", is refused; so is any first
    // part other than 127.
    return at == host.size() && parts[0] == 127;
}

// The URL as the fetch will see it, when it may be fetched: https to any
// host, plain http to this machine only. The check and the fetch share one
// parse, so they cannot disagree about the host.
ParsedUrl allowed(std::string_view url, bool https_only) {
    ParsedUrl parsed(curl_url());
    // With flags 0, libcurl refuses a URL without a scheme rather than supplying one.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return nullptr;
    const std::string scheme = part_of(parsed.get(), CURLUPART_SCHEME);
    const std::string host = part_of(parsed.get(), CURLUPART_HOST);
    if (host.empty()) return nullptr;
    if (scheme == "https") return parsed;
    // When https_only is set, a loopback http target is refused too.
    if (scheme == "http" && !https_only && is_loopback_host(host)) return parsed;
    return nullptr;
}

}  // namespace

bool is_allowed_url(std::string_view url) { return allowed(url, false) != nullptr; }

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

platform::Result<Response> get(const std::string& url, std::size_t max_bytes) {
    using Failed = platform::Result<Response>;
    ParsedUrl parsed = allowed(url, false);
    if (!parsed) return Failed::failure("refusing to fetch " + url + ": only https addresses are allowed");
    // Once on https, a redirect may not leave it.
    const bool https_only = part_of(parsed.get(), CURLUPART_SCHEME) == "https";
    global_init();
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        CURL* curl = curl_easy_init();
        if (!curl) return Failed::failure("cannot start an HTTP request");
        Sink sink{{}, max_bytes};
        // The handle reads its URL from parsed, so parsed stays alive until curl_easy_cleanup
        // below; it is replaced only after that.
        curl_easy_setopt(curl, CURLOPT_CURLU, parsed.get());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
        // Redirects are followed here, one by one, each target checked as
        // the first address was.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // No signals are used for timeouts. The connection gets 15 seconds, and a transfer that
        // stays below 1 byte per second for 60 seconds is aborted.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "quillory-desktop");
        CURLcode rc = curl_easy_perform(curl);
        Response response;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        // Location counts only after a successful transfer. libcurl reports it resolved against
        // the current URL, so a relative "/moved" becomes an absolute target.
        const std::string next = rc == CURLE_OK && location ? location : "";
        curl_easy_cleanup(curl);
        // Checked before rc, since the write callback's refusal surfaces as a curl error.
        if (sink.too_big)
            return Failed::failure("the answer of " + current + " is larger than " + std::to_string(max_bytes) +
                                   " bytes");
        if (rc != CURLE_OK) return Failed::failure(std::string(curl_easy_strerror(rc)) + " (" + current + ")");
        // Any status outside 300–399, or a 3xx without Location, ends the loop with the body. So
        // 404 and 500 come back as responses, not failures.
        if (response.status < 300 || response.status >= 400 || next.empty()) {
            response.body = std::move(sink.body);
            return response;
        }
        // redirects counts the redirect responses already followed; at 5 the next one fails.
        if (redirects == kMaxRedirects) return Failed::failure("too many redirects (" + url + ")");
        // The target is checked before any request is made to it, under the same scheme rule.
        parsed = allowed(next, https_only);
        if (!parsed)
            return Failed::failure("refusing the redirect of " + current + " to " + next +
                                   ": only https addresses are allowed");
        current = next;
    }
}

}  // namespace quillory::hostsvc::http
