// Deep links of the `quillory` scheme. A link reaches the program as the only
// argument of its start: at a first start it becomes the current link, which
// the interface reads with "plugin:deep-link|get_current"; a second start
// forwards it (see single_instance.h), and the running process makes it the
// current link, emits "deep-link://new-url" with the array of URLs and shows
// its main window.
//
// A deep link is data: the host never looks inside it, runs or opens
// anything it names, or acts on it beyond showing the main window.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/application.h"

namespace quillory::hostsvc {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// Parses an absolute URL of the one shape a deep link has, "scheme://host",
// an optional port, then path, query and fragment, following the WHATWG URL
// Standard for schemes without special rules: surrounding spaces and controls
// dropped, tabs and line breaks removed, the scheme lower-cased, "." and ".."
// path segments resolved, and what the standard encodes percent-encoded. None
// for every text the standard refuses (a host holding a space or a bracket, a
// port above 65535 or holding anything but digits, a port without a host,
// text that is not UTF-8) and for every other shape, which no deep link has:
// a special scheme (http, https, file, ...), no "//" after the scheme,
// credentials before the host, a bracketed (IPv6) host.
std::optional<std::string> parse_url(std::string_view text);

// The scheme of a parsed URL ("quillory").
std::string_view url_scheme(std::string_view url);

using ShowMainWindow = std::function<void(platform::Application&)>;

class DeepLinks {
public:
    explicit DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

    const std::vector<std::string>& schemes() const { return schemes_; }

    // The link carried by a start: exactly one argument after the program
    // path, an absolute URL of a configured scheme.
    std::optional<std::string> link_in(const std::vector<std::string>& args) const;

    // A first start: its link, if any, becomes the current one.
    void take_start_arguments(const std::vector<std::string>& args);

    // A forwarded second start, on the main thread: a link becomes current
    // and is emitted; the main window is shown in every case.
    void on_second_start(platform::Application& app, const std::vector<std::string>& args, const ShowMainWindow& show);

    // The current links as a JSON array, or null when no link arrived yet.
    nlohmann::json current() const;

    // The body of "plugin:deep-link|get_current": answers current().
    void get_current(platform::CommandCall call) const;

private:
    std::vector<std::string> schemes_;
    mutable std::mutex mutex_;
    std::vector<std::string> current_;
};

// The host's own listener of the deep-link event: when the payload reads as a
// JSON array of URLs (the empty one included) it shows the main window and
// does nothing else with them; any other payload is ignored.
void handle_open_url(platform::Application& app, std::string_view payload, const ShowMainWindow& show);

}  // namespace quillory::hostsvc
