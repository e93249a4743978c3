/*
 * Checks the deep-link parser against a table of inputs and their expected serialisations. It then
 * checks how DeepLinks handles start arguments, second starts and the get_current command, and how
 * the listener judges payloads. FakeApplication records each emitted event as a pair of name and
 * payload, which the second-start test inspects. Each show callback is a counter.
 */
#include "hostsvc/deep_link.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_application.h"

namespace quillory::hostsvc {
namespace {

using nlohmann::json;
using platform::fake::FakeApplication;

// Each accepted text serialises as a browser's URL parser serialises it; each
// refused one is refused by that parser too, or has a shape no deep link has.
TEST(ParseUrl, DeepLinkShapesParseAsBrowsersDoEverythingElseIsRefused) {
    // in is handed to parse_url as given. out is the expected serialisation, or nullopt where the
    // text must be refused.
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"quillory://auth/callback?token=a%20b", "quillory://auth/callback?token=a%20b"},
        {"QUILLORY://auth/callback?token=x", "quillory://auth/callback?token=x"},
        {"  quillory://auth/callback?token=x\n", "quillory://auth/callback?token=x"},
        {"quillory://auth/call\tback?token=a b", "quillory://auth/callback?token=a%20b"},
        {"quillory://auth/callback?token=\xC3\xA9", "quillory://auth/callback?token=%C3%A9"},
        {"quillory://auth/a/../callback?token=x", "quillory://auth/callback?token=x"},
        {"quillory://auth/../../callback", "quillory://auth/callback"},
        {"quillory://auth/%2e%2E/callback", "quillory://auth/callback"},
        {"quillory://auth/./callback/.", "quillory://auth/callback/"},
        {"quillory://auth/callback/..", "quillory://auth/"},
        {"quillory://auth:0080/x", "quillory://auth:80/x"},
        {"quillory://auth:65535/x", "quillory://auth:65535/x"},
        {"quillory://auth:/x", "quillory://auth/x"},
        {"quillory://AUTH/p q?a\"b#c d`", "quillory://AUTH/p%20q?a%22b#c%20d%60"},
        {"quillory://a%zz/p/{x}^", "quillory://a%zz/p/%7Bx%7D^"},
        {"quillory:///callback", "quillory:///callback"},
        {"quillory://auth", "quillory://auth"},
        {"quillory://auth?t=1", "quillory://auth?t=1"},
        // Refused by the URL Standard.
        {"quillory://a b/", std::nullopt},
        {"quillory://host:99999/", std::nullopt},
        {"quillory://host:65536/", std::nullopt},
        {"quillory://h:8a/", std::nullopt},
        {"quillory://:80/", std::nullopt},
        {"quillory://[::1/", std::nullopt},
        {"quillory://a^b/", std::nullopt},
        {"quillory://a|b/", std::nullopt},
        {"quillory://a<b/", std::nullopt},
        {"not a url", std::nullopt},
        {"://x", std::nullopt},
        {"1quillory://x", std::nullopt},
        {"", std::nullopt},
        {"/home/user/file", std::nullopt},
        // Valid URLs of shapes no deep link has.
        {"quillory://[::1]/", std::nullopt},
        {"quillory://user@auth/callback", std::nullopt},
        {"quillory:auth/callback", std::nullopt},
        {"quillory:/auth/callback", std::nullopt},
        {"https://quillory.app/", std::nullopt},
        {"mailto:someone", std::nullopt},
        // Not UTF-8.
        {"quillory://auth/callback?token=\xC3", std::nullopt},
    };
    // The input is streamed on failure so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(parse_url(c.in), c.out) << c.in;
}

TEST(DeepLinks, OnlyASingleLinkOfAConfiguredSchemeCounts) {
    DeepLinks links({"quillory"});
    const std::string url = "quillory://auth/callback?token=t1";
    // The first argument is the program path; only the second can be a link.
    EXPECT_EQ(links.link_in({"/opt/q/quillory", url}), url);
    // An upper-case scheme still matches, and the returned link is the lower-cased form, equal to
    // url.
    EXPECT_EQ(links.link_in({"/opt/q/quillory", "QUILLORY://auth/callback?token=t1"}), url);
    EXPECT_EQ(links.link_in({"/opt/q/quillory"}), std::nullopt);
    // Three arguments carry no link, whatever their order, so the flag-first row fails too.
    EXPECT_EQ(links.link_in({"/opt/q/quillory", url, "extra"}), std::nullopt);
    EXPECT_EQ(links.link_in({"/opt/q/quillory", "--flag", url}), std::nullopt);
    EXPECT_EQ(links.link_in({"/opt/q/quillory", "https://quillory.app/"}), std::nullopt);
    EXPECT_EQ(links.link_in({"/opt/q/quillory", "no url"}), std::nullopt);
    // Right scheme, but with a port that parse_url refuses.
    EXPECT_EQ(links.link_in({"/opt/q/quillory", "quillory://host:99999/"}), std::nullopt);
    // Path dots are resolved before the scheme check, so this returns url itself.
    EXPECT_EQ(links.link_in({"/opt/q/quillory", "quillory://auth/x/../callback?token=t1"}), url);

    EXPECT_TRUE(links.current().is_null());
    // A refused argument leaves current() null rather than recording anything.
    links.take_start_arguments({"/opt/q/quillory", "https://quillory.app/"});
    EXPECT_TRUE(links.current().is_null());
    links.take_start_arguments({"/opt/q/quillory", url});
    EXPECT_EQ(links.current(), json::array({url}));
}

TEST(DeepLinks, SecondStartEmitsTheLinkAndAlwaysShowsTheMainWindow) {
    FakeApplication app;
    DeepLinks links({"quillory"});
    int shown = 0;
    auto show = [&](platform::Application&) { ++shown; };

    // Without a link the window shows once, nothing is emitted and current stays null.
    links.on_second_start(app, {"/opt/q/quillory"}, show);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(app.emitted.empty());
    EXPECT_TRUE(links.current().is_null());

    // Shell metacharacters travel as data: the host passes the text on unchanged.
    const std::string url = "quillory://auth/callback?token=$(touch%20/tmp/x);rm";
    // "$", "(", ")", ";" and "%" are in no encode set, so the stored and emitted text equals the
    // input byte for byte.
    links.on_second_start(app, {"/opt/q/quillory", url}, show);
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].first, "deep-link://new-url");
    EXPECT_EQ(app.emitted[0].second, json::array({url}));
    EXPECT_EQ(links.current(), json::array({url}));
    EXPECT_EQ(shown, 3);  // once by the event's listener, once for the start itself

    // A special scheme is refused: no new event, and the stored link stays. The window is still
    // shown, but that count is not checked here.
    links.on_second_start(app, {"/opt/q/quillory", "https://example.com/"}, show);
    EXPECT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(links.current(), json::array({url}));  // unchanged
}

TEST(DeepLinks, ListenerShowsOnlyForAnArrayOfUrls) {
    FakeApplication app;
    // A bare JSON string, a number item, a non-URL item, trailing text and non-JSON all fail.
    // Whitespace around an array is accepted by the JSON parser.
    struct Case {
        const char* payload;
        bool shows;
    } cases[] = {
        {"[]", true},
        {" [ \"quillory://auth/callback?token=x\" ]\n", true},
        {"\"quillory://x\"", false},
        {"[1]", false},
        {"[\"no url\"]", false},
        {"[\"quillory://x\"] trailing", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        // A fresh counter per case, so each payload is judged on its own show count.
        int shown = 0;
        handle_open_url(app, c.payload, [&](platform::Application&) { ++shown; });
        EXPECT_EQ(shown, c.shows ? 1 : 0) << c.payload;
    }
}

TEST(DeepLinks, GetCurrentCommandAnswersTheList) {
    DeepLinks links({"quillory"});
    std::vector<platform::CommandResult> replies;
    // Each call builds a fresh CommandCall whose reply appends the result to replies.
    auto call = [&] {
        platform::CommandCall c;
        c.reply = platform::Reply([&](platform::CommandResult r) { replies.push_back(r); });
        return c;
    };
    // Before any link, the reply carries null.
    links.get_current(call());
    links.take_start_arguments({"q", "quillory://auth/callback?token=t"});
    links.get_current(call());
    ASSERT_EQ(replies.size(), 2u);
    // The first reply must both succeed and hold null; the second holds the one-element array.
    EXPECT_TRUE(replies[0].ok() && replies[0]->value.is_null());
    EXPECT_EQ(replies[1]->value, json::array({"quillory://auth/callback?token=t"}));
}

}  // namespace
}  // namespace quillory::hostsvc
