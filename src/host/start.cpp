/*
 * Start-up helpers for run: a thread with a large stack, removal of the inspector variables, and
 * the application definition built from the context. make_definition wires asset serving, command
 * access checks, background jobs on the database worker pool, the set-up hook, the shortcut and
 * termination. The command table is added later by add_host_services.
 */
#include "start.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "config/assets.h"
#include "db/worker_pool.h"
#include "platform/args.h"
#include "platform/system.h"
#include "hostsvc/url_opener.h"
#include "hostsvc/window_flush.h"
#include "setup.h"
#include "windows.h"

namespace quillory::host {
platform::Status run_on_big_stack(const std::string& name, std::size_t stack_bytes, std::function<void()> job) {
    return platform::os::run_thread_and_wait(name, stack_bytes, std::move(job));
}

void close_web_inspector(platform::Environment& environment, bool automation_build) {
    // Both conditions must hold: a release build ignores the variable, and a test build needs it
    // to be exactly "1".
    if (automation_build && environment.get("QUILLORY_AUTOMATION") == "1") return;
    // Every name with the prefix is removed, and names without it are kept.
    for (const std::string& name : environment.names())
        if (name.starts_with("WEBKIT_INSPECTOR")) environment.unset(name);
}

platform::AppDefinition make_definition(const config::AppContext& context, platform::Desktop* desktop) {
    platform::AppDefinition def;
    def.identifier = context.config.identifier;
    def.product_name = context.package.name;
    for (const auto& w : context.config.windows)
        if (w.create) def.windows.push_back(w.spec);
    // The decoded assets are copied once and owned by the serving closure.
    auto assets = std::make_shared<config::DecodedAssets>(*context.assets);
    def.assets = [assets](std::string_view path) {
        platform::AssetResponse response;
        auto served = config::serve_asset(*assets, path);
        // Failing to serve an asset yields a 500 plain-text answer instead of an empty one.
        if (!served) {
            response.status = 500;
            response.content_type = "text/plain";
            response.body = std::make_shared<const std::string>("the embedded interface is damaged");
            return response;
        }
        response.body = std::move(served->body);
        response.content_type = served->content_type;
        if (served->policy_header) response.headers.emplace_back("Content-Security-Policy", *served->policy_header);
        return response;
    };
    def.access = [](std::string_view label, bool local, std::string_view key) {
        return config::check_command(label, local, key).allowed;
    };
    def.external_link_allowed = hostsvc::url_in_scope;
    def.read_args = platform::read_request_json;
    def.background = [](std::function<void()> job, std::string_view window) {
        // The window label picks the job's worker affinity in the shared pool.
        db::WorkerPool::shared().post(std::move(job), db::affinity_of(window));
    };
    SetupOptions setup;
    setup.shortcut = QUICK_ADD_SHORTCUT;
    // Neither the desktop portal nor a key grab: the user learns where Quick Add is.
    auto tell_user = [desktop](const std::string& reason) {
        if (desktop)
            (void)desktop->notify(
                "Quick Add shortcut unavailable",
                "Ctrl+Shift+Space could not be registered (" + reason + "). Quick Add stays in the tray menu.");
    };
    setup.shortcut_unavailable = tell_user;
    def.shortcut_failed = tell_user;
    def.setup = [setup](platform::Application& app) { return app_setup(setup, app); };
    def.window_event = handle_window_event;
    // The shortcut is captured by value so each press is compared against it.
    def.shortcut = [held = QUICK_ADD_SHORTCUT](platform::Application& app, const platform::Shortcut& s,
                                               platform::ShortcutState state) {
        handle_quick_add_shortcut(held, app, s, state);
    };
    def.default_window_icon = context.default_window_icon;
    // Ctrl+C and a logout end the program as the tray's Quit does.
    def.on_terminate = [](platform::Application& app) { hostsvc::quit_after_flush(app, 0); };
    return def;
}

}  // namespace quillory::host
