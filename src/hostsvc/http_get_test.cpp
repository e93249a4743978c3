/*
 * Tests the URL gate against hosts as libcurl parses them. It then tests get's redirect handling
 * against a local HTTP server that answers fixed routes and records each request.
 */
#include "hostsvc/http_get.h"

#include <gtest/gtest.h>

#include "../../tests/hostsvc/loopback_http.h"

namespace quillory::hostsvc::http {
namespace {

TEST(HttpGet, PlainHttpOnlyToThisMachinesParsedHost) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://updates.example.com/desktop/updates/linux", true},
        {"http://127.0.0.1:3010/desktop/updates/linux", true},
        {"http://127.4.5.6/", true},
        {"http://localhost:3010/", true},
        {"http://LOCALHOST/", true},
        {"http://[::1]:3010/", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://0x7f.1/", true},  // the same address as 127.0.0.1, which is where it goes
        {"http://evil.example@127.0.0.1/", true},
        {"http://updates.example.com/", false},
        {"http://127.evil.example/", false},
        {"http://127.0.0.1.evil.example/", false},
        {"http://localhost.evil/", false},
        {"http://localhost./", false},
        {"http://127.0.0.1@evil.example/", false},
        {"http://127.0.0.1:80@evil.example/", false},
        {"http://127.0.0.1%2f@evil.example/", false},
        {"http://127.0.0.1\\@evil.example/", false},
        {"http://[::2]/", false},
        {"http://128.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"127.0.0.1/no-scheme", false},
        {"https://", false},
    };
    // Each URL is printed when its expectation fails.
    for (const Case& c : cases) EXPECT_EQ(is_allowed_url(c.url), c.allowed) << c.url;
}

TEST(HttpGet, EveryRedirectIsCheckedLikeTheFirstAddress) {
    testing::LoopbackHttp server;
    const std::string port = std::to_string(server.port());
    server.route("/manifest", {200, "the manifest"});
    server.route("/moved", {302, "", "text/plain", "http://localhost:" + port + "/manifest"});
    server.route("/relative", {301, "", "text/plain", "/moved"});
    server.route("/away", {302, "", "text/plain", "http://127.0.0.1.evil.example:" + port + "/manifest"});
    server.route("/userinfo", {307, "", "text/plain", "http://127.0.0.1@updates.example.com/manifest"});
    server.route("/loop", {302, "", "text/plain", "/loop"});

    // /relative leads to /moved through a relative Location, then to /manifest on localhost. Both
    // redirects are resolved and checked before the 200.
    auto answer = get(server.origin() + "/relative", 1024);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "the manifest");

    for (const char* path : {"/away", "/userinfo"}) {
        const std::size_t before = server.requests().size();
        auto refused = get(server.origin() + path, 1024);
        ASSERT_FALSE(refused) << path;
        EXPECT_NE(refused.error().find("refusing the redirect"), std::string::npos) << refused.error();
        // Exactly one request, the redirecting route itself, reaches the server.
        EXPECT_EQ(server.requests().size(), before + 1) << path;  // nothing fetched after the refusal
    }

    // /loop redirects to itself until the redirect limit fails the fetch.
    auto looped = get(server.origin() + "/loop", 1024);
    ASSERT_FALSE(looped);
    EXPECT_NE(looped.error().find("too many redirects"), std::string::npos) << looped.error();
}

}  // namespace
}  // namespace quillory::hostsvc::http
