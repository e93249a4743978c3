#include "command_router.h"

#include <exception>

namespace quillory::platform {

namespace {

// Nothing is thrown across the command boundary: a body that throws answers
// with the failure's text (the reply goes out once at most).
void guarded(const PluginCommand& run, CommandCall call) {
    Reply reply = call.reply;
    try {
        run(std::move(call));
    } catch (const std::exception& e) {
        reply(CommandResult::failure(e.what()));
    } catch (...) {
        reply(CommandResult::failure("the command failed"));
    }
}

Result<nlohmann::json> read_plain_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        return Result<nlohmann::json>::failure(e.what());
    }
}

// Reads the call's arguments; false when they were refused (answered then).
bool read_call(const AppDefinition& def, CommandCall& call) {
    if (call.args_read) return true;
    if (call.bytes_payload) {
        call.args = nlohmann::json::object();
    } else {
        Result<nlohmann::json> read = def.read_args ? def.read_args(call.args_text) : read_plain_json(call.args_text);
        if (!read) {
            call.reply(
                CommandResult::failure("invalid JSON arguments for command `" + call.name + "`: " + read.error()));
            return false;
        }
        call.args = std::move(*read);
    }
    call.args_text.clear();
    call.args_read = true;
    return true;
}

}  // namespace

void run_command(const AppDefinition& def, const CommandEntry& entry, CommandCall call) {
    if (!read_call(def, call)) return;
    if (entry.thread == CommandThread::worker || !call.app) {
        guarded(entry.run, std::move(call));
        return;
    }
    Application* app = call.app;
    app->dispatch([run = entry.run, call = std::move(call)]() mutable { guarded(run, std::move(call)); });
}

void route_command(const AppDefinition& def, CommandCall call, bool local) {
    // Pages that navigated away from the embedded interface get no host
    // service at all: neither the own commands nor any plugin command.
    if (!local) {
        call.reply(CommandResult::failure("Command " + call.name + " refused: the page is not the embedded interface"));
        return;
    }
    if (call.name.starts_with(kPluginPrefix) && (!def.access || !def.access(call.label, local, call.name))) {
        call.reply(CommandResult::failure("Command " + call.name + " not allowed by ACL"));
        return;
    }
    auto it = def.commands.find(call.name);
    if (it == def.commands.end()) {
        call.reply(CommandResult::failure("Command " + call.name + " not found"));
        return;
    }
    const CommandEntry* entry = &it->second;  // the table lives as long as the application
    if (entry->on_receipt) entry->on_receipt(call);
    // A call that can be answered at once is answered here and now: the trip
    // to a worker and back would cost two wake-ups. Reading short arguments
    // here costs less than either.
    if (entry->at_once) {
        if (call.args_text.size() <= kMainThreadArgBytes && !read_call(def, call)) return;
        if (entry->at_once(call)) return;
    }
    if (!def.background) {
        run_command(def, *entry, std::move(call));
        return;
    }
    // A main-thread command with short arguments runs here and now: a trip to
    // a worker for its arguments and back would only add two wake-ups.
    if (entry->thread == CommandThread::main && call.args_text.size() <= kMainThreadArgBytes) {
        if (read_call(def, call)) guarded(entry->run, std::move(call));
        return;
    }
    try {
        const std::string window = call.label;
        def.background([&def, entry, call = std::move(call)]() mutable { run_command(def, *entry, std::move(call)); },
                       window);
    } catch (...) {
        // The call went with the job; its reply answers when dropped.
    }
}

}  // namespace quillory::platform
