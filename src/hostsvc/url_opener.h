// Opening addresses in the system's browser for the interface. Only addresses
// inside the opener's scope open: the service's identity-provider start pages,
// the maker's web site and the local service's identity-provider pages.
// Anything else fails with "Not allowed to open url <url>" and opens nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace quillory::hostsvc {

// Allow-list patterns, tried in order; '*' matches any run of characters,
// '/' included; letter case counts; the whole URL must match.
const std::vector<std::string>& open_url_scope();

bool url_in_scope(std::string_view url);

// Hands a URL to the system's default handler (the platform's open_uri).
using LaunchUrl = std::function<platform::Status(const std::string& url)>;

// Checks the scope, then launches. The refusal text names the URL.
platform::Status open_url(const std::string& url, const LaunchUrl& launch);

}  // namespace quillory::hostsvc
