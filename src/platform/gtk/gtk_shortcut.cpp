// Global shortcuts over keybinder. Keybinder reports presses only, and holding
// the keys repeats the press: the release is read from the root window so that
// one hold gives one press and one release.

#include "gtk_app.h"

// X11 after our headers: it defines Status as a macro.
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <keybinder.h>
#undef Status

namespace quillory::platform::gtk {
namespace {

// A press within this time of the previous one, with no release seen between
// them, is the keyboard's auto-repeat. Repeats come every ~70 ms after a first
// delay of ~600 ms, so a missed release can only swallow presses for a moment.
constexpr gint64 kRepeatWindowUs = 1'000'000;

struct Binding {
    GtkApp* app;
    Shortcut shortcut;
};

void on_keys(const char*, void* data) {
    auto* binding = static_cast<Binding*>(data);
    auto& state = binding->app->shortcuts;
    gint64 now = g_get_monotonic_time();
    bool repeat = state.held && now - state.last_press_us < kRepeatWindowUs;
    state.held = true;
    state.last_press_us = now;
    if (repeat) return;
    if (auto& handler = binding->app->definition().shortcut) handler(*binding->app, binding->shortcut, ShortcutState::pressed);
}

GdkFilterReturn release_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    auto* xe = static_cast<XEvent*>(xevent);
    auto& state = app->shortcuts;
    if (xe->type == KeyRelease && state.held && xe->xkey.keycode == state.space_keycode) {
        state.held = false;
        for (const auto& s : state.registered)
            if (auto& handler = app->definition().shortcut) handler(*app, s, ShortcutState::released);
    }
    return GDK_FILTER_CONTINUE;
}

std::string accelerator(const Shortcut& s) {
    if (s.key != kKeySpace) return {};
    std::string text;
    if (s.modifiers & kModControl) text += "<Ctrl>";
    if (s.modifiers & kModShift) text += "<Shift>";
    return text + "space";
}

}  // namespace

Status GtkApp::register_shortcut(const Shortcut& shortcut) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return Status::failure("global shortcuts need an X11 display");
    std::string accel = accelerator(shortcut);
    if (accel.empty()) return Status::failure("unsupported shortcut " + shortcut_text(shortcut));
    if (!shortcuts.initialised) {
        keybinder_init();
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
        XkbSetDetectableAutoRepeat(xdisplay, True, nullptr);
        shortcuts.space_keycode = XKeysymToKeycode(xdisplay, XK_space);
        gdk_window_add_filter(gdk_get_default_root_window(), release_filter, this);
        shortcuts.initialised = true;
    }
    for (const auto& s : shortcuts.registered)
        if (s == shortcut) return Status::failure("HotKey already registered: " + shortcut_text(shortcut));
    auto* binding = new Binding{this, shortcut};
    if (!keybinder_bind_full(accel.c_str(), on_keys, binding, [](void* d) { delete static_cast<Binding*>(d); })) {
        // keybinder may or may not have released `binding`: leave it.
        return Status::failure("HotKey already registered: " + shortcut_text(shortcut));
    }
    shortcuts.registered.push_back(shortcut);
    return Status::success();
}

}  // namespace quillory::platform::gtk
