/*
 * Checks the shape of the grant table, plus sample decisions of check_command and label_matches,
 * including case, prefix and non-local refusals.
 */
#include "grants.h"

#include <gtest/gtest.h>

namespace quillory::config {
namespace {

TEST(CommandGrants, TableShape) {
    size_t entries = 0;
    for (const auto& [key, grants] : command_grants()) {
        entries += grants.size();
        for (const auto& g : grants) EXPECT_EQ(g.windows, (std::vector<std::string>{"main", "note-*", "quick-add"}));
    }
    // The plugin lists hold 128 commands. The four event commands have two grants each, giving 132
    // entries.
    EXPECT_EQ(command_grants().size(), 128u);
    EXPECT_EQ(entries, 132u);
    EXPECT_EQ(command_grants().at("plugin:event|emit").size(), 2u);
}

TEST(CommandGrants, WhoMayCallWhat) {
    struct Case {
        const char* label;
        bool local;
        const char* key;
        bool allowed;
    } cases[] = {
        {"main", true, "plugin:window|hide", true},
        {"quick-add", true, "plugin:window|hide", true},
        {"note-0190a1b2-c3d4", true, "plugin:window|hide", true},
        {"note-", true, "plugin:window|hide", true},
        {"Main", true, "plugin:window|hide", false},
        {"quick-add2", true, "plugin:window|hide", false},
        {"other", true, "plugin:window|hide", false},
        {"other", true, "db_query", true},
        {"main", true, "plugin:window|minimize", false},
        {"main", true, "plugin:window|set_size", false},
        {"main", true, "plugin:global-shortcut|register", false},
        {"main", true, "plugin:opener|reveal_item_in_dir", false},
        {"main", false, "plugin:window|hide", false},
        {"main", true, "plugin:event|listen", true},
        {"main", true, "plugin:deep-link|get_current", true},
    };
    // Covers exact labels, the "note-*" pattern down to an empty suffix, case-sensitive and
    // extended labels, and host commands from any window. It also covers commands absent from the
    // table and a non-local caller.
    for (const auto& c : cases)
        EXPECT_EQ(check_command(c.label, c.local, c.key).allowed, c.allowed) << c.label << " " << c.key;
    EXPECT_EQ(check_command("main", true, "plugin:opener|open_url").scope, 1);
    // A granted command without a scope reports none, which keeps it apart from open_url's scope
    // 1.
    EXPECT_FALSE(check_command("main", true, "plugin:window|hide").scope);
    EXPECT_EQ(refusal_text("plugin:window|minimize"), "Command plugin:window|minimize not allowed by ACL");
}

TEST(CommandGrants, LabelPatterns) {
    EXPECT_TRUE(label_matches("note-*", "note-abc"));
    EXPECT_TRUE(label_matches("a*b*c", "axxbyyc"));
    // The final "c" finds no match however far the stars backtrack, so the label is refused.
    EXPECT_FALSE(label_matches("a*b*c", "axxbyy"));
    EXPECT_FALSE(label_matches("main", "main "));
    EXPECT_TRUE(label_matches("*", ""));
}

}  // namespace
}  // namespace quillory::config
