/*
 * Handles the event commands that pages send. Each body reads its arguments from call.args. When a
 * key is missing, has the wrong type or holds an invalid name, it replies an argument error in a
 * fixed format. Otherwise it hands the event to the Application to fan out and replies success.
 * Every path through a body replies once. listen and unlisten only check the name, since listeners
 * live in the pages. emit_to reads its target before its event, so a bad target is reported first.
 */
#include "events.h"

#include <optional>

#include "application.h"

namespace quillory::platform {
namespace {

using nlohmann::json;

// Describes a JSON value for error messages, e.g. 5 gives "integer `5`". The default branch covers
// the types not listed, among them signed and unsigned integers.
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
    // Replies the error and returns an empty name. is_valid_event_name rejects empty names, so an
    // empty result can only mean failure.
    auto fail = [&](const std::string& why) {
        call.reply(
            CommandResult::failure("invalid args `" + std::string(key) + "` for command `" + command + "`: " + why));
        return std::string();
    };
    // Arguments that are not an object, such as an array or null, are reported as a missing key.
    if (!call.args.is_object() || !call.args.contains(key))
        return fail("command " + command + " missing required key " + key);
    const json& v = call.args[key];
    if (!v.is_string()) return fail("invalid type: " + type_name(v) + ", expected a string");
    std::string name = v.get<std::string>();
    // "a b" fails here because of the space.
    if (!is_valid_event_name(name))
        return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return name;
}

}  // namespace

// Non-ASCII bytes fall outside every range and are refused, whether char is signed or not.
bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

json payload_of(const CommandCall& call) {
    // A missing payload is sent as JSON null.
    return call.args.is_object() && call.args.contains("payload") ? call.args["payload"] : json();
}

// The label `emit_to` delivers to; empty for every window. Replies the
// argument error and gives none when the target cannot be read.
std::optional<std::string> read_target(CommandCall& call) {
    // Replies the error and returns no value, so the caller stops before reading the event.
    auto fail = [&](const std::string& why) {
        call.reply(CommandResult::failure("invalid args `target` for command `emit_to`: " + why));
        return std::optional<std::string>();
    };
    if (!call.args.is_object() || !call.args.contains("target"))
        return fail("command emit_to missing required key target");
    const json& target = call.args["target"];
    // A plain string is taken as the label as it is. An empty string therefore reaches every
    // window, like kind "Any".
    if (target.is_string()) return target.get<std::string>();
    if (!target.is_object()) return fail("invalid type: " + type_name(target) + ", expected a string or a map");
    // Any kind other than "Any", such as "WebviewWindow", falls through to the label.
    if (target.value("kind", json()) == json("Any")) return std::string();
    const json label = target.value("label", json());
    // Covers a missing label as well as one that is not a string.
    if (!label.is_string()) return fail("the target names no window label");
    return label.get<std::string>();
}

}  // namespace

void emit_command(CommandCall call) {
    std::string event = read_event(call, "emit");
    if (event.empty()) return;
    call.app->emit(event, payload_of(call));
    call.reply(CommandResult::success());
}

void emit_to_command(CommandCall call) {
    std::optional<std::string> target = read_target(call);
    if (!target) return;
    std::string event = read_event(call, "emit_to");
    if (event.empty()) return;
    // An empty target means every window.
    if (target->empty()) call.app->emit(event, payload_of(call));
    else call.app->emit_to(*target, event, payload_of(call));
    call.reply(CommandResult::success());
}

void listen_command(CommandCall call) {
    // Only the name is checked; no listener is stored in the host.
    if (read_event(call, "listen").empty()) return;
    call.reply(CommandResult::success());
}

void unlisten_command(CommandCall call) {
    if (read_event(call, "unlisten").empty()) return;
    call.reply(CommandResult::success());
}

}  // namespace quillory::platform
