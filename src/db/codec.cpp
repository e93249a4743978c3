/*
 * Converts values between JSON and SQLite in both directions. JSON call parameters become
 * SqlValue: integers, doubles, text, or `{"$blob": base64}` objects. Result columns are written
 * straight into JSON text, with strings escaped and invalid UTF-8 replaced. The base64 encoder and
 * decoder share one alphabet and a decode table built at compile time. The decoder accepts only
 * canonical padded text and names the first fault it finds. One UTF-8 scanner, utf8_sequence,
 * serves both valid_utf8 and repair_utf8.
 */
#include "codec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace quillory::db {
namespace {

using json = nlohmann::json;

// The position of each symbol is its 6-bit value. The encoder indexes this directly, and the
// decode table is built from it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for every byte outside the standard alphabet, "=" included.
constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    // Every entry starts at -1, so any byte not set below, '=' included, reads as invalid.
    for (auto& v : table) v = -1;
    // The index is cast to unsigned char so it stays in 0..255; for example 'A' gets 0 and '/'
    // gets 63.
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<int, 256> kDecode = make_decode_table();

// A negative result means the byte is not a base64 symbol, and callers test for s < 0.
int symbol_value(char c) { return kDecode[static_cast<unsigned char>(c)]; }

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
    // The byte is printed in decimal, so '=' at offset 5 gives "Invalid symbol 61, offset 5.".
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        // Callers here pass only U+FFFD, which takes the three-byte branch and yields EF BF BD.
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at `i`, or 0 with `consumed` set to
// the length of the maximal invalid subpart there (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    std::size_t need;
    // lo and hi bound only the first continuation byte. They are narrowed below to reject overlong
    // forms, surrogates and code points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        // An E0 lead followed by a byte below A0 would be overlong. An ED lead followed by a byte
        // above 9F would encode a surrogate.
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        // This branch covers lone continuation bytes, C0, C1 (which can only start overlong forms)
        // and F5 to FF.
        consumed = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            // consumed counts the lead plus the continuation bytes already accepted, so a sequence
            // cut short as "E2 82" at the end gives 2.
            consumed = k;
            return 0;
        }
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < lo || c > hi) {
            // The mismatching byte is not consumed, so it starts the next scan, for example "E2
            // 41" yields one U+FFFD and then 'A'.
            consumed = k;
            return 0;
        }
        // Only the first continuation byte has a narrowed range; every later one must lie in
        // 80..BF.
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

}  // namespace

std::string repair_utf8(std::string_view s) {
    std::size_t i = 0, consumed = 0;
    // The first pass finds the longest valid prefix, and fully valid input is returned as a copy
    // without being rebuilt.
    while (i < s.size()) {
        const std::size_t n = utf8_sequence(s, i, consumed);
        if (n == 0) break;
        i += n;
    }
    if (i == s.size()) return std::string(s);

    std::string out(s.substr(0, i));
    while (i < s.size()) {
        const std::size_t n = utf8_sequence(s, i, consumed);
        if (n == 0) {
            // Each maximal invalid subpart becomes one U+FFFD, so "E2 82 41" turns into U+FFFD
            // followed by 'A'.
            append_utf8(out, 0xFFFD);
            i += consumed;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // The output takes four characters for each started group of three bytes, so 5 bytes give 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes are packed into 24 bits and read back as four 6-bit indices, from the high
        // bits down.
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two symbols and "==", for example "M" becomes "TQ==".
    if (rest == 1) {
        const std::uint32_t v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Canonical padded base64 only. The order of the checks decides which fault
// of a text with several is reported, and the web side relies on the texts.
Result<std::string> base64_decode(std::string_view text) {
    const std::size_t length = text.size();
    const std::size_t r = length % 4;

    // When length % 4 is 1, the last character is checked before anything else, so a bad final
    // byte is reported ahead of any earlier fault.
    if (r == 1) {
        const char last = text[length - 1];
        if (last != '=' && symbol_value(last) < 0)
            return Result<std::string>::failure(invalid_symbol(static_cast<unsigned char>(last), length - 1));
    }

    // body covers the groups decoded in the loop below. When length is a multiple of 4, the final
    // group is held back because it may carry padding. For example, length 10 gives a body of 8
    // and a tail of 2, and length 8 gives a body of 4 and a tail of 4. Empty input decodes to an
    // empty string.
    const std::size_t body = r != 0 ? length - r : (length == 0 ? 0 : length - 4);
    std::string out;
    out.reserve(body / 4 * 3 + 3);
    for (std::size_t i = 0; i < body; i += 4) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int s = symbol_value(text[i + k]);
            // A '=' inside the body fails here as an invalid symbol, because its table value is
            // -1.
            if (s < 0)
                return Result<std::string>::failure(invalid_symbol(static_cast<unsigned char>(text[i + k]), i + k));
            v = (v << 6) | static_cast<std::uint32_t>(s);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
        out += static_cast<char>(v & 0xFF);
    }

    int symbols[4] = {0, 0, 0, 0};
    std::size_t count = 0, padding = 0, first_pad = 0;
    for (std::size_t k = 0; body + k < length; ++k) {
        const char c = text[body + k];
        if (c == '=') {
            // Padding in the first or second position of the last group is reported at its own
            // offset.
            if (k < 2) return Result<std::string>::failure(invalid_symbol('=', body + k));
            if (padding == 0) first_pad = k;
            ++padding;
            continue;
        }
        // A symbol that follows padding is reported at the offset of the first '='.
        if (padding > 0) return Result<std::string>::failure(invalid_symbol('=', body + first_pad));
        const int s = symbol_value(c);
        if (s < 0) return Result<std::string>::failure(invalid_symbol(static_cast<unsigned char>(c), body + k));
        symbols[count++] = s;
    }

    // A single symbol carries only 6 bits, which is not enough for a byte.
    if (count == 1) return Result<std::string>::failure("Invalid input length: " + std::to_string(length));
    // Padding must complete the final group, so "QQ" fails here while "QQ==" passes.
    if ((count + padding) % 4 != 0) return Result<std::string>::failure("Invalid padding");

    if (count >= 2) {
        const int last = symbols[count - 1];
        // Two symbols carry 12 bits of which 8 are used, so the low 4 bits must be zero. Three
        // symbols carry 18 bits with 16 used, so the low 2 must be zero. For example, "QR==" fails
        // because 'R' is 17 and 17 & 0x0F is 1.
        const int unused_bits = count == 2 ? 0x0F : count == 3 ? 0x03 : 0;
        if (last & unused_bits)
            return Result<std::string>::failure("Invalid last symbol " +
                                                std::to_string(static_cast<unsigned char>(text[body + count - 1])) +
                                                ", offset " + std::to_string(body + count - 1) + ".");
        std::uint32_t v = 0;
        // Missing symbols count as zero, so the bytes land in the same positions as in a full
        // group.
        for (std::size_t k = 0; k < 4; ++k) v = (v << 6) | static_cast<std::uint32_t>(k < count ? symbols[k] : 0);
        out += static_cast<char>((v >> 16) & 0xFF);
        if (count >= 3) out += static_cast<char>((v >> 8) & 0xFF);
        if (count == 4) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

Result<SqlValue> json_to_sql_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return SqlValue{};
        // Booleans are stored as the integers 1 and 0.
        case json::value_t::boolean: return SqlValue{std::int64_t{value.get<bool>() ? 1 : 0}};
        case json::value_t::number_integer: return SqlValue{value.get<std::int64_t>()};
        case json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // An unsigned value up to INT64_MAX stays an integer. Anything larger, such as
            // 9223372036854775808, becomes a double.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return SqlValue{static_cast<std::int64_t>(u)};
            return SqlValue{static_cast<double>(u)};
        }
        case json::value_t::number_float: return SqlValue{value.get<double>()};
        case json::value_t::string: return SqlValue{SqlText{value.get<std::string>()}};
        case json::value_t::object: {
            const auto it = value.find("$blob");
            if (it == value.end() || !it->is_string()) return Result<SqlValue>::failure("unsupported parameter object");
            // A failed decode passes the base64 error text through unchanged.
            auto bytes = base64_decode(it->get_ref<const std::string&>());
            if (!bytes) return Result<SqlValue>::failure(bytes.error());
            return SqlValue{SqlBlob{std::move(*bytes)}};
        }
        case json::value_t::array: return Result<SqlValue>::failure("unsupported parameter array");
        default:
            // Binary values never come out of the JSON reader.
            return Result<SqlValue>::failure("unsupported parameter object");
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0, consumed = 0;
    while (i < s.size()) {
        // The scan stops at the first malformed sequence, and empty input counts as valid.
        const std::size_t n = utf8_sequence(s, i, consumed);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void write_json_string(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Unescaped bytes are copied in runs, and plain marks where the current run starts.
    std::size_t plain = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x20 up, other than quote and backslash, pass through as they are, non-ASCII
        // included. Callers therefore pass valid UTF-8 to get valid JSON.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        out += '\\';
        switch (c) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\b': out += 'b'; break;
            case '\t': out += 't'; break;
            case '\n': out += 'n'; break;
            case '\f': out += 'f'; break;
            case '\r': out += 'r'; break;
            default:
                out += "u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    // This copies the run left after the last escaped byte.
    out.append(text, plain, text.size() - plain);
    out += '"';
}

// Returns false only when SQLite gives no pointer for a text or blob value of positive length, and
// in that case the output may already hold partial text.
bool write_column_json(sqlite3_stmt* statement, int index, std::string& out) {
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER: {
            // 24 characters is enough for any int64; the longest, INT64_MIN, needs 20.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits,
                                           static_cast<std::int64_t>(sqlite3_column_int64(statement, index)));
            out.append(digits, end.ptr);
            return true;
        }
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(statement, index);
            // The JSON library's own shortest form, so the text matches its dump.
            out += std::isfinite(d) ? json(d).dump() : "null";
            return true;
        }
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            const int length = sqlite3_column_bytes(statement, index);
            // A null pointer with zero length is written as an empty string.
            if (!text) {
                if (length > 0) return false;
                out += "\"\"";
                return true;
            }
            const std::string_view bytes(text, static_cast<std::size_t>(length));
            // Invalid text is repaired first, so the emitted string is always valid UTF-8.
            if (valid_utf8(bytes)) write_json_string(bytes, out);
            else write_json_string(repair_utf8(bytes), out);
            return true;
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, index));
            const int length = sqlite3_column_bytes(statement, index);
            // An empty blob may come back as a null pointer, and it is written as {"$blob":""}.
            if (!blob && length > 0) return false;
            out += R"({"$blob":")";
            out += base64_encode(blob ? std::string_view(blob, static_cast<std::size_t>(length)) : std::string_view());
            out += "\"}";
            return true;
        }
        // SQLITE_NULL, and any other type code, is written as null.
        default: out += "null"; return true;
    }
}

}  // namespace quillory::db
