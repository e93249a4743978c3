#include "platform/linux/notifications.h"

#include <libnotify/notify.h>

namespace quillory::platform::freedesktop {

namespace {
// libnotify's set-up is not thread-safe and the first notification may come
// from any worker: it runs once, on whichever thread gets here first, while
// the others wait for its outcome.
bool ready() {
    static const bool initted = notify_init("Quillory");
    return initted;
}
}  // namespace

bool notifications_available() {
    if (!ready()) return false;
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
    bool found = notify_get_server_info(&name, &vendor, &version, &spec);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec);
    return found;
}

std::string notification_permission() { return notifications_available() ? "granted" : "denied"; }

platform::Status show_notification(const std::string& title, const std::string& body) {
    if (!ready()) return platform::Status::failure("the notification service cannot be reached");
    NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
    notify_notification_set_app_name(n, "Quillory");
    GError* error = nullptr;
    bool shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!shown) {
        std::string text = error ? error->message : "the notification could not be shown";
        if (error) g_error_free(error);
        return platform::Status::failure(text);
    }
    return platform::Status::success();
}

}  // namespace quillory::platform::freedesktop
