// The web view's content security policy, sent as the Content-Security-Policy
// header of every HTML page that the embedded-asset server delivers.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillory::config {

// Directive name -> sources in order. The directives themselves have no order.
using ContentSecurityPolicy = std::map<std::string, std::vector<std::string>>;

// Origins the interface reaches; the same in both policies.
inline constexpr const char* kServiceHttps = "https://api.quillory.app";
inline constexpr const char* kServiceWss = "wss://api.quillory.app";
inline constexpr const char* kCrashIngest = "https://*.ingest.sentry.io";
inline constexpr const char* kAnalyticsIngest = "https://eu.i.posthog.com";
inline constexpr const char* kAnalyticsAssets = "https://eu-assets.i.posthog.com";
inline constexpr const char* kBridgeOrigin = "http://ipc.localhost";
inline constexpr const char* kLocalFileOrigin = "http://asset.localhost";

const ContentSecurityPolicy& release_policy();
const ContentSecurityPolicy& dev_policy();

// The header value for one page: the policy with the page's script hashes
// appended to script-src, rendered as "name src src; name src".
std::string policy_header(const ContentSecurityPolicy& policy, const std::vector<std::string>& script_hashes);

}  // namespace quillory::config
