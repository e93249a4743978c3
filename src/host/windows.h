// The main and quick-add windows: a close request hides them, the quick-add
// window also hides when it loses the focus, and the destruction of any window
// drops that window's database connection.
#pragma once

#include "platform/application.h"

namespace quillory::host {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kQuickAddLabel = "quick-add";

// Ctrl+Shift+Space.
inline constexpr platform::Shortcut QUICK_ADD_SHORTCUT =
    platform::Shortcut::of(platform::kModControl | platform::kModShift, platform::kKeySpace);

platform::WindowSpec quick_add_window_spec();

void handle_window_event(platform::Application& app, platform::Window& window, platform::WindowEvent& event);
platform::Result<std::shared_ptr<platform::Window>> create_quick_add_window(platform::Application& app);
void show_main_window(platform::Application& app);
void toggle_quick_add(platform::Application& app);
void handle_quick_add_shortcut(const platform::Shortcut& held, platform::Application& app,
                               const platform::Shortcut& shortcut, platform::ShortcutState state);

}  // namespace quillory::host
