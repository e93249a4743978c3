// The JSON form of SQL values, shared with the web interface's database adapter.
//
// Parameters: null -> NULL; true/false -> INTEGER 1/0; an integer token that
// fits int64 -> INTEGER; an unsigned integer above INT64_MAX -> REAL (nearest
// double); any other number -> REAL; string -> TEXT; an object whose member
// "$blob" is a string -> BLOB (standard, padded base64, canonical only);
// any other object or any array is refused.
//
// Columns: by the storage class of each value (not the declared type):
// INTEGER -> exact integer, REAL -> number (NaN and infinities -> null),
// TEXT -> string with invalid UTF-8 repaired (one U+FFFD per maximal invalid
// subpart), BLOB -> {"$blob": base64}, NULL -> null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "result.h"

namespace quillory::db {

struct SqlText {
    std::string bytes;
};
struct SqlBlob {
    std::string bytes;
};
using SqlValue = std::variant<std::monostate, std::int64_t, double, SqlText, SqlBlob>;

inline constexpr const char* kTooBigText = "Error code 18: String or BLOB exceeds size limit";

Result<SqlValue> json_to_sql_value(const nlohmann::json& value);

// Appends column `index` of the row `statement` is positioned on, as JSON
// text: the bytes nlohmann::json's dump gives for the value. False when SQLite
// could not supply the bytes of a TEXT or non-empty BLOB (out of memory).
bool write_column_json(sqlite3_stmt* statement, int index, std::string& out);

// Appends `text`, which must be valid UTF-8, as a JSON string: non-ASCII as it
// stands, only the quote, the backslash and control characters escaped (the
// short escapes where JSON has one, else \u00xx), as nlohmann::json's dump does.
void write_json_string(std::string_view text, std::string& out);

bool valid_utf8(std::string_view bytes);

std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

// UTF-8 as it stands when valid; otherwise each maximal invalid subpart is
// replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace quillory::db
