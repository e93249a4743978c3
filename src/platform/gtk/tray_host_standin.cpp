// A stand-in notification area of the StatusNotifierItem kind, for display
// tests on a private session bus: owns org.kde.StatusNotifierWatcher, takes
// the items that register, and clicks them as a panel would.
//
//   tray_host_standin          prints "ready" once it owns the name, then serves
// Test methods (interface ai.fenwater.quillory.test.TrayHostStandIn):
//   Items() -> as              the registered items
//   Activate()                 a left click on the first item
//   Layout() -> as             its menu's labels, "-" for a separator
//   Click(s label)             chooses that menu entry
#include <gio/gio.h>

#include "standin_service.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Both interfaces are served at /StatusNotifierWatcher: the watcher part accepts items and hosts,
// and the test part reads and drives the first registered item.
constexpr const char* kXml =
    "<node>"
    "<interface name='org.kde.StatusNotifierWatcher'>"
    " <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    " <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    " <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    " <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    " <property name='ProtocolVersion' type='i' access='read'/>"
    "</interface>"
    "<interface name='ai.fenwater.quillory.test.TrayHostStandIn'>"
    " <method name='Items'><arg type='as' direction='out'/></method>"
    " <method name='Activate'/>"
    " <method name='Layout'><arg type='as' direction='out'/></method>"
    " <method name='Click'><arg type='s' direction='in'/></method>"
    "</interface>"
    "</node>";

// Bus names of the registered items in order of registration; duplicates are kept and nothing is
// removed, so the first item stays the one every test method acts on.
std::vector<std::string> g_items;

// One top-level menu entry: its menu id, used to send clicks, and its label as Layout reports it.
struct Entry {
    gint32 id;
    std::string label;
};

// Fetches the first item's whole menu from /MenuBar in one blocking call of up to 5 s and flattens
// its top level; a failed call returns no entries and leaves the reason in error.
std::vector<Entry> menu(GDBusConnection* bus, GError** error) {
    std::vector<Entry> entries;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, g_items.front().c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                    G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error);
    if (!reply) return entries;
    // GetLayout answers (revision, (id, properties, children)); child 1 is the root entry and its
    // child 2 the entries under it, each boxed in a variant, whose own children are skipped.
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* props = nullptr;
        g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
        const gchar* label = nullptr;
        const gchar* type = nullptr;
        // A separator gives '-', any other entry its label, or an empty string when it has none.
        std::string text = g_variant_lookup(props, "type", "&s", &type) && g_strcmp0(type, "separator") == 0 ? "-"
                           : g_variant_lookup(props, "label", "&s", &label)                                  ? label
                                                                                                             : "";
        entries.push_back({id, text});
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return entries;
}

void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
    const std::string m = method;
    if (m == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        g_variant_get(params, "(&s)", &service);
        // An argument that is a unique name (starting with ':') is recorded as is; any other, such
        // as an object path, records the caller's own unique name instead.
        g_items.push_back(service && service[0] == ':' ? service : sender);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // Hosts are accepted and forgotten; IsStatusNotifierHostRegistered reports true regardless.
    if (m == "RegisterStatusNotifierHost") return g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Items") {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& item : g_items) g_variant_builder_add(&list, "s", item.c_str());
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    }
    // Items and the registrations work with no item; every other method needs one and fails here
    // otherwise.
    if (g_items.empty())
        return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                     "no item registered");
    if (m == "Activate") {
        // Sends a left click at (0, 0) without waiting for the item, so the reply says only that
        // the click was sent.
        g_dbus_connection_call(bus, g_items.front().c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                               "Activate", g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               nullptr, nullptr);
        return g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    GError* error = nullptr;
    // Layout and Click both fetch the menu afresh, so they see any entries the item changed since
    // the last call.
    std::vector<Entry> entries = menu(bus, &error);
    if (error) return g_dbus_method_invocation_take_error(invocation, error);
    if (m == "Layout") {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& e : entries) g_variant_builder_add(&list, "s", e.label.c_str());
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    }
    const gchar* label = nullptr;  // Click
    g_variant_get(params, "(&s)", &label);
    // The first entry whose label matches exactly is clicked with a 'clicked' event, int32 0 as
    // data and timestamp 0, sent without waiting; an unmatched label is answered with InvalidArgs.
    for (const auto& e : entries)
        if (e.label == label) {
            g_dbus_connection_call(bus, g_items.front().c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", e.id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no entry %s", label);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
    const std::string p = property;
    // Any property other than these two, that is RegisteredStatusNotifierItems, falls through to
    // the list of item names.
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& item : g_items) g_variant_builder_add(&list, "s", item.c_str());
    return g_variant_builder_end(&list);
}

}  // namespace

int main() {
    return quillory::platform::gtk::serve_on_session_bus("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                         kXml, on_call, on_get);
}
