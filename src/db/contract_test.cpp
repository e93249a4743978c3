// Runs the bridge's contract cases (tests/contract/bridge-cases.json), which
// the web interface's test double of the bridge runs as well.
#include <cctype>
#include <fstream>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/args.h"
#include "test_support.h"

namespace quillory::db {
namespace {

using json = nlohmann::json;

json load_cases() {
    // The path comes from QUILLORY_CONTRACT_CASES; the whole file is read into one string before
    // parsing.
    std::ifstream in(QUILLORY_CONTRACT_CASES);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return platform::parse_request_json(text);
}

// Wraps the JSON value in a type of its own, so the PrintTo overload below applies only to
// contract cases.
struct ContractCase {
    json value;
};
// Test listings show the case's name, not the whole case.
void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.value["name"].get<std::string>(); }

class ContractTest : public ::testing::TestWithParam<ContractCase> {};

// Each case gets a fresh database, and its steps run in order on one state, so later steps see
// earlier ones' tables and open transactions.
TEST_P(ContractTest, Case) {
    const json& c = GetParam().value;
    testing::TempFolder folder;
    auto state = make_db_state(folder.path() / "quillory.sqlite3");
    int index = 0;
    for (const auto& step : c["steps"]) {
        // A step with no "window" key runs as main.
        const std::string label = step.value("window", "main");
        const Answer a = testing::call(state, label, step["command"].get<std::string>(), step["args"]);
        const json& expect = step["expect"];
        // Names the step's index and its arguments in every failure message.
        const std::string where = "step " + std::to_string(index++) + ": " + step["args"].dump();
        if (expect.contains("error")) {
            EXPECT_FALSE(a.ok()) << where << " answered " << testing::show(a);
            EXPECT_EQ(a.error(), expect["error"].get<std::string>()) << where;
        } else {
            EXPECT_TRUE(a.ok()) << where << " failed: " << a.error();
            // Parsed without exceptions; text that is not JSON becomes a discarded value and fails
            // the comparison below.
            const json value = json::parse(a.value(), nullptr, false);
            EXPECT_EQ(value, expect["ok"]) << where;
            // The text is the JSON library's own writing of the value, byte for byte.
            EXPECT_EQ(a.value(), value.dump()) << where;
        }
    }
}

std::vector<ContractCase> cases() {
    const json all = load_cases();
    // An unreadable file or one without "cases" yields no cases, which runs no tests; IsReadable
    // fails in that situation.
    if (all.is_discarded() || !all.contains("cases")) return {};
    std::vector<ContractCase> out;
    for (const auto& c : all["cases"]) out.push_back({c});
    return out;
}

std::string case_name(const ::testing::TestParamInfo<ContractCase>& info) {
    std::string name;
    for (char c : info.param.value["name"].get<std::string>())
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // The index prefix keeps names unique, and other characters become '_'; for example "ATTACH a
    // file" at index 3 becomes "3_ATTACH_a_file".
    return std::to_string(info.index) + "_" + name.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(Bridge, ContractTest, ::testing::ValuesIn(cases()), case_name);

TEST(ContractFile, IsReadable) {
    const json all = load_cases();
    ASSERT_FALSE(all.is_discarded());
    EXPECT_GT(all["cases"].size(), 0u);
}

}  // namespace
}  // namespace quillory::db
