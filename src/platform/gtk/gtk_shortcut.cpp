// Global shortcuts. In a Wayland session no program may grab keys: the
// desktop portal's GlobalShortcuts interface binds them for us (the user may
// confirm or change the keys in the desktop's settings) and tells us of each
// press and release. Under X11 they are grabs through keybinder, which reports
// presses only, and holding the keys repeats the press: the release is read
// from the root window so that one hold gives one press and one release.

#include "gtk_app.h"

#include <gdk/gdkwayland.h>
#include <unistd.h>

#include <map>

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
    if (auto& handler = binding->app->definition().shortcut)
        handler(*binding->app, binding->shortcut, ShortcutState::pressed);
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

// keybinder answers a change of the keyboard map by letting go of every grab
// and taking it again after a round trip to the display server: a key pressed
// in between goes to the focused window instead. The server switches maps
// whenever typing moves to another keyboard (a session's first key among
// them), so the change can come in the middle of the shortcut itself: its
// first modifier switches the map, and a program slow to take the grab back
// misses the space that follows. The server holds other programs' requests
// while keybinder takes the grab back.
void hold_display_server(GdkKeymap*, gpointer xdisplay) { XGrabServer(static_cast<Display*>(xdisplay)); }

void release_display_server(GdkKeymap*, gpointer xdisplay) {
    XUngrabServer(static_cast<Display*>(xdisplay));
    XFlush(static_cast<Display*>(xdisplay));
}

std::string accelerator(const Shortcut& s) {
    if (s.key != kKeySpace) return {};
    std::string text;
    if (s.modifiers & kModControl) text += "<Ctrl>";
    if (s.modifiers & kModShift) text += "<Shift>";
    return text + "space";
}

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kPortalCheckTimeoutMs = 5000;

bool wayland_session() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) return true;
    const char* type = g_getenv("XDG_SESSION_TYPE");
    return type && g_strcmp0(type, "wayland") == 0;
}

// The portal's spelling of a trigger: "CTRL+SHIFT+space".
std::string portal_trigger(const Shortcut& s) {
    std::string text;
    if (s.modifiers & kModControl) text += "CTRL+";
    if (s.modifiers & kModShift) text += "SHIFT+";
    return text + (s.key == kKeySpace ? "space" : "");
}

std::string portal_id(const Shortcut& s) { return "shortcut-" + std::to_string(s.id); }

}  // namespace

// One portal session holding every shortcut of the program.
struct Portal {
    GtkApp* app = nullptr;
    GDBusConnection* bus = nullptr;
    std::string session;                                    // the session's object path, once created
    std::map<std::string, Shortcut> bound;                  // by portal id
    std::vector<std::pair<Shortcut, std::string>> waiting;  // registered before the session exists
    int next_token = 0;

    std::string token() { return "quillory" + std::to_string(getpid()) + "_" + std::to_string(++next_token); }

    // Where the portal answers a request made with this handle token.
    std::string request_path(const std::string& token) const {
        std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without ':'
        for (char& c : sender)
            if (c == '.') c = '_';
        return std::string(kPortalPath) + "/request/" + sender + "/" + token;
    }

    void failed(const std::string& reason) {
        g_printerr("quillory: the desktop portal refused the global shortcut: %s\n", reason.c_str());
        if (app->definition().shortcut_failed) app->definition().shortcut_failed(reason);
    }

    struct Request {
        Portal* portal;
        guint subscription = 0;
        std::function<void(guint32 response, GVariant* results)> done;
    };

    // Calls a portal method whose answer arrives as the Response signal of
    // its request object; listens before calling, so no answer is missed.
    void request(const char* method, GVariant* parameters, const std::string& token,
                 std::function<void(guint32, GVariant*)> done) {
        auto* r = new Request{this, 0, std::move(done)};
        r->subscription = g_dbus_connection_signal_subscribe(
            bus, kPortalName, "org.freedesktop.portal.Request", "Response", request_path(token).c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection* c, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer data) {
                auto* r = static_cast<Request*>(data);
                guint32 response = 2;
                GVariant* results = nullptr;
                g_variant_get(params, "(u@a{sv})", &response, &results);
                g_dbus_connection_signal_unsubscribe(c, r->subscription);  // frees r
                auto done = std::move(r->done);
                done(response, results);
                g_variant_unref(results);
            },
            r, [](gpointer data) { delete static_cast<Request*>(data); });
        struct Call {
            Portal* portal;
            guint subscription;
            std::string method;
        };
        g_dbus_connection_call(
            bus, kPortalName, kPortalPath, kShortcutsInterface, method, parameters, G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* call = static_cast<Call*>(data);
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (reply) {
                    g_variant_unref(reply);
                } else {
                    g_dbus_connection_signal_unsubscribe(G_DBUS_CONNECTION(source), call->subscription);
                    call->portal->failed(call->method + ": " + (error ? error->message : "no answer"));
                    if (error) g_error_free(error);
                }
                delete call;
            },
            new Call{this, r->subscription, method});
    }

    void create_session() {
        const std::string handle = token(), session_token = token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
        request("CreateSession", g_variant_new("(a{sv})", &options), handle,
                [this](guint32 response, GVariant* results) {
                    const gchar* path = nullptr;
                    if (response != 0 || !g_variant_lookup(results, "session_handle", "&s", &path))
                        return failed("the portal did not open a shortcuts session");
                    session = path;
                    auto pending = std::move(waiting);
                    waiting.clear();
                    for (auto& [shortcut, description] : pending) bind(shortcut, description);
                });
    }

    void bind(const Shortcut& shortcut, const std::string& description) {
        if (session.empty()) {
            waiting.emplace_back(shortcut, description);
            return;
        }
        const std::string handle = token(), id = portal_id(shortcut), trigger = portal_trigger(shortcut);
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&list, "(sa{sv})", id.c_str(), &properties);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle.c_str()));
        request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &list, "", &options), handle,
                [this, shortcut, id](guint32 response, GVariant* results) {
                    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
                    bool listed = false;
                    if (shortcuts) {
                        GVariantIter iter;
                        g_variant_iter_init(&iter, shortcuts);
                        const gchar* got = nullptr;
                        GVariant* props = nullptr;
                        while (g_variant_iter_next(&iter, "(&s@a{sv})", &got, &props)) {
                            listed = listed || id == got;
                            g_variant_unref(props);
                        }
                        g_variant_unref(shortcuts);
                    }
                    if (response != 0 || !listed)
                        return failed("the shortcut " + shortcut_text(shortcut) + " was not bound");
                    bound[id] = shortcut;
                });
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                          GVariant* params, gpointer data) {
        auto* portal = static_cast<Portal*>(data);
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        guint64 timestamp = 0;
        GVariant* options = nullptr;
        g_variant_get(params, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
        g_variant_unref(options);
        auto it = portal->bound.find(id ? id : "");
        if (portal->session != (session ? session : "") || it == portal->bound.end()) return;
        const auto& handler = portal->app->definition().shortcut;
        if (handler)
            handler(*portal->app, it->second,
                    g_strcmp0(signal, "Activated") == 0 ? ShortcutState::pressed : ShortcutState::released);
    }
};

Status GtkApp::register_shortcut(const Shortcut& shortcut, const std::string& description) {
    if (wayland_session()) {
        if (!shortcuts.portal) {
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (!bus) {
                std::string why = error ? error->message : "no session bus";
                if (error) g_error_free(error);
                return Status::failure("global shortcuts need the desktop portal: " + why);
            }
            // Is the interface there at all? Its version property answers.
            GVariant* version = g_dbus_connection_call_sync(
                bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                kPortalCheckTimeoutMs, nullptr, &error);
            if (!version) {
                std::string why = error ? error->message : "no answer";
                if (error) g_error_free(error);
                g_object_unref(bus);
                return Status::failure("the desktop portal offers no global shortcuts: " + why);
            }
            g_variant_unref(version);
            auto* portal = new Portal;  // lives as long as the application
            portal->app = this;
            portal->bus = bus;
            for (const char* signal : {"Activated", "Deactivated"})
                g_dbus_connection_signal_subscribe(bus, kPortalName, kShortcutsInterface, signal, kPortalPath, nullptr,
                                                   G_DBUS_SIGNAL_FLAGS_NONE, &Portal::on_signal, portal, nullptr);
            shortcuts.portal = portal;
            portal->create_session();
        }
        for (const auto& s : shortcuts.registered)
            if (s == shortcut) return Status::failure("HotKey already registered: " + shortcut_text(shortcut));
        shortcuts.registered.push_back(shortcut);
        shortcuts.portal->bind(shortcut, description);
        return Status::success();
    }

    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return Status::failure("global shortcuts need an X11 display");
    std::string accel = accelerator(shortcut);
    if (accel.empty()) return Status::failure("unsupported shortcut " + shortcut_text(shortcut));
    if (!shortcuts.initialised) {
        Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
        // The server is held from a handler connected before keybinder's own
        // to one that runs after every other.
        GdkKeymap* keymap = gdk_keymap_get_for_display(display);
        g_signal_connect(keymap, "keys-changed", G_CALLBACK(hold_display_server), xdisplay);
        keybinder_init();
        g_signal_connect_after(keymap, "keys-changed", G_CALLBACK(release_display_server), xdisplay);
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
