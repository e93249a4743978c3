/*
 * Checks that the app context built from the embedded assets carries the expected identity, one
 * main window with its sizes and flags, the plugin settings and the release content policy, and
 * that the default window icon is a 32 by 32 RGBA image, clear at its corner and opaque at its
 * centre.
 */
#include "identity.h"

#include <gtest/gtest.h>

namespace quillory::config {
namespace {

TEST(AppContext, IdentityMainWindowAndPluginSettings) {
    AppContext ctx = build_app_context(embedded_assets());
    EXPECT_EQ(ctx.config.identifier, "ai.fenwater.quillory");
    EXPECT_EQ(ctx.config.version, "0.1.0");
    EXPECT_EQ(ctx.package.name, "Quillory");
    EXPECT_EQ(ctx.package.description, "Quillory desktop app");
    // ASSERT stops the test on an empty list, since windows[0] below needs one entry.
    ASSERT_EQ(ctx.config.windows.size(), 1u);
    const auto& main = ctx.config.windows[0].spec;
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.path, "/");
    EXPECT_EQ(main.title, "Quillory");
    EXPECT_EQ(main.width, 1180);
    EXPECT_EQ(main.height, 780);
    EXPECT_EQ(main.min_width, 760);
    EXPECT_EQ(main.min_height, 520);
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.center);
    EXPECT_EQ(ctx.config.plugin_settings["deep-link"]["desktop"]["schemes"], nlohmann::json({"quillory"}));
    EXPECT_EQ(ctx.config.plugin_settings["updater"]["endpoints"][0],
              "https://api.quillory.app/desktop/updates/{{target}}/{{arch}}/{{current_version}}");
    EXPECT_EQ(ctx.config.content_policy, release_policy());
}

TEST(AppContext, DefaultIconSize) {
    auto icon = load_default_window_icon(0);
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(icon.rgba.size(), 32u * 32u * 4u);
    // Alpha byte of the centre pixel: row 16, column 16, four bytes a pixel, so (16 * 32 + 16) * 4
    // + 3 = 2115.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 0xFF);  // opaque in the middle
    EXPECT_EQ(icon.rgba[3], 0x00);                       // clear in the corner
}

}  // namespace
}  // namespace quillory::config
