/*
 * Decides whether an address may be opened by trying it against a fixed list of glob patterns, and
 * only then hands it to the launcher the caller supplies; a refused address never reaches the
 * launcher.
 */
#include "hostsvc/url_opener.h"

#include "config/csp.h"
#include "config/grants.h"

namespace quillory::hostsvc {

const std::vector<std::string>& open_url_scope() {
    // Built on the first call only; every later call returns the same list.
    static const std::vector<std::string> scope = {
        std::string(config::kServiceHttps) + "/auth/oauth/*",
        "https://quillory.app/*",
        "http://127.0.0.1:3010/auth/oauth/*",
    };
    return scope;
}

bool url_in_scope(std::string_view url) {
    for (const std::string& pattern : open_url_scope())
        if (config::label_matches(pattern, url)) return true;  // the same shell-style glob
    return false;
}

platform::Status open_url(const std::string& url, const LaunchUrl& launch) {
    // The scope check comes first, so launch runs only for URLs that matched a pattern.
    if (!url_in_scope(url)) return platform::Status::failure("Not allowed to open url " + url);
    return launch(url);
}

}  // namespace quillory::hostsvc
