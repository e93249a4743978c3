#include "windows.h"

#include "db_state.h"

namespace quillory::host {

using platform::WindowEventKind;

platform::WindowSpec quick_add_window_spec() {
    platform::WindowSpec spec;
    spec.label = std::string(kQuickAddLabel);
    spec.path = "window/quick-add";
    spec.title = "Quick Add";
    spec.width = 640;
    spec.height = 150;
    spec.resizable = false;
    spec.visible = false;
    spec.transparent = true;
    spec.decorations = false;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.center = true;
    return spec;
}

void handle_window_event(platform::Application& app, platform::Window& window, platform::WindowEvent& event) {
    const std::string& label = window.label();
    switch (event.kind) {
        case WindowEventKind::close_requested:
            if (label == kMainLabel || label == kQuickAddLabel) {
                event.prevent_close = true;
                // Without a notification area there would be no way left to
                // quit a hidden main window: closing it then ends the program.
                if (label == kMainLabel && !app.tray_shown()) {
                    app.exit(0);
                    return;
                }
                (void)window.hide();
            }
            return;
        case WindowEventKind::focus_changed:
            // The focus-out that the shortcut's own key grab causes is not a
            // loss of focus: ignoring it lets the shortcut hide the window.
            if (!event.focused && !event.by_grab && label == kQuickAddLabel) (void)window.hide();
            return;
        case WindowEventKind::destroyed:
            if (auto state = try_db_state(app)) db::remove_connection(*state, label);
            return;
        case WindowEventKind::other: return;
    }
}

platform::Result<std::shared_ptr<platform::Window>> create_quick_add_window(platform::Application& app) {
    auto made = app.create_window(quick_add_window_spec());
    if (made) note_window_created(app, kQuickAddLabel);
    return made;
}

void show_main_window(platform::Application& app) {
    auto main = app.get_window(kMainLabel);
    if (!main) return;
    (void)main->show();
    (void)main->unminimize();
    (void)main->set_focus();
}

void toggle_quick_add(platform::Application& app) {
    auto window = app.get_window(kQuickAddLabel);
    if (!window) {
        auto made = create_quick_add_window(app);
        if (!made) return;
        window = *made;
    }
    auto visible = window->is_visible();
    if (visible && *visible) {
        (void)window->hide();
        return;
    }
    (void)window->center();
    (void)window->show();
    (void)window->set_focus();
}

void handle_quick_add_shortcut(const platform::Shortcut& held, platform::Application& app,
                               const platform::Shortcut& shortcut, platform::ShortcutState state) {
    if (state == platform::ShortcutState::released) return;
    if (!(shortcut == held)) return;
    toggle_quick_add(app);
}

}  // namespace quillory::host
