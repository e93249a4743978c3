// One call of a named command by a window, and the single reply it gets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "result.h"

namespace quillory::platform {

class Application;

// What a command answers on success: a JSON value, or, when `text` is set,
// the JSON text its body wrote itself (on its worker), which goes to the page
// as it stands.
struct CommandValue {
    nlohmann::json value;
    std::string text;
};

// A command's answer: the host's one result type over the command's value.
// A Status answers null or its failure's text; this is the one place where a
// result becomes a command's answer.
class CommandResult : public Result<CommandValue> {
public:
    CommandResult(CommandValue value) : Result<CommandValue>(std::move(value)) {}
    CommandResult(Result<CommandValue> result) : Result<CommandValue>(std::move(result)) {}
    CommandResult(const Status& status)
        : Result<CommandValue>(status ? Result<CommandValue>(CommandValue{})
                                      : Result<CommandValue>::failure(status.error())) {}
    CommandResult(Result<nlohmann::json> result)
        : Result<CommandValue>(result ? Result<CommandValue>(CommandValue{std::move(*result), {}})
                                      : Result<CommandValue>::failure(result.error())) {}
    // JSON text the body wrote itself, passed on as it stands.
    static CommandResult from_json_text(Result<std::string> text) {
        if (!text) return failure(text.error());
        return success_text(std::move(*text));
    }

    static CommandResult success(nlohmann::json value = nullptr) { return CommandValue{std::move(value), {}}; }
    static CommandResult success_text(std::string json_text) { return CommandValue{nullptr, std::move(json_text)}; }
    static CommandResult failure(std::string text) { return Result<CommandValue>::failure(std::move(text)); }
};

// The answer as the page receives it: {"ok":true,"value":<value>} or
// {"ok":false,"error":"<text>"}.
std::string answer_json(const CommandResult& result);

// Sends exactly one reply. It may be called from any thread: the platform
// carries the answer to the main thread. A reply that is dropped unanswered
// answers "command dropped without a reply", so no caller waits forever.
class Reply {
public:
    using Sink = std::function<void(CommandResult)>;
    explicit Reply(Sink sink);
    Reply() = default;
    void operator()(CommandResult result) const;
    bool valid() const { return static_cast<bool>(state_); }

private:
    struct State;
    std::shared_ptr<State> state_;
};

struct CommandCall {
    std::string name;
    // The arguments, read from `args_text` on a worker before the command's
    // body runs: the main thread never parses a page's arguments.
    nlohmann::json args = nlohmann::json::object();
    std::string args_text = "{}";  // the arguments as the page sent them
    bool bytes_payload = false;    // the page sent raw bytes instead of a JSON object
    std::string label;             // the calling window, from the host's own record
    Application* app = nullptr;
    Reply reply;
    // Set on the main thread when the call arrives, by the command's own
    // `on_receipt` (the database commands note the window's generation).
    std::uint64_t stamp = 0;
    // `args` has been read from `args_text` already (on the main thread, for
    // a command that may answer at once).
    bool args_read = false;
    // Whatever the call's `at_once` hands on to its body; released with the call.
    std::shared_ptr<void> keep;
};

// A command's body: the host's own commands and the plugin commands
// ("plugin:<plugin>|<command>") alike.
using PluginCommand = std::function<void(CommandCall)>;

// Where a command's body runs once its arguments are read: on the main
// thread (window, tray and event work) or on the worker that read them
// (database, vault, files and network).
enum class CommandThread { main, worker };

struct CommandEntry {
    CommandThread thread = CommandThread::main;
    PluginCommand run;
    // Optional, cheap, on the main thread at the call's arrival: no parsing.
    std::function<void(CommandCall&)> on_receipt;
    // Optional, on the main thread after `on_receipt`: answers the call now
    // when that takes no waiting and little work, and says so (true); else the
    // call goes on to its body as usual. Short arguments are read before it
    // (`args_read`); it must never wait for a lock or a worker.
    std::function<bool(CommandCall&)> at_once;
};

inline CommandEntry on_main(PluginCommand run) { return {CommandThread::main, std::move(run), {}, {}}; }
inline CommandEntry on_worker(PluginCommand run) { return {CommandThread::worker, std::move(run), {}, {}}; }

// Every command a page may call, by its full name: the host's own commands
// ("db_query") and the plugin commands ("plugin:window|hide").
using CommandTable = std::map<std::string, CommandEntry, std::less<>>;

// Reads a call's argument text: the arguments, or the reader's reason when
// the text is no JSON the reader accepts.
using ArgsReader = std::function<Result<nlohmann::json>(std::string_view text)>;

}  // namespace quillory::platform
