#include "tray.h"

#include "windows.h"
#include "hostsvc/window_flush.h"

namespace quillory::host {

platform::TraySpec tray_spec(platform::Application& app) {
    platform::TraySpec spec;
    spec.id = "tray";
    spec.tooltip = "Quillory";
    spec.icon = app.default_window_icon();
    spec.menu = {
        {false, "open", "Open Quillory", true},
        {false, "quick-add", "Quick Add", true},
        {true, "", "", true},
        {false, "quit", "Quit Quillory", true},
    };
    spec.menu_on_left_click = false;
    spec.on_menu = handle_menu_event;
    spec.on_event = handle_tray_click;
    return spec;
}

platform::Status build_tray(platform::Application& app) { return app.create_tray(tray_spec(app)); }

void handle_tray_click(platform::Application& app, const platform::TrayEvent& event) {
    if (event.kind == platform::TrayEventKind::click && event.button == platform::MouseButton::left && event.released)
        show_main_window(app);
}

void handle_menu_event(platform::Application& app, const std::string& item_id) {
    if (item_id == "quick-add") {
        toggle_quick_add(app);
    } else if (item_id == "open") {
        show_main_window(app);
    } else if (item_id == "quit") {
        hostsvc::quit_after_flush(app, 0);  // each window's page writes what it holds first
    }
}

}  // namespace quillory::host
