/*
 * Assembles the application context: identity strings, the main window, both content policies,
 * bundle icon paths, plugin settings as JSON, and an icon drawn in code. The context keeps
 * pointers to the shared grant table and to the caller's asset table, so that asset table must
 * outlive the context.
 */
#include "identity.h"

#include <cmath>

namespace quillory::config {
namespace {

WindowConfig main_window() {
    WindowConfig w;
    w.spec.label = "main";
    w.spec.path = "/";  // the start page "index.html" is served at the root
    w.spec.title = kProductName;
    w.spec.width = 1180;
    w.spec.height = 780;
    w.spec.min_width = 760;
    w.spec.min_height = 520;
    w.spec.transparent = true;
    w.hidden_title = true;
    w.title_bar_style = "overlay";
    w.effects = {"sidebar"};
    return w;
}

nlohmann::json plugin_settings() {
    // The {{target}}, {{arch}} and {{current_version}} placeholders are kept literally in the
    // endpoint string.
    return {
        {"deep-link", {{"desktop", {{"schemes", {"quillory"}}}}}},
        {"updater",
         {{"endpoints", {std::string(kServiceHttps) + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}"}},
          {"pubkey", QUILLORY_UPDATER_PUBKEY}}},
    };
}

}  // namespace

platform::Icon load_default_window_icon(int size) {
    // Non-positive sizes fall back to 32, so the pixel buffer below is never empty or negatively
    // sized.
    if (size <= 0) size = 32;
    platform::Icon icon;
    icon.width = icon.height = size;
    icon.rgba.resize(static_cast<size_t>(size) * size * 4);
    // A filled indigo disc with a light ring: readable at tray sizes.
    const double c = (size - 1) / 2.0, r = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x - c, y - c) / r;
            uint8_t* px = &icon.rgba[(static_cast<size_t>(y) * size + x) * 4];
            bool ring = d > 0.42 && d < 0.62;
            px[0] = ring ? 0xF4 : 0x4F;
            px[1] = ring ? 0xF1 : 0x46;
            px[2] = ring ? 0xFF : 0xE5;
            px[3] = d <= 1.0 ? 0xFF : 0x00;
        }
    }
    return icon;
}

AppContext build_app_context(const AssetTable& assets) {
    AppContext ctx;
    AppConfig& c = ctx.config;
    c.display_name = kProductName;
    c.version = "0.1.0";
    c.identifier = kIdentifier;
    c.interface_dir = "../../app/dist";
    c.dev_server_url = "http://127.0.0.1:5180/";
    c.windows = {main_window()};
    c.content_policy = release_policy();
    c.dev_content_policy = dev_policy();
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    c.plugin_settings = plugin_settings();
    ctx.default_window_icon = load_default_window_icon(32);
    ctx.package = {kProductName, 0, 1, 0, "", "Quillory desktop app", "quillory-desktop"};
    ctx.command_grants = &command_grants();
    // The asset table is held by address, not copied.
    ctx.assets = &assets;
    return ctx;
}

}  // namespace quillory::config
