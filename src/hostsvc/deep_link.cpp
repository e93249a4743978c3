/*
 * Normalises deep-link URLs and keeps the current link for the host. parse_url trims and strips
 * the text, reads a lower-cased scheme and an opaque host with an optional port, then hands the
 * path to parse_path. Path, query and fragment are percent-encoded through append_encoded, each
 * with its own encode set. DeepLinks::link_in runs that parser on a start's single argument and
 * keeps only configured schemes. Both start paths store the result under mutex_, which current()
 * and get_current read. on_second_start also emits the event and calls handle_open_url, which
 * re-parses every URL in the payload before showing the window.
 */
#include "hostsvc/deep_link.h"

#include "platform/utf8.h"

#include <algorithm>
#include <cstdint>

namespace quillory::hostsvc {

using nlohmann::json;

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The percent-encode sets of the URL Standard, beyond the C0 controls and
// everything above U+007E that each of them holds.
enum class EncodeSet { c0_control, fragment, query, path };

bool must_encode(unsigned char c, EncodeSet set) {
    // Bytes below 0x20 and above 0x7E are encoded by every set, so each byte of a UTF-8 character
    // is encoded on its own. '%' is in no set, so an existing escape such as "%20" passes through
    // unchanged.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::c0_control: return false;
        case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::path:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
                   c == '}';
    }
    // Reached only for a value outside the four enumerators.
    return true;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!must_encode(c, set)) {
            out.push_back(ch);
            continue;
        }
        out.push_back('%');
        // High nibble first, then low: 0xC3 gives "%C3" and a space (0x20) gives "%20".
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
}

bool is_special_scheme(std::string_view scheme) {
    for (std::string_view special : {"ftp", "file", "http", "https", "ws", "wss"})
        if (scheme == special) return true;
    return false;
}

bool is_forbidden_host_code_point(char c) {
    // The explicit length 17 keeps the leading NUL in the set. Built from the bare literal, the
    // view would end at that NUL and hold nothing.
    return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
           equals_ignoring_case(segment, "%2e%2e");
}

// The path of a URL with a host, from its leading "/": segments
// percent-encoded, "." dropped and ".." taking the segment before it away.
std::string parse_path(std::string_view input) {
    std::vector<std::string> segments;
    // Starts past the leading "/", which the caller guarantees.
    std::size_t at = 1;
    for (;;) {
        const std::size_t slash = input.find('/', at);
        const std::string_view raw = input.substr(at, slash == std::string_view::npos ? input.npos : slash - at);
        const bool last = slash == std::string_view::npos;
        if (is_double_dot(raw)) {
            // A ".." with nothing before it is simply dropped, so "/../../callback" becomes
            // "/callback".
            if (!segments.empty()) segments.pop_back();
            // A final "." or ".." leaves an empty last segment, so the path ends in "/":
            // "/callback/.." gives "/", and "/./callback/." gives "/callback/".
            if (last) segments.emplace_back();
        } else if (is_single_dot(raw)) {
            if (last) segments.emplace_back();
        } else {
            std::string segment;
            append_encoded(segment, raw, EncodeSet::path);
            segments.push_back(std::move(segment));
        }
        if (last) break;
        at = slash + 1;
    }
    std::string out;
    // Each kept segment gets its slash back. An input of just "/" yields one empty segment and so
    // "/".
    for (const std::string& segment : segments) out += "/" + segment;
    return out;
}

}  // namespace

std::optional<std::string> parse_url(std::string_view text) {
    // Bytes up to 0x20 are trimmed from both ends. The cast keeps UTF-8 bytes above 0x7F, negative
    // as plain char, from counting as controls.
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string input;
    // Tabs and line breaks are removed anywhere inside, so "call\tback" reads as "callback".
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    // Checked after the removals, so the remaining text must be valid UTF-8 as a whole; a lone
    // 0xC3 byte refuses the URL.
    if (!platform::is_utf8(input)) return std::nullopt;

    // Scheme: a letter, then letters, digits, "+", "-" or ".", up to the colon.
    if (input.empty() || !is_alpha(input[0])) return std::nullopt;
    std::size_t colon = 0;
    while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
                                    input[colon] == '-' || input[colon] == '.'))
        ++colon;
    // No colon, or another character before it, means there is no scheme: "not a url" and
    // "/home/user/file" stop here.
    if (colon == input.size() || input[colon] != ':') return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i)
        scheme.push_back(static_cast<char>(input[i] >= 'A' && input[i] <= 'Z' ? input[i] + 32 : input[i]));
    if (is_special_scheme(scheme)) return std::nullopt;
    std::string_view rest = std::string_view(input).substr(colon + 1);
    // Both "quillory:auth" and "quillory:/auth" stop here.
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);

    // Authority: an opaque host, then ":" and an optional port of digits.
    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    const std::size_t port_colon = authority.find(':');
    // The host ends at the first colon, so "[::1]" yields the host "[", which the
    // forbidden-character check refuses.
    const std::string_view host = authority.substr(0, port_colon);
    for (char c : host)
        if (is_forbidden_host_code_point(c)) return std::nullopt;
    std::string port;
    if (port_colon != std::string_view::npos) {
        // ":80" has a port but no host.
        if (host.empty()) return std::nullopt;
        std::uint32_t value = 0;
        for (char c : authority.substr(port_colon + 1)) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after each digit, so the value is at most 65535 before the next multiply and
            // cannot overflow. For "99999", the fifth digit gives 99999 and fails.
            if (value > 65535) return std::nullopt;
        }
        // The number is written back without leading zeros, so "0080" gives ":80". An empty port,
        // as in "auth:/x", adds nothing.
        if (port_colon + 1 < authority.size()) port = ":" + std::to_string(value);
    }

    std::string out = scheme + "://";
    // The host keeps its case and any "%" text; only controls and non-ASCII bytes are encoded.
    append_encoded(out, host, EncodeSet::c0_control);
    out += port;
    const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
    if (path_end > 0) out += parse_path(rest.substr(0, path_end));
    rest.remove_prefix(path_end);
    if (!rest.empty() && rest.front() == '?') {
        const std::size_t query_end = std::min(rest.find('#'), rest.size());
        out.push_back('?');
        append_encoded(out, rest.substr(1, query_end - 1), EncodeSet::query);
        rest.remove_prefix(query_end);
    }
    // Whatever is left now starts with "#", because the path stopped at "?" or "#" and the query
    // at "#".
    if (!rest.empty()) {  // "#" and the fragment
        out.push_back('#');
        append_encoded(out, rest.substr(1), EncodeSet::fragment);
    }
    return out;
}

// Returns the text before the first colon, which for parse_url's output is the lower-cased scheme;
// with no colon it is the whole text.
std::string_view url_scheme(std::string_view url) { return url.substr(0, url.find(':')); }

std::optional<std::string> DeepLinks::link_in(const std::vector<std::string>& args) const {
    // args[0] is the program path. Any other count, as with a flag before the URL, carries no
    // link.
    if (args.size() != 2) return std::nullopt;
    std::optional<std::string> url = parse_url(args[1]);
    if (!url) return std::nullopt;
    // Exact comparison against the lower-cased parsed scheme, so a configured scheme only matches
    // in lower case. The normalised URL is returned, not the argument as given.
    for (const std::string& scheme : schemes_)
        if (url_scheme(*url) == scheme) return url;
    return std::nullopt;
}

void DeepLinks::take_start_arguments(const std::vector<std::string>& args) {
    if (auto url = link_in(args)) {
        std::lock_guard lock(mutex_);
        // Replaces the whole list with this one link; a start without a link keeps the earlier
        // value.
        current_ = {*url};
    }
}

void DeepLinks::on_second_start(platform::Application& app, const std::vector<std::string>& args,
                                const ShowMainWindow& show) {
    if (auto url = link_in(args)) {
        std::lock_guard lock(mutex_);
        current_ = {*url};
        // The event and the listener get the same one-element array.
        const json payload = json::array({*url});
        app.emit(std::string(kDeepLinkEvent), payload);
        handle_open_url(app, payload.dump(), show);  // the host's own listener hears the event too
    }
    // With a link the window is shown twice, once through the listener and once here.
    show(app);
}

json DeepLinks::current() const {
    std::lock_guard lock(mutex_);
    // An empty list reads as JSON null, not as an empty array.
    if (current_.empty()) return nullptr;
    return current_;
}

void DeepLinks::get_current(platform::CommandCall call) const {
    call.reply(platform::CommandResult::success(current()));
}

void handle_open_url(platform::Application& app, std::string_view payload, const ShowMainWindow& show) {
    // With exceptions off, malformed JSON or trailing text yields a discarded value instead of
    // throwing.
    json list = json::parse(payload, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return;
    for (const json& item : list)
        if (!item.is_string() || !parse_url(item.get<std::string>())) return;
    show(app);
}

}  // namespace quillory::hostsvc
