// The tray icon as a StatusNotifierItem (KDE, GNOME's AppIndicator support,
// XFCE, waybar, ...), used where a StatusNotifierWatcher runs on the session
// bus: a left click arrives as Activate, so it can open the main window; the
// menu is published over com.canonical.dbusmenu, and a host that asks with
// ContextMenu gets the same menu as a popup.
#include "gtk_app.h"

#include <unistd.h>

namespace quillory::platform::gtk {
namespace {

// The watcher is given only the connection's unique name when the item registers, so the item's
// object lives at this fixed path on that connection.
constexpr const char* kItemPath = "/StatusNotifierItem";
// The path returned by the item's Menu property; the dbusmenu calls for the tray menu arrive on
// the object exported here.
constexpr const char* kMenuPath = "/MenuBar";
// Used both as the watcher's bus name and as its interface name in the calls below.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// The order matters: start_status_notifier exports interfaces[0] (the item) at kItemPath and
// interfaces[1] (dbusmenu) at kMenuPath.
constexpr const char* kXml =
    "<node>"
    "<interface name='org.kde.StatusNotifierItem'>"
    " <method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    " <method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    " <method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    " <method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    " <property name='Category' type='s' access='read'/><property name='Id' type='s' access='read'/>"
    " <property name='Title' type='s' access='read'/><property name='Status' type='s' access='read'/>"
    " <property name='IconName' type='s' access='read'/><property name='IconPixmap' type='a(iiay)' access='read'/>"
    " <property name='ToolTip' type='(sa(iiay)ss)' access='read'/><property name='ItemIsMenu' type='b' access='read'/>"
    " <property name='Menu' type='o' access='read'/>"
    "</interface>"
    "<interface name='com.canonical.dbusmenu'>"
    " <method name='GetLayout'><arg type='i' direction='in'/><arg type='i' direction='in'/><arg type='as' "
    "direction='in'/>"
    "  <arg type='u' direction='out'/><arg type='(ia{sv}av)' direction='out'/></method>"
    " <method name='GetGroupProperties'><arg type='ai' direction='in'/><arg type='as' direction='in'/>"
    "  <arg type='a(ia{sv})' direction='out'/></method>"
    " <method name='GetProperty'><arg type='i' direction='in'/><arg type='s' direction='in'/><arg type='v' "
    "direction='out'/></method>"
    " <method name='Event'><arg type='i' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='in'/>"
    "  <arg type='u' direction='in'/></method>"
    " <method name='EventGroup'><arg type='a(isvu)' direction='in'/><arg type='ai' direction='out'/></method>"
    " <method name='AboutToShow'><arg type='i' direction='in'/><arg type='b' direction='out'/></method>"
    " <method name='AboutToShowGroup'><arg type='ai' direction='in'/><arg type='ai' direction='out'/>"
    "  <arg type='ai' direction='out'/></method>"
    " <signal name='LayoutUpdated'><arg type='u'/><arg type='i'/></signal>"
    " <signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})'/><arg type='a(ias)'/></signal>"
    " <property name='Version' type='u' access='read'/><property name='TextDirection' type='s' access='read'/>"
    " <property name='Status' type='s' access='read'/><property name='IconThemePath' type='as' access='read'/>"
    "</interface>"
    "</node>";

// Menu entries are numbered from 1 in menu order; 0 is the root.
GVariant* entry_properties(const MenuEntry& entry) {
    // A separator carries only "type" and "visible"; any other entry carries "label", "enabled"
    // and "visible". The dictionary is returned unowned so that the "@a{sv}" of the caller takes
    // it.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    if (entry.separator) {
        g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    } else {
        g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(entry.text.c_str()));
        g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
    }
    g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&b);
}

// Builds a flat tree: the root has id 0 with children-display "submenu", and each entry is a leaf
// with an empty child list. For example, a menu of three entries gives children with ids 1, 2 and
// 3, and GetGroupProperties and Event map id n back to spec.menu[n - 1].
GVariant* layout(const TraySpec& spec) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (std::size_t i = 0; i < spec.menu.size(); ++i) {
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
        g_variant_builder_add(
            &children, "v",
            g_variant_new("(i@a{sv}av)", static_cast<gint32>(i + 1), entry_properties(spec.menu[i]), &none));
    }
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_new("(i@a{sv}av)", 0, g_variant_builder_end(&root), &children);
}

// ARGB32 in network byte order, as the item's pixmaps travel.
GVariant* pixmaps(const std::optional<Icon>& icon) {
    // Returns an empty list when there is no icon, the width is not positive, or the byte count
    // does not match. For example, a 16×16 icon needs exactly 16 × 16 × 4 = 1024 bytes, or no
    // pixmap is sent.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (icon && icon->width > 0 && icon->rgba.size() == static_cast<std::size_t>(icon->width * icon->height * 4)) {
        std::vector<guchar> argb(icon->rgba.size());
        // Each RGBA pixel is rotated to A, R, G, B. For example, the bytes (10, 20, 30, 255)
        // become (255, 10, 20, 30).
        for (std::size_t p = 0; p < icon->rgba.size(); p += 4) {
            argb[p] = icon->rgba[p + 3];
            argb[p + 1] = icon->rgba[p];
            argb[p + 2] = icon->rgba[p + 1];
            argb[p + 3] = icon->rgba[p + 2];
        }
        // g_variant_new_fixed_array copies the bytes, so the local vector may be freed when the
        // block ends.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", icon->width, icon->height, bytes);
    }
    return g_variant_builder_end(&list);
}

// Does nothing when no tray exists or its spec has no event handler.
void tray_event(GtkApp& app, TrayEventKind kind, MouseButton button) {
    if (app.tray && app.tray->spec.on_event) app.tray->spec.on_event(app, TrayEvent{kind, button, true});
}

// One handler serves both exported objects. Any interface other than StatusNotifierItem is handled
// as dbusmenu. It reads app.tray without a check, so the tray must exist while these objects are
// exported.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto& app = *static_cast<GtkApp*>(data);
    const TraySpec& spec = app.tray->spec;
    if (g_strcmp0(interface, "org.kde.StatusNotifierItem") == 0) {
        // Every item method returns nothing, so the empty reply goes out before the tray handlers
        // run. Scroll is answered and otherwise ignored.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (g_strcmp0(method, "Activate") == 0) tray_event(app, TrayEventKind::click, MouseButton::left);
        else if (g_strcmp0(method, "SecondaryActivate") == 0)
            tray_event(app, TrayEventKind::click, MouseButton::middle);
        else if (g_strcmp0(method, "ContextMenu") == 0) {
            tray_event(app, TrayEventKind::click, MouseButton::right);
            // A right click is reported to the tray handler and also opens the GTK menu at the
            // pointer, when one has been built.
            if (app.tray->menu) gtk_menu_popup_at_pointer(GTK_MENU(app.tray->menu), nullptr);
        }
        return;
    }
    // The parent id, depth and property names are not read. The whole tree is always returned,
    // under the fixed revision 1.
    if (g_strcmp0(method, "GetLayout") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, layout(spec)));
    } else if (g_strcmp0(method, "GetGroupProperties") == 0) {
        GVariantIter* ids = nullptr;
        // The requested property names are skipped, and every known property is returned for each
        // id.
        g_variant_get(params, "(aias)", &ids, nullptr);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id = 0;
        // Ids outside 1..menu size are left out, including the root id 0.
        while (g_variant_iter_next(ids, "i", &id))
            if (id >= 1 && static_cast<std::size_t>(id) <= spec.menu.size())
                g_variant_builder_add(&out, "(i@a{sv})", id, entry_properties(spec.menu[id - 1]));
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (g_strcmp0(method, "GetProperty") == 0) {
        // Every GetProperty request is answered with an empty string, whatever the id or name.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_string("")));
    } else if (g_strcmp0(method, "Event") == 0 || g_strcmp0(method, "EventGroup") == 0) {
        std::vector<gint32> clicked;
        if (g_strcmp0(method, "Event") == 0) {
            gint32 id = 0;
            const gchar* event = nullptr;
            // Only the id and the event name are read; the event's data and timestamp are skipped.
            g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
            if (g_strcmp0(event, "clicked") == 0) clicked.push_back(id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            GVariantIter* events = nullptr;
            g_variant_get(params, "(a(isvu))", &events);
            gint32 id = 0;
            const gchar* event = nullptr;
            GVariant* payload = nullptr;
            guint32 time = 0;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, &time)) {
                if (g_strcmp0(event, "clicked") == 0) clicked.push_back(id);
                g_variant_unref(payload);
            }
            g_variant_iter_free(events);
            // An empty id list is returned, so no event is reported back as failed.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", nullptr));
        }
        // The handlers run only after the reply has been sent. For example, with the menu [A,
        // separator, B], a click on id 2 is dropped and a click on id 3 calls on_menu with B's id.
        // Out-of-range ids are dropped too.
        for (gint32 id : clicked)
            if (id >= 1 && static_cast<std::size_t>(id) <= spec.menu.size() && !spec.menu[id - 1].separator &&
                spec.on_menu)
                spec.on_menu(app, spec.menu[id - 1].id);
    } else if (g_strcmp0(method, "AboutToShow") == 0) {
        // FALSE tells the host the layout it holds needs no update before the menu is shown.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else {  // AboutToShowGroup
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
    }
}

// The dbusmenu properties are constants. The item's properties come from the tray spec, which is
// read on every request, so the current spec is always what is returned.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property, GError**,
                 gpointer data) {
    auto& app = *static_cast<GtkApp*>(data);
    const TraySpec& spec = app.tray->spec;
    if (g_strcmp0(interface, "com.canonical.dbusmenu") == 0) {
        if (g_strcmp0(property, "Version") == 0) return g_variant_new_uint32(3);
        if (g_strcmp0(property, "TextDirection") == 0) return g_variant_new_string("ltr");
        if (g_strcmp0(property, "Status") == 0) return g_variant_new_string("normal");
        // The only remaining dbusmenu property is IconThemePath, answered with an empty list.
        return g_variant_new_strv(nullptr, 0);  // IconThemePath
    }
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(spec.id.c_str());
    if (name == "Title") return g_variant_new_string(spec.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    // When the spec has an icon, IconName is empty so hosts draw IconPixmap; otherwise a themed
    // icon is named.
    if (name == "IconName") return g_variant_new_string(spec.icon ? "" : "appointment-new");
    if (name == "IconPixmap") return pixmaps(spec.icon);
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    // ToolTip: icon name, icon pixmaps, title, text.
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(sa(iiay)ss)", "", &none, spec.tooltip.c_str(), "");
}

}  // namespace

// Checks that a watcher owns its name, exports both objects, and then registers the item. It
// returns false at the first step that fails. It writes tray->status_notifier, so the tray must
// already exist.
bool GtkApp::start_status_notifier() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // A missing answer within 2000 ms is treated as no watcher.
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean has_watcher = FALSE;
    if (owner) {
        g_variant_get(owner, "(b)", &has_watcher);
        g_variant_unref(owner);
    }
    if (!has_watcher) {
        g_object_unref(bus);
        return false;
    }
    // Parsed once and shared by every later call, because it is a function-local static.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // The same table serves both objects; on_call and on_get tell them apart by interface name.
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_connection_register_object(bus, kMenuPath, node->interfaces[1], &vtable, this, nullptr, nullptr);
    GError* error = nullptr;
    // The item is registered by the connection's unique name; the watcher then finds it at
    // kItemPath.
    GVariant* registered =
        g_dbus_connection_call_sync(bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                                    g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!registered) {
        g_printerr("quillory: the notification area refused the tray icon: %s\n", error ? error->message : "no answer");
        if (error) g_error_free(error);
        return false;
    }
    g_variant_unref(registered);
    // The connection is kept so that status_notifier_shown can query the watcher over it.
    tray->status_notifier = bus;
    return true;
}

// Asks the watcher whether any host has registered to display items. It returns false when there
// is no tray or connection, when no answer comes within 2000 ms, or when the value is not a
// boolean.
bool GtkApp::status_notifier_shown() {
    if (!tray || !tray->status_notifier) return false;
    GVariant* answer = g_dbus_connection_call_sync(
        tray->status_notifier, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!answer) return false;
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    const bool shown = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(answer);
    return shown;
}

}  // namespace quillory::platform::gtk
