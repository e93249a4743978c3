// Runs an application on GTK 3 and WebKitGTK. Returns the exit code; a start
// that cannot complete writes its reason on stderr and returns 101.
#pragma once

#include "../application.h"

namespace quillory::platform {

int run_gtk_application(AppDefinition def);

// Whether this is a test build, which the end-to-end tests may drive.
bool automation_build();

}  // namespace quillory::platform
