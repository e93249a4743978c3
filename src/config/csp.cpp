/*
 * Builds the release and dev content security policies once each, on first use. It renders a
 * policy, together with one page's script hashes, into a header value. Because the policy is a
 * std::map, directives come out in alphabetical order, from base-uri to style-src.
 */
#include "csp.h"

namespace quillory::config {
namespace {

ContentSecurityPolicy make(bool dev) {
    std::vector<std::string> connect = {
        "'self'", "ipc:", kBridgeOrigin, "http://127.0.0.1:3010", "ws://127.0.0.1:3010", kServiceHttps, kServiceWss};
    if (dev) {
        // The dev server's origins go after the service origins and before the crash and analytics
        // ones, an order the dev test checks.
        connect.push_back("http://127.0.0.1:5180");
        connect.push_back("ws://127.0.0.1:5180");
    }
    connect.insert(connect.end(), {kCrashIngest, kAnalyticsIngest, kAnalyticsAssets});
    ContentSecurityPolicy p;
    p["base-uri"] = {"'self'"};
    p["connect-src"] = connect;
    p["default-src"] = {"'self'"};
    p["font-src"] = {"'self'", "data:"};
    p["img-src"] = {"'self'", "data:", "blob:", "asset:", kLocalFileOrigin};
    p["object-src"] = {"'none'"};
    p["script-src"] = dev ? std::vector<std::string>{"'self'", "'unsafe-inline'", kAnalyticsAssets}
                          : std::vector<std::string>{"'self'", kAnalyticsAssets};
    p["style-src"] = {"'self'", "'unsafe-inline'"};
    return p;
}

}  // namespace

const ContentSecurityPolicy& release_policy() {
    static const ContentSecurityPolicy p = make(false);
    return p;
}

const ContentSecurityPolicy& dev_policy() {
    static const ContentSecurityPolicy p = make(true);
    return p;
}

std::string policy_header(const ContentSecurityPolicy& policy, const std::vector<std::string>& script_hashes) {
    std::string header;
    for (const auto& [name, sources] : policy) {
        if (!header.empty()) header += "; ";
        header += name;
        for (const auto& s : sources) header += " " + s;
        // Hashes follow the fixed sources, as in "script-src 'self' <analytics origin> 'sha256-a'
        // 'sha256-b'". Every other directive ignores them.
        if (name == "script-src")
            for (const auto& h : script_hashes) header += " " + h;
    }
    return header;
}

}  // namespace quillory::config
