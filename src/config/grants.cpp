/*
 * Holds the compiled-in permission table and decides whether a window may call a command. build
 * expands per-plugin command lists into "plugin:<plugin>|<command>" keys, each granted to the same
 * three label patterns, and command_grants builds that map once. check_command lets through any
 * key without the "plugin:" prefix. It refuses plugin keys from non-local callers or keys missing
 * from the map, and otherwise returns the scope of the first grant whose pattern label_matches
 * accepts.
 */
#include "grants.h"

namespace quillory::config {
namespace {

// Maps each plugin to the command names every interface window may call; build turns each name
// into one table key.
const std::map<std::string, std::vector<std::string>>& granted_commands() {
    static const std::map<std::string, std::vector<std::string>> by_plugin = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "platform_version"}},
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"deep-link", {"get_current"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
          "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
          "register_listener", "remove_active", "remove_listener", "request_permission", "show"}},
        {"opener", {"open_url"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
          "resolve_external_bin"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
          "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
          "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible", "show_menu"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",
          "available_monitors",
          "close",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "hide",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "scene_identifier",
          "set_focus",
          "show",
          "start_dragging",
          "theme",
          "title"}},
    };
    return by_plugin;
}

CommandGrants build() {
    const std::vector<std::string> windows = {"main", "note-*", "quick-add"};
    CommandGrants grants;
    for (const auto& [plugin, commands] : granted_commands()) {
        for (const auto& command : commands) {
            // operator[] creates the key's list of grants the first time a command is seen.
            auto& entries = grants["plugin:" + plugin + "|" + command];
            entries.push_back({windows, std::nullopt});
            // The event commands are granted by two permission sets alike.
            if (plugin == "event") entries.push_back({windows, std::nullopt});
        }
    }
    // Only the opener's open_url grant carries a scope, number 1. The opener list above names that
    // command, so operator[] adds no new key here.
    grants["plugin:opener|open_url"].front().scope = 1;
    return grants;
}

}  // namespace

const CommandGrants& command_grants() {
    static const CommandGrants grants = build();
    return grants;
}

// On a mismatch, p returns to just after the last '*' and mark advances by one, so that star
// swallows one more label character. With no earlier '*' the match fails at once.
bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with backtracking to the last '*'.
    size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Access check_command(std::string_view label, bool local, std::string_view key) {
    // Commands without the plugin prefix belong to the host and are allowed with no scope,
    // whatever the window or origin.
    if (!key.starts_with("plugin:")) return {true, std::nullopt};
    // A plugin command from a non-local page is refused before the table is consulted.
    if (!local) return {};
    auto it = command_grants().find(key);
    if (it == command_grants().end()) return {};
    // The first grant with a matching pattern decides, so for the event commands the second,
    // identical entry is never reached.
    for (const auto& grant : it->second)
        for (const auto& pattern : grant.windows)
            if (label_matches(pattern, label)) return {true, grant.scope};
    return {};
}

std::string refusal_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace quillory::config
