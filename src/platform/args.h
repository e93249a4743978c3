// Reading a command's arguments, and the texts of argument errors: one
// reader for every command, the database's included. Header-only, so the
// database bridge builds without the rest of the platform.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "command.h"

namespace quillory::platform {

namespace args_detail {

inline bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// The JSON reader would keep -0 as the integer 0; it has to stay a negative
// zero double. Rewriting the token as -0.0 outside strings does that.
inline std::string rewrite_negative_zero(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out += c;
        if (in_string) {
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0' &&
                   (i + 2 == text.size() || !number_char(text[i + 2]))) {
            out += "0.0";
            ++i;
        }
    }
    return out;
}

}  // namespace args_detail

// Parses a request's JSON text keeping numbers the way the SQL codec binds
// them: an integer token that fits uint64 is unsigned, one that fits int64 is
// a negative integer, everything else (fractions, exponents, out-of-range
// integers and the token -0) is a double. Returns a discarded value (is_discarded())
// when the text is not JSON.
inline nlohmann::json parse_request_json(std::string_view text) {
    if (text.find("-0") != std::string_view::npos)
        return nlohmann::json::parse(args_detail::rewrite_negative_zero(text), nullptr, false);
    return nlohmann::json::parse(text, nullptr, false);
}

// The same reading, with the reader's reason when the text is refused (not
// JSON, a lone surrogate escape, a number beyond the range of a double).
inline Result<nlohmann::json> read_request_json(std::string_view text) {
    try {
        return text.find("-0") != std::string_view::npos
                   ? nlohmann::json::parse(args_detail::rewrite_negative_zero(text))
                   : nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return Result<nlohmann::json>::failure(e.what());
    }
}

// "null", "boolean `true`", "integer `-3`", "floating point `1.5`",
// "string \"...\"", "sequence", "map".
inline std::string describe_json(const nlohmann::json& value) {
    using nlohmann::json;
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: {
            char buffer[64];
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
        default: return "map";
    }
}

inline std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

inline std::string missing_key_detail(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

inline std::string bytes_payload_detail(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

inline std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

// A required argument of a call: the member `key` of the call's arguments,
// or of `in` (an object inside them) when given. When it is missing the call
// is answered with the argument error and nothing is returned.
inline const nlohmann::json* read_arg(CommandCall& call, std::string_view key, const nlohmann::json* in = nullptr) {
    auto fail = [&](const std::string& detail) -> const nlohmann::json* {
        call.reply(CommandResult::failure(invalid_args(key, call.name, detail)));
        return nullptr;
    };
    if (call.bytes_payload) return fail(bytes_payload_detail(call.name, key));
    const nlohmann::json& args = in ? *in : call.args;
    if (!args.is_object()) return fail(missing_key_detail(call.name, key));
    auto it = args.find(std::string(key));
    if (it == args.end()) return fail(missing_key_detail(call.name, key));
    return &*it;
}

// A required boolean argument; answers the argument error when it is not one.
inline std::optional<bool> read_bool_arg(CommandCall& call, std::string_view key) {
    const nlohmann::json* v = read_arg(call, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) {
        call.reply(CommandResult::failure(invalid_args(key, call.name, invalid_type(*v, "a boolean"))));
        return std::nullopt;
    }
    return v->get<bool>();
}

// A required string argument the same way ("a string").
inline std::optional<std::string> read_string_arg(CommandCall& call, std::string_view key,
                                                  const nlohmann::json* in = nullptr) {
    const nlohmann::json* v = read_arg(call, key, in);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        call.reply(CommandResult::failure(invalid_args(key, call.name, invalid_type(*v, "a string"))));
        return std::nullopt;
    }
    return v->get<std::string>();
}

}  // namespace quillory::platform
