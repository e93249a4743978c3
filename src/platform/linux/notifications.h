// Operating-system notifications for the interface, over libnotify (the
// freedesktop.org notification service on the session bus). There is no
// per-program permission on Linux: permission is "granted" while a
// notification service answers, "denied" otherwise.
#pragma once

#include <string>

#include "platform/result.h"

namespace quillory::platform::freedesktop {

bool notifications_available();
std::string notification_permission();  // "granted" or "denied"
platform::Status show_notification(const std::string& title, const std::string& body);

}  // namespace quillory::platform::freedesktop
