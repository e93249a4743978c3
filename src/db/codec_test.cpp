/*
 * Unit tests for the SQL value codec and for the request JSON helpers it relies on. Parameter
 * cases are parsed with parse_request_json, converted by json_to_sql_value and rendered by show
 * into a one-line form that is compared with an expected string. Column cases step a one-row
 * SELECT on a fresh in-memory database and compare the text that write_column_json appends. The
 * remaining tests check base64 round trips, UTF-8 repair, the value descriptions used in argument
 * errors, and that write_json_string writes the same bytes as nlohmann::json's dump.
 */
#include "codec.h"

#include <cmath>
#include <memory>
#include <variant>

#include <gtest/gtest.h>

#include "platform/args.h"

namespace quillory::db {
namespace {

using json = nlohmann::json;

// What a parameter becomes: its SQL kind and value, or the failure text.
struct ParamCase {
    const char* json_text;
    // The hex forms come from hex below, so an empty TEXT or BLOB is expected as the kind followed
    // by a single space.
    const char* expect;  // "NULL", "INTEGER <v>", "REAL <v>", "TEXT <hex>", "BLOB <hex>", or "error: <text>"
};

// Writes two lowercase digits per byte, high nibble first. For example, the bytes of "é" (0xc3
// 0xa9) give "c3a9", and an empty input gives an empty string.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A failure is checked first because value() is read only on success. The alternatives are then
// tested in turn, and the last one falls through to SqlBlob. %.17g gives enough digits to tell any
// two doubles apart, and it drops a zero fraction, so 2.0 shows as "REAL 2" and -0.0 as "REAL -0".
std::string show(const Result<SqlValue>& r) {
    if (!r.ok()) return "error: " + r.error();
    const SqlValue& v = r.value();
    if (std::holds_alternative<std::monostate>(v)) return "NULL";
    if (auto* i = std::get_if<std::int64_t>(&v)) return "INTEGER " + std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return std::string("REAL ") + buf;
    }
    if (auto* t = std::get_if<SqlText>(&v)) return "TEXT " + hex(t->bytes);
    return "BLOB " + hex(std::get<SqlBlob>(v).bytes);
}

// In the error texts, the number is the byte code of the offending character and the offset is its
// index. For example, "AR==" fails on 'R' (82) because it carries bits beyond the one decoded
// byte, which canonical base64 requires to be zero. "A===" fails on '=' (61) at offset 1.
TEST(CodecTest, ParametersBindByTheirJsonKind) {
    const ParamCase cases[] = {
        {"null", "NULL"},
        {"true", "INTEGER 1"},
        {"false", "INTEGER 0"},
        {"0", "INTEGER 0"},
        {"42", "INTEGER 42"},
        {"-7", "INTEGER -7"},
        {"9223372036854775807", "INTEGER 9223372036854775807"},
        {"-9223372036854775808", "INTEGER -9223372036854775808"},
        // Unsigned above the signed range, and integers outside both ranges, become REAL.
        {"9223372036854775808", "REAL 9.2233720368547758e+18"},
        {"18446744073709551615", "REAL 1.8446744073709552e+19"},
        {"18446744073709551616", "REAL 1.8446744073709552e+19"},
        {"-9223372036854775809", "REAL -9.2233720368547758e+18"},
        // A fraction or an exponent keeps a number REAL even when integral.
        {"2.0", "REAL 2"},
        {"1e3", "REAL 1000"},
        {"1.5", "REAL 1.5"},
        {"-0", "REAL -0"},
        {"-0.0", "REAL -0"},
        {"\"\"", "TEXT "},
        {"\"a\\u0000b\"", "TEXT 610062"},
        {"\"é\"", "TEXT c3a9"},
        {"{\"$blob\":\"\"}", "BLOB "},
        {"{\"$blob\":\"AQ==\"}", "BLOB 01"},
        {"{\"$blob\":\"AAE=\"}", "BLOB 0001"},
        {"{\"$blob\":\"AAEC\",\"x\":7}", "BLOB 000102"},
        {"{\"$blob\":\"AP8=\"}", "BLOB 00ff"},
        {"{\"$blob\":\"/+/+\"}", "BLOB ffeffe"},
        {"{}", "error: unsupported parameter object"},
        {"{\"$blob\":1}", "error: unsupported parameter object"},
        {"{\"$blob\":null}", "error: unsupported parameter object"},
        {"{\"$blob\":[]}", "error: unsupported parameter object"},
        {"{\"$blob\":{}}", "error: unsupported parameter object"},
        {"{\"blob\":\"AA==\"}", "error: unsupported parameter object"},
        {"{\"$BLOB\":\"AA==\"}", "error: unsupported parameter object"},
        {"[]", "error: unsupported parameter array"},
        {"[1,2]", "error: unsupported parameter array"},
        // Every base64 failure text, and which fault wins when there are several.
        {"{\"$blob\":\"AQ\"}", "error: Invalid padding"},
        {"{\"$blob\":\"AQ=\"}", "error: Invalid padding"},
        {"{\"$blob\":\"AR==\"}", "error: Invalid last symbol 82, offset 1."},
        {"{\"$blob\":\"AAF=\"}", "error: Invalid last symbol 70, offset 2."},
        {"{\"$blob\":\"A===\"}", "error: Invalid symbol 61, offset 1."},
        {"{\"$blob\":\"AA=A\"}", "error: Invalid symbol 61, offset 2."},
        {"{\"$blob\":\"AA==AAAA\"}", "error: Invalid symbol 61, offset 2."},
        {"{\"$blob\":\"AAAA=\"}", "error: Invalid symbol 61, offset 4."},
        {"{\"$blob\":\"AB-_\"}", "error: Invalid symbol 45, offset 2."},
        {"{\"$blob\":\"A AA\"}", "error: Invalid symbol 32, offset 1."},
        {"{\"$blob\":\"AAAA\\n\"}", "error: Invalid symbol 10, offset 4."},
        {"{\"$blob\":\"#AAA\\n\"}", "error: Invalid symbol 10, offset 4."},
        {"{\"$blob\":\"AAAAB\"}", "error: Invalid input length: 5"},
        {"{\"$blob\":\"A\"}", "error: Invalid input length: 1"},
        {"{\"$blob\":\"AAAAé===\"}", "error: Invalid symbol 195, offset 4."},
    };
    for (const auto& c : cases) {
        const json value = platform::parse_request_json(c.json_text);
        // ASSERT stops the whole test at a case whose text does not parse, since its expected
        // value could not be checked.
        ASSERT_FALSE(value.is_discarded()) << c.json_text;
        EXPECT_EQ(show(json_to_sql_value(value)), c.expect) << c.json_text;
    }
}

// A bare -0 token must come back as a float with its sign bit set. The same characters inside a
// string value or an object key, and a token such as -10, must stay as they were.
TEST(CodecTest, NegativeZeroIsOnlyRewrittenOutsideStrings) {
    const json v = platform::parse_request_json(R"({"a":[-0,-0.5,-0e2,"-0",-10],"-0":"x-0"})");
    ASSERT_FALSE(v.is_discarded());
    EXPECT_TRUE(v["a"][0].is_number_float());
    EXPECT_TRUE(std::signbit(v["a"][0].get<double>()));
    EXPECT_EQ(v["a"][1].get<double>(), -0.5);
    EXPECT_EQ(v["a"][3], "-0");
    EXPECT_TRUE(v["a"][4].is_number_integer());
    EXPECT_EQ(v["-0"], "x-0");
    // An unclosed object yields a discarded value instead of throwing.
    EXPECT_TRUE(platform::parse_request_json("{").is_discarded());
}

// These are the descriptions of a value's kind and content that appear in invalid-type details,
// such as "integer `5`" or "sequence" for an array.
TEST(CodecTest, ValueDescriptions) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.5", "floating point `1.5`"},
        {"0.1", "floating point `0.1`"},
        {"\"a\\\"b\\\\c\"", R"(string "a\"b\\c")"},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& [text, expect] : cases)
        EXPECT_EQ(platform::describe_json(platform::parse_request_json(text)), expect) << text;
}

TEST(CodecTest, Base64RoundTripsEveryLength) {
    std::string bytes;
    // Forty lengths cover each remainder modulo 3 many times. The expected size rounds up to whole
    // groups of four: 4 bytes give (4+2)/3*4 = 8 characters.
    for (int n = 0; n < 40; ++n) {
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        auto back = base64_decode(text);
        ASSERT_TRUE(back.ok()) << text << ": " << back.error();
        EXPECT_EQ(*back, bytes);
        // The byte is appended after the check, so the first pass encodes the empty input.
        // n*37+200 is narrowed to char, so high byte values appear as well.
        bytes += static_cast<char>(n * 37 + 200);
    }
}

TEST(CodecTest, Utf8RepairReplacesEachMaximalInvalidSubpart) {
    // "\xc3\x28" needs a continuation byte after c3, so c3 alone becomes one U+FFFD and '(' is
    // kept. After ed a valid second byte is 80..9f, so in ed a0 80 no prefix is valid and each
    // byte is replaced. The same holds for c0 and for the f4 90 sequence above U+10FFFF. A
    // truncated f0 9f 98 after a valid emoji becomes a single replacement.
    const std::pair<std::string, std::string> cases[] = {
        {"\xc3\x28", "\xef\xbf\xbd("},
        {"\xe2\x82", "\xef\xbf\xbd"},
        {"\xff", "\xef\xbf\xbd"},
        {std::string("a\0b\0", 4), std::string("a\0b\0", 4)},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: no valid prefix
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98", "\xf0\x9f\x98\x80\xef\xbf\xbd"},
        {"ok \xe2\x82\xac", "ok \xe2\x82\xac"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(repair_utf8(in), out) << hex(in);
}

// Column values come back by their storage class, not the declared type.
class ColumnTest : public ::testing::Test {
protected:
    // Each test gets its own empty in-memory database.
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
    void TearDown() override { sqlite3_close(db_); }

    // EXPECT is used rather than ASSERT because the helper returns a value. "no value" marks a
    // false return from write_column_json, so that outcome shows up in the mismatch message.
    std::string column(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << sql;
        std::string text;
        if (!write_column_json(s, 0, text)) text = "no value";
        sqlite3_finalize(s);
        return text;
    }

    sqlite3* db_ = nullptr;
};

TEST_F(ColumnTest, EveryStorageClass) {
    // 9007199254740993 is 2^53+1, which no double holds exactly, so it shows that INTEGER is
    // written exactly. 2.0 keeps its ".0" as the JSON library writes it. 9e999 overflows to
    // infinity and comes back as null. The CAST cases store bytes as TEXT without validation: c3
    // 28 is repaired, and NUL bytes are escaped.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT NULL", "null"},
        {"SELECT 9007199254740993", "9007199254740993"},
        {"SELECT -9223372036854775808", "-9223372036854775808"},
        {"SELECT 1.5", "1.5"},
        {"SELECT 2.0", "2.0"},
        {"SELECT -0.0", "-0.0"},
        {"SELECT 0.1 + 0.2", "0.30000000000000004"},
        {"SELECT 1e300", "1e+300"},
        {"SELECT 9e999", "null"},
        {"SELECT -9e999", "null"},
        {"SELECT 0.0/0.0 + 9e999 - 9e999", "null"},
        {"SELECT 'abc'", "\"abc\""},
        {"SELECT ''", "\"\""},
        {"SELECT CAST(x'c328' AS TEXT)", "\"\xef\xbf\xbd(\""},
        {"SELECT CAST(x'61006200' AS TEXT)", "\"a\\u0000b\\u0000\""},
        {"SELECT x'00ff'", R"({"$blob":"AP8="})"},
        {"SELECT x''", R"({"$blob":""})"},
        {"SELECT zeroblob(4)", R"({"$blob":"AAAAAA=="})"},
    };
    for (const auto& [sql, expect] : cases) EXPECT_EQ(column(sql), expect) << sql;
}

// Answers are written as text without the JSON library; the page must get the
// very bytes the library would write.
TEST(JsonString, WrittenAsTheJsonLibraryWritesIt) {
    // Every ASCII code, covering all control characters, the quote, the backslash and DEL.
    std::string every_ascii;
    for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
    const std::string cases[] = {
        "",
        every_ascii,
        "quote \" and back\\slash at the end\\",
        "\x7f del",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x85",
        "\u2028\u2029 line separators",
        std::string("nul\0inside", 11),
        "\x1f\x01\b\f\n\r\t",
    };
    for (const auto& text : cases) {
        std::string written;
        write_json_string(text, written);
        // json(text).dump() with its default settings is the reference. It leaves non-ASCII
        // characters such as U+2028 unescaped. Every case is valid UTF-8, which the reference
        // requires.
        EXPECT_EQ(written, json(text).dump()) << hex(text);
    }
}

}  // namespace
}  // namespace quillory::db
