// Reading a command's JSON arguments, and the texts of argument errors.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::db {

// Parses a request's JSON text keeping numbers the way the SQL codec binds
// them: an integer token that fits uint64 is unsigned, one that fits int64 is
// a negative integer, everything else (fractions, exponents, out-of-range
// integers and the token -0) is a double. Returns a discarded value (is_discarded())
// when the text is not JSON.
nlohmann::json parse_request_json(std::string_view text);

// The same reading, with the reader's reason when the text is refused (not
// JSON, a lone surrogate escape, a number beyond the range of a double).
bool read_request_json(std::string_view text, nlohmann::json& out, std::string& reason);

// "null", "boolean `true`", "integer `-3`", "floating point `1.5`",
// "string \"...\"", "sequence", "map".
std::string describe_json(const nlohmann::json& value);

std::string invalid_type(const nlohmann::json& value, std::string_view expected);
std::string missing_key_detail(std::string_view command, std::string_view key);
std::string bytes_payload_detail(std::string_view command, std::string_view key);
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_state_text(std::string_view command);

}  // namespace quillory::db
