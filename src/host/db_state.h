// The database bridge's state as the host keeps it in the managed-state registry.
#pragma once

#include <memory>

#include "db/bridge.h"
#include "platform/application.h"

namespace quillory::host {

struct ManagedDb {
    std::shared_ptr<db::DbState> state;
};

// The registered state, or null before the set-up hook has run.
inline std::shared_ptr<db::DbState> try_db_state(platform::Application& app) {
    auto managed = app.state().try_get<ManagedDb>();
    return managed ? managed->state : nullptr;
}

// Tells the bridge that a window with this label now exists, so its first
// database command may open a connection. Call for every window the host makes.
inline void note_window_created(platform::Application& app, std::string_view label) {
    if (auto state = try_db_state(app)) db::window_created(*state, label);
}

}  // namespace quillory::host
