// The tray icon and its menu: open the main window, toggle quick add, quit.
#pragma once

#include "platform/application.h"

namespace quillory::host {

platform::TraySpec tray_spec(platform::Application& app);
platform::Status build_tray(platform::Application& app);
void handle_tray_click(platform::Application& app, const platform::TrayEvent& event);
void handle_menu_event(platform::Application& app, const std::string& item_id);

}  // namespace quillory::host
