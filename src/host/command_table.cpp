#include "host/command_table.h"

#include <algorithm>

#include "host/db_state.h"
#include "host/host_commands.h"
#include "host/windows.h"
#include "platform/args.h"
#include "platform/events.h"
#include "windows/note_window.h"

namespace quillory::host {

using nlohmann::json;
using platform::CommandCall;
using platform::CommandResult;

namespace {

// The window a window command acts on: `label` when given, else the caller.
std::shared_ptr<platform::Window> target_window(CommandCall& call) {
    std::string label = call.label;
    if (call.args.is_object() && call.args.contains("label") && call.args["label"].is_string())
        label = call.args["label"].get<std::string>();
    auto window = call.app->get_window(label);
    if (!window) call.reply(CommandResult::failure("window not found"));
    return window;
}

template <class Op>
platform::CommandEntry window_op(Op op) {
    return platform::on_main([op](CommandCall call) {
        if (auto w = target_window(call)) call.reply(op(*w));
    });
}

long read_rid(const CommandCall& call) {
    if (!call.args.is_object()) return -1;
    auto it = call.args.find("rid");
    return it != call.args.end() && it->is_number_integer() ? it->get<long>() : -1;
}

json describe(long rid, const hostsvc::updater::Update& u) {
    return {{"rid", rid},           {"currentVersion", u.current_version},
            {"version", u.version}, {"date", u.date},
            {"body", u.notes},      {"rawJson", u.raw}};
}

// Installs verified bytes (on the calling worker), then lets every window
// write what it holds and ends the process with code 0, so the next start
// runs the new files.
void install_and_end(std::shared_ptr<PluginServices> s, CommandCall call, const std::string& package) {
    platform::Status installed = hostsvc::updater::install_package(s->updates.install_dir, package);
    if (!installed) return call.reply(installed);
    platform::Application* app = call.app;
    call.reply(CommandResult::success());
    app->dispatch([s, app] { s->flush->request_all(*app, [app] { app->exit(0); }); });
}

// The three credential commands run as tasks on the shared runtime's worker
// that read their arguments: the vault may wait on its service (and on the
// user unlocking the keyring), never on the main thread.
void keychain_command(keychain::Credential& credential, CommandCall call) {
    std::optional<std::string> secret;
    if (call.name == "keychain_set") {
        secret = platform::read_string_arg(call, "secret");
        if (!secret) return;
    }
    keychain::Reply r = call.name == "keychain_get"   ? credential.get()
                        : call.name == "keychain_set" ? credential.set(*secret)
                                                      : credential.remove();
    if (secret) std::fill(secret->begin(), secret->end(), '\0');
    call.reply(std::move(r));
}

// Window creation belongs to the main thread, where the dispatcher runs.
void open_note_window_command(CommandCall call) {
    auto id = platform::read_string_arg(call, "noteId");
    if (!id) return;
    platform::Status opened = windows::open_note_window(*call.app, *id);
    if (opened) note_window_created(*call.app, std::string(windows::kNoteLabelPrefix) + *id);
    call.reply(opened);
}

platform::CommandEntry answer_with(json value) {
    return platform::on_worker([value](CommandCall call) { call.reply(CommandResult::success(value)); });
}

}  // namespace

platform::CommandTable command_table(const CommandServices& services) {
    using platform::on_main;
    using platform::on_worker;
    const std::shared_ptr<PluginServices>& s = services.plugins;
    platform::CommandTable t;

    // The local database, on the calling window's connection.
    t["db_query"] = database_command();
    t["db_exec"] = database_command();
    t["db_transaction"] = database_command();

    // Usage sharing: a marker file, switched on the main thread.
    t["set_share_usage"] = on_main(set_share_usage_command);

    // The refresh token in the system's credential store.
    auto credential = services.credential;
    auto vault = on_worker([credential](CommandCall call) { keychain_command(*credential, std::move(call)); });
    t["keychain_get"] = vault;
    t["keychain_set"] = vault;
    t["keychain_delete"] = vault;

    t["open_note_window"] = on_main(open_note_window_command);

    // The application's identity.
    t["plugin:app|name"] = answer_with(services.product_name);
    t["plugin:app|version"] = answer_with(services.version);
    t["plugin:app|identifier"] = answer_with(services.identifier);

    // Events between windows. The window-flush handshake listens to the
    // pages' answers as they are emitted.
    t["plugin:event|emit"] = on_main(hostsvc::observe_flush_answers(platform::emit_command, s->flush));
    t["plugin:event|emit_to"] = on_main(hostsvc::observe_flush_answers(platform::emit_to_command, s->flush));
    t["plugin:event|listen"] = on_main(platform::listen_command);
    t["plugin:event|unlisten"] = on_main(platform::unlisten_command);

    // Windows. Closing a note window goes through its close request, which
    // lets the page write first; main and quick-add only hide.
    t["plugin:window|hide"] = window_op([](platform::Window& w) { return w.hide(); });
    t["plugin:window|show"] = window_op([](platform::Window& w) { return w.show(); });
    t["plugin:window|close"] = window_op([](platform::Window& w) { return w.close(); });
    t["plugin:window|set_focus"] = window_op([](platform::Window& w) { return w.set_focus(); });
    t["plugin:window|is_visible"] = on_main([](CommandCall call) {
        if (auto w = target_window(call)) {
            auto v = w->is_visible();
            call.reply(v ? CommandResult::success(*v) : CommandResult::failure(v.error()));
        }
    });
    t["plugin:window|start_dragging"] = on_main([](CommandCall call) { call.reply(CommandResult::success()); });

    // Launch at login.
    t["plugin:autostart|is_enabled"] = on_worker(
        [s](CommandCall call) { call.reply(CommandResult::success(s->desktop->autostart_enabled(s->autostart))); });
    t["plugin:autostart|enable"] =
        on_worker([s](CommandCall call) { call.reply(s->desktop->enable_autostart(s->autostart)); });
    t["plugin:autostart|disable"] =
        on_worker([s](CommandCall call) { call.reply(s->desktop->disable_autostart(s->autostart)); });

    // Notifications: the notification service answers over the session bus.
    // There is no per-program permission: "granted" while a service answers.
    t["plugin:notification|is_permission_granted"] =
        on_worker([s](CommandCall call) { call.reply(CommandResult::success(s->desktop->notifications_available())); });
    t["plugin:notification|request_permission"] = on_worker([s](CommandCall call) {
        call.reply(CommandResult::success(s->desktop->notifications_available() ? "granted" : "denied"));
    });
    t["plugin:notification|permission_state"] = t["plugin:notification|request_permission"];
    auto notify = on_worker([s](CommandCall call) {
        // {"options": {"title", "body"}} or {"title", "body"}.
        const json* options = &call.args;
        if (call.args.is_object() && call.args.contains("options") && call.args["options"].is_object())
            options = &call.args["options"];
        auto title = platform::read_string_arg(call, "title", options);
        if (!title) return;
        std::string body = options->value("body", json("")).is_string() ? options->value("body", std::string()) : "";
        call.reply(s->desktop->notify(*title, body));
    });
    t["plugin:notification|notify"] = notify;
    t["plugin:notification|show"] = notify;

    // Opening addresses in the system's browser, inside the opener's scope only.
    t["plugin:opener|open_url"] = on_worker([s](CommandCall call) {
        auto url = platform::read_string_arg(call, "url");
        if (!url) return;
        if (call.args.contains("with") && !call.args["with"].is_null())
            return call.reply(CommandResult::failure("Not allowed to open url " + *url));
        call.reply(hostsvc::open_url(*url, [s](const std::string& u) { return s->desktop->open_uri(u); }));
    });

    // The current deep link.
    t["plugin:deep-link|get_current"] =
        on_worker([s](CommandCall call) { s->deep_links->get_current(std::move(call)); });

    // Updates: network and file work on the worker.
    t["plugin:updater|check"] = on_worker([s](CommandCall call) {
        auto found = hostsvc::updater::check(s->updates);
        if (!found) return call.reply(CommandResult::failure(found.error()));
        if (!*found) return call.reply(CommandResult::success());
        std::lock_guard lock(s->mutex);
        long rid = s->next_rid++;
        json described = describe(rid, **found);
        s->updates_found[rid] = std::move(**found);
        call.reply(CommandResult::success(described));
    });
    auto download = [s](CommandCall call, bool then_install) {
        long rid = read_rid(call);
        hostsvc::updater::Update update;
        {
            std::lock_guard lock(s->mutex);
            auto it = s->updates_found.find(rid);
            if (it == s->updates_found.end()) return call.reply(CommandResult::failure("unknown update resource"));
            update = it->second;
        }
        auto package = hostsvc::updater::download_verified(s->updates, update);
        if (!package) return call.reply(CommandResult::failure(package.error()));
        if (then_install) return install_and_end(s, std::move(call), *package);
        std::lock_guard lock(s->mutex);
        s->downloaded[rid] = std::move(*package);
        call.reply(CommandResult::success());
    };
    t["plugin:updater|download_and_install"] =
        on_worker([download](CommandCall call) { download(std::move(call), true); });
    t["plugin:updater|download"] = on_worker([download](CommandCall call) { download(std::move(call), false); });
    t["plugin:updater|install"] = on_worker([s](CommandCall call) {
        long rid = read_rid(call);
        std::string package;
        {
            std::lock_guard lock(s->mutex);
            auto it = s->downloaded.find(rid);
            if (it == s->downloaded.end()) return call.reply(CommandResult::failure("the update was not downloaded"));
            package = std::move(it->second);
            s->downloaded.erase(it);
        }
        install_and_end(s, std::move(call), package);
    });
    return t;
}

}  // namespace quillory::host
