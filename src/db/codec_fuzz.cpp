// libFuzzer target of the SQL value codec: arbitrary request text is parsed
// as a parameter list, every parameter is bound and read back through the
// statement runner, and the rows are written out as JSON. Checks the
// codec's round trips on the way.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/args.h"
#include "codec.h"
#include "runner.h"

using quillory::db::base64_decode;
using quillory::db::base64_encode;
using quillory::db::repair_utf8;

namespace {

sqlite3* connection() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        return d;
    }();
    return db;
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Only canonical base64 decodes, so decoding then encoding gives the text back.
    if (auto bytes = base64_decode(text); bytes.ok()) check(base64_encode(*bytes) == text);
    const std::string repaired = repair_utf8(text);
    check(repair_utf8(repaired) == repaired);
    check(quillory::db::valid_utf8(text) == (repaired == text));

    const nlohmann::json params = quillory::platform::parse_request_json(text);
    if (params.is_discarded()) return 0;
    (void)quillory::platform::describe_json(params);
    if (!params.is_array()) return 0;

    for (const auto& param : params) {
        auto rows = quillory::db::run_sql(connection(), "SELECT ? AS v", nlohmann::json::array({param}));
        if (!rows.ok()) continue;
        const nlohmann::json all = nlohmann::json::parse(*rows, nullptr, false);
        check(all.is_array() && all.size() == 1);
        // Written as the JSON library would write the same rows.
        check(all.dump() == *rows);
        const nlohmann::json& v = all[0]["v"];
        if (param.is_string()) check(v == param);
        if (param.is_object() && v.is_object()) check(v["$blob"] == param["$blob"]);
        const bool fits_int64 =
            param.is_number_integer() && (!param.is_number_unsigned() || param.get<std::uint64_t>() <= INT64_MAX);
        if (fits_int64 || param.is_boolean()) check(v.is_number_integer());
        if (param.is_number_float()) check(v.is_number_float() || v.is_null());
    }
    return 0;
}
