// Notifications against a stand-in notification service on the session bus.
// Runs only where tests/e2e/hostsvc-notifications.sh provides a private bus
// (QUILLORY_NOTIFY_TEST=1); ctest does not list it.
#include "platform/linux/notifications.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace quillory::platform::freedesktop {
namespace {

// Introspection data for the three methods the service answers. Notify's eight inputs follow the
// freedesktop notification signature, so summary and body are its fourth and fifth arguments.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
    "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
    "</interface></node>";

// Owns org.freedesktop.Notifications on a connection and loop of its own and
// records what it is asked to show.
struct StandInService {
    // Guards shown, which the D-Bus handler appends to on the service thread.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> shown;  // summary, body
    GMainLoop* loop = nullptr;
    std::thread thread;
    bool ready = false;

    void start() {
        std::mutex m;
        std::unique_lock lock(m);
        // All GLib work runs on this thread under a main context of its own, so method calls are
        // dispatched here and not on the test thread.
        thread = std::thread([this] {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            loop = g_main_loop_new(context, FALSE);
            // A connection of its own, opened from DBUS_SESSION_BUS_ADDRESS rather than the shared
            // session bus. The flags make it authenticate as a client and register with the bus
            // daemon, so it can request a name.
            GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
                std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                   GDBusMethodInvocation* call, gpointer data) {
                    auto* self = static_cast<StandInService*>(data);
                    // Each branch returns the void result of the reply call, which ends the lambda
                    // right after answering.
                    if (g_strcmp0(method, "GetServerInformation") == 0)
                        return g_dbus_method_invocation_return_value(
                            call, g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
                    if (g_strcmp0(method, "GetCapabilities") == 0)
                        return g_dbus_method_invocation_return_value(call, g_variant_new_parsed("(['body'],)"));
                    // Any other method is taken as Notify. Children 3 and 4 are the summary and
                    // body, borrowed with &s, so they are valid only while params lives;
                    // emplace_back copies them into std::string.
                    const gchar *summary = nullptr, *body = nullptr;
                    g_variant_get_child(params, 3, "&s", &summary);
                    g_variant_get_child(params, 4, "&s", &body);
                    {
                        std::lock_guard lock(self->mutex);
                        self->shown.emplace_back(summary, body);
                    }
                    // Replies with notification id 1 on every call.
                    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
                },
                nullptr,
                nullptr,
                {}};
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
            g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // Set only after the object is registered and the name request has returned, so the
            // test's calls find the service as soon as start() returns.
            ready = true;
            // Runs until stop() quits the loop. Afterwards the connection is released and the
            // context is popped on the same thread that pushed it.
            g_main_loop_run(loop);
            g_object_unref(bus);
            g_main_context_pop_thread_default(context);
        });
        while (!ready) g_usleep(10000);
    }
    // Once the join returns, the handler can no longer run, so the test can read shown without the
    // mutex.
    void stop() {
        g_main_loop_quit(loop);
        thread.join();
    }
};

TEST(Notifications, ShownThroughTheNotificationService) {
    const char* mode = std::getenv("QUILLORY_NOTIFY_TEST");
    if (!mode || std::string(mode) != "1")
        GTEST_SKIP() << "needs a private bus: run tests/e2e/hostsvc-notifications.sh";
    // notify_init runs once, during this first call. Permission is worked out again on each call
    // from the server query, so the later check sees the service that is started next.
    EXPECT_EQ(notification_permission(), "denied");  // nothing serves notifications yet

    StandInService service;
    service.start();
    EXPECT_TRUE(notifications_available());
    EXPECT_EQ(notification_permission(), "granted");
    platform::Status shown = show_notification("Water the plants", "Task due");
    EXPECT_TRUE(shown) << shown.error();
    service.stop();
    // Exactly one Notify reached the service, carrying the title as its summary and the body
    // unchanged.
    ASSERT_EQ(service.shown.size(), 1u);
    EXPECT_EQ(service.shown[0], std::make_pair(std::string("Water the plants"), std::string("Task due")));
}

}  // namespace
}  // namespace quillory::platform::freedesktop
