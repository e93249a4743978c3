/*
 * Keeps one running process per identifier over the session bus. start() registers an object that
 * serves a Forward method, then asks the bus for a well-known name without queueing. The owner of
 * the name becomes the first instance; any later start sends its arguments and working folder to
 * that owner through Forward and returns forwarded. Forward calls that arrive before attach()
 * provides a handler are held in g_kept and replayed in arrival order once it does.
 * process_arguments and working_folder read this process's own command line and current directory.
 */
#include "platform/linux/single_instance.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <gio/gio.h>

namespace quillory::platform::freedesktop {

namespace {

// Upper bound, in milliseconds, on the wait for the running instance's reply to Forward.
constexpr int kForwardTimeoutMs = 10000;
constexpr const char* kInterface = "ai.fenwater.quillory.SingleInstance";
constexpr const char* kObjectPath = "/ai/fenwater/quillory/SingleInstance";
constexpr const char* kIntrospection =
    "<node><interface name='ai.fenwater.quillory.SingleInstance'>"
    "<method name='Forward'><arg type='s' name='working_folder' direction='in'/>"
    "<arg type='as' name='arguments' direction='in'/></method>"
    "</interface></node>";

struct Forwarded {
    std::vector<std::string> args;
    std::string folder;
};

// Process-wide state shared by on_method_call, which runs in D-Bus dispatch, and by attach. g_kept
// grows only while g_handler is empty.
ForwardedStart g_handler;
std::vector<Forwarded> g_kept;

// D-Bus strings must be valid UTF-8, so bad byte sequences are replaced before sending.
// g_utf8_make_valid puts U+FFFD in place of each one; for example, "a\xFFb" becomes "a", U+FFFD,
// "b".
std::string valid_utf8(const std::string& s) {
    gchar* v = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out = v;
    g_free(v);
    return out;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "Forward") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
        return;
    }
    const gchar* folder = nullptr;
    GVariantIter* iter = nullptr;
    // The folder is borrowed with &s, and the array arrives as an iterator that must be freed.
    // Both are copied into start before answering, because the reply gives up the invocation that
    // owns parameters.
    g_variant_get(parameters, "(&sas)", &folder, &iter);
    Forwarded start{{}, folder ? folder : ""};
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) start.args.emplace_back(arg);
    g_variant_iter_free(iter);
    // Answer first: the second process need not wait for our windows.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // With a handler, the start is delivered at once; otherwise it waits in g_kept until attach.
    if (g_handler) g_handler(std::move(start.args), std::move(start.folder));
    else g_kept.push_back(std::move(start));
}

}  // namespace

InstanceRole SingleInstance::start(const std::string& identifier, const std::vector<std::string>& args,
                                   const std::string& folder) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus, running without single-instance forwarding: %s\n",
                     error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return InstanceRole::no_bus;
    }
    // For example, the identifier "x.y" claims the name "x.y.SingleInstance".
    const std::string name = identifier + ".SingleInstance";

    // Serve the method before owning the name, so no call can find it missing.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Built on the first call only; any later call reuses the same parsed node and vtable.
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    guint registration =
        g_dbus_connection_register_object(bus, kObjectPath, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);

    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name.c_str(), 0x4u /* DO_NOT_QUEUE */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        std::fprintf(stderr, "cannot claim the single-instance name: %s\n", error->message);
        g_error_free(error);
        return InstanceRole::no_bus;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Getting the name now and already owning it both make this process the first instance.
    // Because of DO_NOT_QUEUE, any other result means another process owns the name.
    if (result == 1 /* PRIMARY_OWNER */ || result == 4 /* ALREADY_OWNER */) return InstanceRole::first;

    // A second start: hand everything to the running process. Its answer and
    // any failure are not examined; this start ends either way.
    g_dbus_connection_unregister_object(bus, registration);
    // Each argument and the folder pass through valid_utf8, since an `s` value holding invalid
    // UTF-8 cannot be sent.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const std::string& a : args) g_variant_builder_add(&list, "s", valid_utf8(a).c_str());
    GVariant* answer = g_dbus_connection_call_sync(bus, name.c_str(), kObjectPath, kInterface, "Forward",
                                                   g_variant_new("(sas)", valid_utf8(folder).c_str(), &list), nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, kForwardTimeoutMs, nullptr, nullptr);
    if (answer) g_variant_unref(answer);
    // Pushes out any queued outgoing messages before this start returns.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return InstanceRole::forwarded;
}

void SingleInstance::attach(ForwardedStart handler) {
    g_handler = std::move(handler);
    // The kept list is moved out and g_kept is cleared first. A moved-from vector is valid but its
    // contents are unspecified, so the clear makes sure g_kept is empty.
    std::vector<Forwarded> kept = std::move(g_kept);
    g_kept.clear();
    for (Forwarded& f : kept) g_handler(std::move(f.args), std::move(f.folder));
}

// /proc/self/cmdline ends each argument with a NUL. Splitting at the NULs turns "q\0--x\0" into
// {"q", "--x"}, and the final NUL adds no empty entry. An empty argument in the middle, as in
// "a\0\0b\0", stays as "". An unreadable file gives an empty list.
std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Gives an empty string when the current directory cannot be read, for instance after it has been
// removed.
std::string working_folder() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    return ec ? std::string() : dir.string();
}

}  // namespace quillory::platform::freedesktop
