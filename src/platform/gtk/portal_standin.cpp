// A stand-in for the desktop portal's global shortcuts, for display tests on a
// private session bus: owns org.freedesktop.portal.Desktop, opens sessions and
// binds shortcuts as asked, and on the test's request emits the presses.
//
//   portal_standin            prints "ready" once it owns the name, then serves
// Test methods (interface ai.fenwater.quillory.test.PortalStandIn):
//   Bound() -> as              "<id>|<preferred trigger>|<description>" per bound shortcut
//   Press(s id), Release(s id) emit Activated / Deactivated for the bound shortcut
#include <gio/gio.h>

#include "standin_service.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Serves both as the object path of the interfaces and as the root of every request and session
// handle, e.g. /org/freedesktop/portal/desktop/request/1_42/t1.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
// Both interfaces are registered at kPath, so the client's portal calls and the test's Bound,
// Press and Release calls all reach on_call; version is the only property.
constexpr const char* kXml =
    "<node>"
    "<interface name='org.freedesktop.portal.GlobalShortcuts'>"
    " <method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    " <method name='BindShortcuts'><arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
    "  <arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    " <signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>"
    " <signal name='Deactivated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>"
    " <property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='ai.fenwater.quillory.test.PortalStandIn'>"
    " <method name='Bound'><arg type='as' direction='out'/></method>"
    " <method name='Press'><arg type='s' direction='in'/></method>"
    " <method name='Release'><arg type='s' direction='in'/></method>"
    "</interface>"
    "</node>";

// One bound shortcut as given at bind time: the session path it was bound in, the unique bus name
// of the client that bound it, and its preferred trigger and description, empty when the client
// left them out.
struct Bound {
    std::string session, client, trigger, description;
};
// Keyed by shortcut id alone, so a later bind of the same id from any session or client replaces
// the earlier one; entries are never removed.
std::map<std::string, Bound> g_bound;           // by shortcut id
std::map<std::string, std::string> g_sessions;  // session path -> client

// Turns a unique bus name into a path element by dropping its leading ':' and replacing each '.'
// with '_': ':1.42' becomes '1_42'.
std::string sender_part(const gchar* sender) {
    std::string s = sender + 1;
    for (char& c : s)
        if (c == '.') c = '_';
    return s;
}

// Returns the string under key in an a{sv} dictionary, or an empty string when the key is absent
// or not a string; the borrowed pointer is copied before the dictionary can be released.
std::string option(GVariant* options, const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

// Answers a portal request by emitting Response on the request's path to the caller alone, with
// code 0, which portal clients read as success.
void respond(GDBusConnection* bus, const gchar* sender, const std::string& request, GVariant* results) {
    g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", 0u, results), nullptr);
}

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    const std::string base = std::string(kPath);
    if (g_strcmp0(method, "CreateSession") == 0) {
        GVariant* options = g_variant_get_child_value(params, 0);
        // Both paths are built from the sender and the tokens the client chose, so a client that
        // knows its own name and tokens can predict them before the reply.
        const std::string request = base + "/request/" + sender_part(sender) + "/" + option(options, "handle_token");
        const std::string session =
            base + "/session/" + sender_part(sender) + "/" + option(options, "session_handle_token");
        g_variant_unref(options);
        g_sessions[session] = sender;
        // The reply goes out before the Response signal, so the caller already holds the request
        // path when the response arrives on it.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
        respond(bus, sender, request, g_variant_builder_end(&results));
    } else if (g_strcmp0(method, "BindShortcuts") == 0) {
        const gchar* session = nullptr;
        GVariant* shortcuts = nullptr;
        const gchar* parent = nullptr;
        GVariant* options = nullptr;
        // '&' borrows the session path and parent window from params; '@' takes new references to
        // the shortcut list and options, released once the loop is done.
        g_variant_get(params, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
        const std::string request = base + "/request/" + sender_part(sender) + "/" + option(options, "handle_token");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const gchar* id = nullptr;
        GVariant* props = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
            // Each shortcut is echoed back with its preferred trigger as trigger_description, as
            // if every proposed trigger had been accepted.
            g_bound[id] = {session, sender, option(props, "preferred_trigger"), option(props, "description")};
            GVariantBuilder bound;
            g_variant_builder_init(&bound, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&bound, "{sv}", "description", g_variant_new_string(g_bound[id].description.c_str()));
            g_variant_builder_add(&bound, "{sv}", "trigger_description",
                                  g_variant_new_string(g_bound[id].trigger.c_str()));
            g_variant_builder_add(&list, "(sa{sv})", id, &bound);
            g_variant_unref(props);
        }
        g_variant_unref(shortcuts);
        g_variant_unref(options);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&list));
        respond(bus, sender, request, g_variant_builder_end(&results));
    } else if (g_strcmp0(method, "Bound") == 0) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        // The map keeps ids sorted, so the list is in id order; a shortcut bound without a trigger
        // gives e.g. 'save||Save the page'.
        for (const auto& [id, b] : g_bound)
            g_variant_builder_add(&list, "s", (id + "|" + b.trigger + "|" + b.description).c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    } else {  // Press, Release
        const gchar* id = nullptr;
        g_variant_get(params, "(&s)", &id);
        // Any method other than the three above lands here, and only 'Press' emits Activated; an
        // id never bound is answered with InvalidArgs and emits nothing.
        auto it = g_bound.find(id);
        if (it == g_bound.end()) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "not bound: %s",
                                                  id);
            return;
        }
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // The signal goes only to the client that bound the shortcut, carrying its session, the
        // id, the wall-clock time in milliseconds (g_get_real_time counts microseconds) and empty
        // options.
        g_dbus_connection_emit_signal(
            bus, it->second.client.c_str(), kPath, "org.freedesktop.portal.GlobalShortcuts",
            g_strcmp0(method, "Press") == 0 ? "Activated" : "Deactivated",
            g_variant_new("(ost@a{sv})", it->second.session.c_str(), id, static_cast<guint64>(g_get_real_time() / 1000),
                          g_variant_builder_end(&options)),
            nullptr);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
    // version reads as 1; any other property yields null.
    return g_strcmp0(property, "version") == 0 ? g_variant_new_uint32(1) : nullptr;
}

}  // namespace

int main() {
    return quillory::platform::gtk::serve_on_session_bus("org.freedesktop.portal.Desktop", kPath, kXml, on_call,
                                                         on_get);
}
