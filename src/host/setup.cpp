#include "setup.h"

#include <iostream>
#include <system_error>

#include "db_state.h"
#include "hostsvc/share_usage.h"
#include "tray.h"
#include "windows.h"

namespace quillory::host {

platform::Status app_setup(const SetupOptions& options, platform::Application& app) {
    std::ostream& report = options.diagnostics ? *options.diagnostics : std::cerr;

    // 1-2. The per-user data folder, with any missing parents.
    auto dir = app.app_data_dir();
    if (!dir) return platform::Status::failure(dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec || !std::filesystem::is_directory(*dir))
        return platform::Status::failure(
            (ec ? ec : std::make_error_code(std::errc::file_exists)).message() + " (os error " +
            std::to_string(ec ? ec.value() : static_cast<int>(std::errc::file_exists)) + ")");

    // 3. The usage-sharing switch from the marker file.
    hostsvc::load_share_usage(*dir);

    // 4. The database state; no connection opens before a window's first command.
    app.state().manage(std::make_shared<ManagedDb>(ManagedDb{db::make_db_state(*dir / "quillory.sqlite3")}));
    for (const auto& window : app.windows()) note_window_created(app, window->label());

    // 5. Tray.
    if (auto tray = build_tray(app); !tray) return tray;

    // 6. The hidden quick-add window.
    if (auto quick_add = create_quick_add_window(app); !quick_add) return platform::Status::failure(quick_add.error());

    // 7. Ctrl+Shift+Space. Another program may hold it: the tray's Quick Add
    // item still reaches the window, so the start goes on without it.
    if (auto shortcut = app.register_shortcut(options.shortcut, "Show or hide Quick Add"); !shortcut) {
        report << "quillory: the quick-add shortcut is not available: " << shortcut.error() << "\n";
        if (options.shortcut_unavailable) options.shortcut_unavailable(shortcut.error());
    }

    // 8-9. Deep-link schemes and their listener; a failed registration leaves
    // links unhandled but the program usable.
    if (options.deep_links)
        if (auto links = options.deep_links(app); !links)
            report << "quillory: deep links are not available: " << links.error() << "\n";

    return platform::Status::success();
}

}  // namespace quillory::host
