#include "command_router.h"

#include <exception>

namespace quillory::platform {

namespace {

void route(const AppDefinition& def, CommandCall call, bool local) {
    // Pages that navigated away from the embedded interface get no host
    // service at all: neither the own commands nor any plugin command.
    if (!local) {
        call.reply(CommandResult::failure("Command " + call.name +
                                          " refused: the page is not the embedded interface"));
        return;
    }
    if (call.name.starts_with(kPluginPrefix)) {
        if (!def.access || !def.access(call.label, local, call.name)) {
            call.reply(CommandResult::failure("Command " + call.name + " not allowed by ACL"));
            return;
        }
        auto it = def.plugin_commands.find(call.name);
        if (it == def.plugin_commands.end()) {
            call.reply(CommandResult::failure("Command " + call.name + " not found"));
            return;
        }
        it->second(std::move(call));
        return;
    }
    auto reply = call.reply;
    std::string name = call.name;
    if (!def.command_handler || !def.command_handler(call)) {
        reply(CommandResult::failure("Command " + name + " not found"));
    }
}

}  // namespace

void route_command(const AppDefinition& def, CommandCall call, bool local) {
    // Nothing is thrown across the command boundary: a handler that throws
    // answers with the failure's text (the reply goes out once at most).
    Reply reply = call.reply;
    try {
        route(def, std::move(call), local);
    } catch (const std::exception& e) {
        reply(CommandResult::failure(e.what()));
    } catch (...) {
        reply(CommandResult::failure("the command failed"));
    }
}

}  // namespace quillory::platform
