/*
 * Turns a launch argument into a normalized URL and keeps it as the current deep link when its
 * scheme is one of the configured ones. parse_url trims the text, checks and lowercases the
 * scheme, and percent-encodes unsafe bytes. link_in applies parse_url to the second argument and
 * filters the result by scheme. The first start only stores the link; a later start also emits it
 * to every window, runs the host's own handler and shows the main window, with current_ guarded by
 * mutex_ for the command that reads it.
 */
#include "lib/deep_link.h"

namespace quillory::host {

using nlohmann::json;

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Example: " MyApp:a b\n" is trimmed to "MyApp:a b" and becomes "myapp:a%20b". Text without a
// letter-led scheme that ends in ':' gives nothing.
std::optional<std::string> parse_url(std::string_view text) {
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string input;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

    if (input.empty() || !is_alpha(input[0])) return std::nullopt;
    std::size_t colon = 0;
    // colon stops at the first byte that cannot be part of a scheme, and that byte must be ':'.
    // The letter check above guarantees at least one scheme byte before it.
    while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
                                    input[colon] == '-' || input[colon] == '.'))
        ++colon;
    if (colon == input.size() || input[colon] != ':') return std::nullopt;

    std::string out;
    for (std::size_t i = 0; i < colon; ++i)
        out.push_back(static_cast<char>(input[i] >= 'A' && input[i] <= 'Z' ? input[i] + 32 : input[i]));
    out.push_back(':');
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = colon + 1; i < input.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(input[i]);
        // A space (0x20) becomes %20: its high nibble 2 and low nibble 0 are looked up in kHex.
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Without a ':' this yields the whole string, since find gives npos.
std::string_view url_scheme(std::string_view url) { return url.substr(0, url.find(':')); }

std::optional<std::string> DeepLinks::link_in(const std::vector<std::string>& args) const {
    // Only exactly one argument after the first can be a link; any other count is not one.
    if (args.size() != 2) return std::nullopt;
    std::optional<std::string> url = parse_url(args[1]);
    if (!url) return std::nullopt;
    for (const std::string& scheme : schemes_)
        if (url_scheme(*url) == scheme) return url;
    return std::nullopt;
}

void DeepLinks::take_start_arguments(const std::vector<std::string>& args) {
    if (auto url = link_in(args)) {
        std::lock_guard lock(mutex_);
        current_ = {*url};
    }
}

void DeepLinks::on_second_start(platform::Application& app, const std::vector<std::string>& args,
                                const ShowMainWindow& show) {
    if (auto url = link_in(args)) {
        std::lock_guard lock(mutex_);
        current_ = {*url};
        const json payload = json::array({*url});
        app.emit(std::string(kDeepLinkEvent), payload);
        handle_open_url(app, payload.dump(), show);  // the host's own listener hears the event too
    }
    show(app);
}

json DeepLinks::current() const {
    std::lock_guard lock(mutex_);
    // With no link yet the reply is JSON null rather than an empty array.
    if (current_.empty()) return nullptr;
    return current_;
}

platform::PluginCommand DeepLinks::get_current_command() {
    // The reply reads current() when the call arrives, so this object must outlive the returned
    // command.
    return [this](platform::CommandCall call) { call.reply(platform::CommandResult::success(current())); };
}

void handle_open_url(platform::Application& app, std::string_view payload, const ShowMainWindow& show) {
    json list = json::parse(payload, nullptr, false);
    // A payload that is malformed JSON or not an array is ignored without showing the window. So
    // is a list with any item that is not a string parse_url accepts.
    if (list.is_discarded() || !list.is_array()) return;
    for (const json& item : list)
        if (!item.is_string() || !parse_url(item.get<std::string>())) return;
    show(app);
}

}  // namespace quillory::host
