/*
 * Turns a request's JSON text into a value and builds the texts of argument errors. Both readers
 * scan for "-0" first and only then pass the text through rewrite_negative_zero, so a lone -0
 * token reaches the JSON reader as -0.0 and stays a double. describe_json names a value's kind and
 * content for invalid_type. The other helpers join a command name, key and detail into fixed
 * messages.
 */
#include "args.h"

#include <charconv>
#include <cstdio>

namespace quillory::db {
namespace {

using json = nlohmann::json;

// Characters that may follow "-0" inside one number token; any of them means the token is not a
// lone -0, as in -0.5, -0e1 or -01.
bool number_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// The JSON reader would keep -0 as the integer 0; it has to stay a negative
// zero double. Rewriting the token as -0.0 outside strings does that.
std::string rewrite_negative_zero(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    // Tracks string literals, so a "-0" inside text such as "a-0" is copied unchanged.
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out += c;
        if (in_string) {
            // An escaped character is copied with its backslash and skipped, so \" does not end
            // the string.
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0' &&
                   (i + 2 == text.size() || !number_char(text[i + 2]))) {
            // The '-' is already copied. Appending "0.0" and skipping the source '0' turns [-0]
            // into [-0.0]; -05 is left alone because '5' is a number character.
            out += "0.0";
            ++i;
        }
    }
    return out;
}

}  // namespace

json parse_request_json(std::string_view text) {
    // The find only spares a copy of text with no "-0"; the rewrite decides which tokens change.
    if (text.find("-0") != std::string_view::npos) {
        const std::string rewritten = rewrite_negative_zero(text);
        // A null callback and allow_exceptions false make bad text give a discarded value instead
        // of throwing.
        return json::parse(rewritten, nullptr, false);
    }
    return json::parse(text, nullptr, false);
}

bool read_request_json(std::string_view text, json& out, std::string& reason) {
    try {
        // Exceptions are on here so the reader's message can fill reason; parse throws before the
        // assignment, so out keeps its old value on failure.
        out = text.find("-0") != std::string_view::npos ? json::parse(rewrite_negative_zero(text)) : json::parse(text);
        return true;
    } catch (const json::exception& e) {
        reason = e.what();
        return false;
    }
}

std::string describe_json(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: {
            char buffer[64];
            // to_chars without a format gives the shortest text that reads back to the same
            // double, for example 1.5 becomes "1.5".
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>()).ptr;
            return "floating point `" + std::string(buffer, end) + "`";
        }
        case json::value_t::string: {
            std::string out = "string \"";
            for (const char c : value.get_ref<const std::string&>()) {
                switch (c) {
                    case '"': out += "\\\""; break;
                    case '\\': out += "\\\\"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    case '\t': out += "\\t"; break;
                    default:
                        if (static_cast<unsigned char>(c) < 0x20) {
                            char escaped[16];
                            std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
                            out += escaped;
                        } else {
                            out += c;
                        }
                }
            }
            return out + "\"";
        }
        case json::value_t::array: return "sequence";
        case json::value_t::binary: return "byte array";
        // Objects, and any kind not listed above, are all described as "map".
        default: return "map";
    }
}

std::string invalid_type(const json& value, std::string_view expected) {
    // For example, the integer 3 given where text is wanted reads "invalid type: integer `3`,
    // expected " followed by the expected text.
    return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_state_text(std::string_view command) {
    return "state not managed for field `database` on command `" + std::string(command) +
           "`. Register the database state during set-up before this command is used.";
}

}  // namespace quillory::db
