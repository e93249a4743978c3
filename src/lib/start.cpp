/*
 * Runs a job on a dedicated thread with a chosen stack size and waits for it. It also assembles
 * the platform's application definition from the built context. make_definition wires the embedded
 * asset server, the command grant check, the command table, setup with the quick-add shortcut,
 * window events and the shortcut handler into one AppDefinition. It lists only the configured
 * windows marked for creation.
 */
#include "start.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "config/assets.h"
#include "platform/events.h"
#include "setup.h"
#include "windows.h"

namespace quillory::host {
std::optional<std::string> run_on_big_stack(const std::string& name, std::size_t stack_bytes, std::function<void()> job) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    // The job moves to the heap so the new thread owns it. The thread frees it after running, and
    // this function frees it only if the thread never starts.
    auto* heap = new std::function<void()>(std::move(job));
    int err = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
            (*fn)();
            return nullptr;
        },
        heap);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete heap;
        return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
    }
    // Linux thread names hold at most 15 characters plus the terminator, so longer names are cut.
    pthread_setname_np(thread, name.substr(0, 15).c_str());
    // Blocks until the job ends, so callers can read what the job wrote.
    pthread_join(thread, nullptr);
    return std::nullopt;
}

platform::AppDefinition make_definition(const config::AppContext& context, CommandTable commands) {
    platform::AppDefinition def;
    def.identifier = context.config.identifier;
    def.product_name = context.package.name;
    for (const auto& w : context.config.windows)
        if (w.create) def.windows.push_back(w.spec);
    const config::AssetTable* assets = context.assets;
    // The lambda keeps a raw pointer, so the asset table must outlive the definition.
    def.assets = [assets](std::string_view path) {
        platform::AssetResponse response;
        auto served = config::serve_asset(*assets, path);
        // A path that serve_asset cannot serve gets a 500 with a fixed plain-text body, not a 404.
        if (!served) {
            response.status = 500;
            response.content_type = "text/plain";
            response.body = "the embedded interface is damaged";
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
    // The table moves into the handler, which then owns it.
    def.command_handler = [table = std::move(commands)](platform::CommandCall& call) {
        return invoke_dispatch(table, call);
    };
    SetupOptions setup;
    setup.shortcut = QUICK_ADD_SHORTCUT;
    def.setup = [setup](platform::Application& app) { return app_setup(setup, app); };
    def.window_event = handle_window_event;
    def.shortcut = [held = QUICK_ADD_SHORTCUT](platform::Application& app, const platform::Shortcut& s,
                                               platform::ShortcutState state) {
        handle_quick_add_shortcut(held, app, s, state);
    };
    def.plugin_commands = platform::event_plugin_commands();
    def.default_window_icon = context.default_window_icon;
    return def;
}

}  // namespace quillory::host
