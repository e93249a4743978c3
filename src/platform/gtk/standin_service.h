// What the display tests' stand-ins of desktop services share: serve the
// interfaces of `xml` at `path` on the session bus, own `name`, print "ready"
// once it is owned, and run until killed.
#pragma once

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

namespace quillory::platform::gtk {

inline int serve_on_session_bus(const char* name, const char* path, const char* xml, GDBusInterfaceMethodCallFunc call,
                                GDBusInterfaceGetPropertyFunc get) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static GDBusInterfaceVTable vtable{};
    vtable.method_call = call;
    vtable.get_property = get;
    for (int i = 0; node->interfaces[i]; ++i)
        g_dbus_connection_register_object(bus, path, node->interfaces[i], &vtable, nullptr, nullptr, nullptr);
    g_bus_own_name_on_connection(
        bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) {
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar* lost, gpointer) {
            std::fprintf(stderr, "cannot own %s\n", lost);
            std::exit(1);
        },
        nullptr, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}

}  // namespace quillory::platform::gtk
