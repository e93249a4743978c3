// Wires the host services into the application: the command table (with the
// services its commands work with), single instance and deep links,
// note windows' close handshake, focus events and the set-up of the scheme
// registration.
#pragma once

#include <memory>

#include "config/identity.h"
#include "host/command_table.h"
#include "platform/application.h"

namespace quillory::host {

// Adds the services to `def`. Returns false in a second start, which has
// handed its working folder and arguments to the running process and must
// now end with code 0.
bool add_host_services(platform::AppDefinition& def, const config::AppContext& context, platform::Desktop& desktop);

}  // namespace quillory::host
