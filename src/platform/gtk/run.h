// Runs an application on GTK 3 and WebKitGTK. Returns the exit code; a start
// that cannot complete writes its reason on stderr and returns 101.
#pragma once

#include "../application.h"

namespace quillory::platform {

int run_gtk_application(AppDefinition def);

}  // namespace quillory::platform
