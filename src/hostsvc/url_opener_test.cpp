/*
 * Tests the opener's scope case by case, then checks that a refused address gives the error naming
 * it while a fake launcher records exactly which addresses were opened.
 */
#include "hostsvc/url_opener.h"

#include <gtest/gtest.h>

namespace quillory::hostsvc {
namespace {

// Near misses are refused: http instead of https, a longer host that begins with the allowed one,
// upper-case letters, and the service path without its trailing slash.
TEST(UrlOpener, ScopeAllowsSignInPagesAndTheWebSiteOnly) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.quillory.app/auth/oauth/google/start?client=desktop", true},
        {"https://api.quillory.app/", false},
        {"https://api.quillory.app/auth/oauth", false},
        {"https://quillory.app/privacy", true},
        {"https://quillory.app/", true},
        {"http://quillory.app/privacy", false},
        {"https://quillory.app.evil.example/", false},
        {"https://QUILLORY.app/", false},
        {"http://127.0.0.1:3010/auth/oauth/apple/start?client=desktop", true},
        {"http://127.0.0.1:3010/devices", false},
        {"mailto:help@quillory.app", false},
        {"file:///etc/passwd", false},
        {"quillory://auth/callback?token=x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(url_in_scope(c.url), c.allowed) << c.url;
}

TEST(UrlOpener, RefusalNamesTheUrlAndOpensNothing) {
    std::vector<std::string> launched;
    // Records each URL it receives instead of opening anything, so the test can tell whether
    // open_url reached the launcher.
    auto launch = [&](const std::string& url) {
        launched.push_back(url);
        return platform::Status::success();
    };
    platform::Status refused = open_url("https://example.com/", launch);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Not allowed to open url https://example.com/");
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(open_url("https://quillory.app/terms", launch));
    EXPECT_EQ(launched, (std::vector<std::string>{"https://quillory.app/terms"}));
}

}  // namespace
}  // namespace quillory::hostsvc
