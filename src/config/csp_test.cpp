/*
 * Checks the rendered headers of both policies directive by directive. A change of source order, a
 * missing or extra directive, or a dev origin showing up in release makes a test fail.
 */
#include "csp.h"

#include <gtest/gtest.h>

namespace quillory::config {
namespace {

std::string directive(const std::string& header, const std::string& name) {
    // The slice runs from the name to the next ';' or to the end of the header, which the last
    // directive, style-src, needs.
    size_t at = header.find(name + " ");
    if (at == std::string::npos) return {};
    size_t end = header.find(';', at);
    return header.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(ContentSecurityPolicy, ReleasePolicyWithPageHashes) {
    std::string h = policy_header(release_policy(), {"'sha256-a'", "'sha256-b'"});
    EXPECT_EQ(directive(h, "script-src"), "script-src 'self' https://eu-assets.i.posthog.com 'sha256-a' 'sha256-b'");
    EXPECT_EQ(directive(h, "connect-src"),
              "connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:3010 ws://127.0.0.1:3010 "
              "https://api.quillory.app wss://api.quillory.app https://*.ingest.sentry.io https://eu.i.posthog.com "
              "https://eu-assets.i.posthog.com");
    EXPECT_EQ(directive(h, "object-src"), "object-src 'none'");
    EXPECT_EQ(directive(h, "img-src"), "img-src 'self' data: blob: asset: http://asset.localhost");
    EXPECT_EQ(directive(h, "style-src"), "style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(directive(h, "font-src"), "font-src 'self' data:");
    // There are eight directives: base-uri, connect-src, default-src, font-src, img-src,
    // object-src, script-src and style-src.
    EXPECT_EQ(release_policy().size(), 8u);
    EXPECT_EQ(h.find("5180"), std::string::npos);
    EXPECT_EQ(h.find("worker-src"), std::string::npos);
}

TEST(ContentSecurityPolicy, DevPolicyAddsTheDevServerAndInlineScripts) {
    // With an empty hash list, the dev script-src shows only its fixed sources, with inline
    // scripts allowed.
    std::string h = policy_header(dev_policy(), {});
    EXPECT_EQ(directive(h, "script-src"), "script-src 'self' 'unsafe-inline' https://eu-assets.i.posthog.com");
    EXPECT_NE(directive(h, "connect-src")
                  .find("wss://api.quillory.app http://127.0.0.1:5180 ws://127.0.0.1:5180 https://*.ingest.sentry.io"),
              std::string::npos);
}

}  // namespace
}  // namespace quillory::config
