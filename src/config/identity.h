// The compiled-in application context: identity, the main window, package
// information, the default window icon, plugin settings, grants and assets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets.h"
#include "csp.h"
#include "grants.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace quillory::config {

struct WindowConfig {
    platform::WindowSpec spec;
    bool create = true;
    bool hidden_title = false;
    std::string title_bar_style = "visible";  // "visible", "transparent" or "overlay"
    std::vector<std::string> effects;
};

struct AppConfig {
    std::string display_name;
    std::string version;
    std::string identifier;
    std::string interface_dir;
    std::string dev_server_url;
    std::vector<WindowConfig> windows;
    ContentSecurityPolicy content_policy;
    ContentSecurityPolicy dev_content_policy;
    std::vector<std::string> bundle_icons;
    nlohmann::json plugin_settings;
};

struct PackageInfo {
    std::string name;
    int major = 0, minor = 0, patch = 0;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    std::optional<platform::Icon> default_window_icon;
    const CommandGrants* command_grants = nullptr;
    const AssetTable* assets = nullptr;
};

inline constexpr const char* kIdentifier = "ai.fenwater.quillory";
inline constexpr const char* kProductName = "Quillory";

// Builds the whole context from the embedded interface table.
AppContext build_app_context(const AssetTable& assets);

// The program's icon, drawn at the given size (RGBA, rows top to bottom).
platform::Icon load_default_window_icon(int size);

}  // namespace quillory::config
