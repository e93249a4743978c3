/*
 * Builds the host's services and hooks them into an application definition. It reads deep-link
 * schemes and updater settings from the plugin settings, claims the single instance, builds the
 * command table, and wraps the definition's window-event and set-up hooks. The definition's own
 * hooks must be set before add_host_services runs: they are moved into the wrappers, and the
 * set-up one runs first while the window-event one runs last. Shared pointers keep the links and
 * the close handler alive for as long as the hooks exist.
 */
#include "host/host_services.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "db_state.h"
#include "keychain/keychain.h"
#include "host/host_commands.h"
#include "host/windows.h"
#include "windows/note_window.h"

namespace quillory::host {

using nlohmann::json;
using platform::CommandCall;
using platform::CommandResult;

namespace {

// The "desktop" entry under "deep-link" may be a single object or an array of objects. Malformed
// entries and non-string schemes are skipped, so
// {"desktop":[{"schemes":["a"]},{"schemes":["b",1]}]} gives ["a","b"].
std::vector<std::string> configured_schemes(const json& settings) {
    std::vector<std::string> schemes;
    auto add = [&](const json& protocol) {
        if (protocol.is_object() && protocol.contains("schemes") && protocol["schemes"].is_array())
            for (const json& s : protocol["schemes"])
                if (s.is_string()) schemes.push_back(s.get<std::string>());
    };
    if (!settings.is_object() || !settings.contains("deep-link")) return schemes;
    // A missing "desktop" entry yields a null value, which add ignores, so the list stays empty.
    const json& desktop = settings["deep-link"].value("desktop", json());
    if (desktop.is_array())
        for (const json& p : desktop) add(p);
    else add(desktop);
    return schemes;
}

// Only string endpoints are kept, and the public key defaults to empty. The version falls back to
// "0.1.0" when the config has none. The install folder comes from the variable only when its value
// starts with '/'; otherwise it is the program's folder, and it stays unset when neither is
// available.
hostsvc::updater::Settings update_settings(const config::AppContext& context, platform::Desktop& desktop) {
    hostsvc::updater::Settings s;
    const json& u = context.config.plugin_settings.value("updater", json::object());
    if (u.contains("endpoints") && u["endpoints"].is_array())
        for (const json& e : u["endpoints"])
            if (e.is_string()) s.endpoints.push_back(e.get<std::string>());
    s.pubkey = u.value("pubkey", std::string());
    s.current_version = context.config.version.empty() ? "0.1.0" : context.config.version;
    // The install folder is the executable's own; tests point it elsewhere.
    if (const char* dir = std::getenv("QUILLORY_INSTALL_DIR"); dir && dir[0] == '/') s.install_dir = dir;
    else if (auto exe = desktop.program_path()) s.install_dir = exe->parent_path();
    return s;
}

}  // namespace

bool add_host_services(platform::AppDefinition& def, const config::AppContext& context, platform::Desktop& desktop) {
    auto links = std::make_shared<hostsvc::DeepLinks>(configured_schemes(context.config.plugin_settings));
    // The arguments are read once, and the same list serves both the instance claim and the start
    // links.
    const std::vector<std::string> args = desktop.process_arguments();

    // Single instance: decided before any window, tray or set-up exists.
    if (desktop.claim_single_instance(def.identifier, args, desktop.working_folder()) ==
        platform::InstanceRole::forwarded)
        return false;
    // Only the first instance gets here; its own start arguments may carry a link.
    links->take_start_arguments(args);

    auto services = std::make_shared<PluginServices>();
    services->deep_links = links;
    services->flush = hostsvc::window_flush();
    services->desktop = &desktop;
    services->updates = update_settings(context, desktop);
    // The package name falls back to the product constant, and the program path falls back to a
    // bare name.
    services->autostart = {context.package.name.empty() ? config::kProductName : context.package.name,
                           desktop.program_path().value_or("quillory")};
    CommandServices commands;
    commands.plugins = services;
    commands.credential =
        std::make_shared<keychain::Credential>(desktop, keychain::keychain_entry(config::kIdentifier), std::cerr);
    commands.product_name = context.package.name;
    // The version is built from the package's parts, so 1, 4 and 0 give "1.4.0"; this is separate
    // from the updater's version, which comes from the config.
    commands.version = std::to_string(context.package.major) + "." + std::to_string(context.package.minor) + "." +
                       std::to_string(context.package.patch);
    commands.identifier = context.config.identifier;
    def.commands = command_table(commands);

    auto closer = std::make_shared<windows::NoteWindowCloser>(hostsvc::window_flush());
    def.window_event = [inner = std::move(def.window_event), closer](
                           platform::Application& app, platform::Window& window, platform::WindowEvent& event) {
        // Focus and blur are emitted for every window before the close handler sees the event. An
        // event the handler takes never reaches the inner hook.
        if (event.kind == platform::WindowEventKind::focus_changed)
            app.emit(std::string(event.focused ? kWindowFocusEvent : kWindowBlurEvent), {{"label", window.label()}});
        if (closer->on_window_event(app, window, event)) return;
        if (inner) inner(app, window, event);
    };

    // After the core's set-up: register the schemes for this user and start
    // taking forwarded starts.
    def.setup = [inner = std::move(def.setup), links, identifier = def.identifier, product = def.product_name,
                 &desktop](platform::Application& app) {
        // The core's set-up runs first; if it fails, its status is returned unchanged, and neither
        // the registration nor the listener is set up.
        if (inner)
            if (platform::Status s = inner(app); !s) return s;
        // A failed registration leaves links from the system unhandled, but
        // the program usable; forwarded starts still arrive.
        if (!links->schemes().empty()) {
            auto exe = desktop.program_path();
            platform::Status registered =
                exe ? desktop.register_url_schemes(identifier, product, links->schemes(), *exe)
                    : platform::Status::failure("the program's own path cannot be read");
            if (!registered)
                std::fprintf(stderr, "quillory: deep links are not available: %s\n", registered.error().c_str());
        }
        // The listener starts only after set-up succeeds; each forwarded start's arguments go to
        // the links, with show_main_window to bring the window forward, and the working folder is
        // ignored. `app` is captured by reference.
        desktop.on_forwarded_start([links, &app](std::vector<std::string> forwarded, std::string) {
            links->on_second_start(app, forwarded, show_main_window);
        });
        return platform::Status::success();
    };
    return true;
}

}  // namespace quillory::host
