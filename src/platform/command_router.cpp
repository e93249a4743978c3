#include "command_router.h"

namespace quillory::platform {

void route_command(const AppDefinition& def, CommandCall call, bool local) {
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

}  // namespace quillory::platform
