#include "events.h"

#include "application.h"

namespace quillory::platform {
namespace {

using nlohmann::json;

std::string type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        default: return "integer `" + v.dump() + "`";
    }
}

// Reads the event name the way every event command does; empty on failure
// after replying.
std::string read_event(CommandCall& call, const std::string& command, const char* key = "event") {
    auto fail = [&](const std::string& why) {
        call.reply(CommandResult::failure("invalid args `" + std::string(key) + "` for command `" +
                                          command + "`: " + why));
        return std::string();
    };
    if (!call.args.is_object() || !call.args.contains(key))
        return fail("command " + command + " missing required key " + key);
    const json& v = call.args[key];
    if (!v.is_string()) return fail("invalid type: " + type_name(v) + ", expected a string");
    std::string name = v.get<std::string>();
    if (!is_valid_event_name(name))
        return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return name;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::map<std::string, PluginCommand> event_plugin_commands() {
    std::map<std::string, PluginCommand> table;
    table["plugin:event|emit"] = [](CommandCall call) {
        std::string event = read_event(call, "emit");
        if (event.empty()) return;
        json payload = call.args.is_object() && call.args.contains("payload") ? call.args["payload"] : json();
        call.app->emit(event, payload);
        call.reply(CommandResult::success());
    };
    table["plugin:event|listen"] = [](CommandCall call) {
        if (read_event(call, "listen").empty()) return;
        call.reply(CommandResult::success());
    };
    table["plugin:event|unlisten"] = [](CommandCall call) {
        if (read_event(call, "unlisten").empty()) return;
        call.reply(CommandResult::success());
    };
    return table;
}

}  // namespace quillory::platform
