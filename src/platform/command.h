// One call of a named command by a window, and the single reply it gets.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace quillory::platform {

class Application;

// A command's answer: a JSON value, or the error's display text.
struct CommandResult {
    bool ok = false;
    nlohmann::json value;
    std::string error;

    static CommandResult success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
    static CommandResult failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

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
    nlohmann::json args = nlohmann::json::object();
    std::string args_text = "{}";  // the arguments as the page sent them, for readers with their own number rules
    bool bytes_payload = false;  // the page sent raw bytes instead of a JSON object
    std::string label;           // the calling window, from the host's own record
    Application* app = nullptr;
    Reply reply;
};

// A plugin command ("plugin:<plugin>|<command>") as the platform routes it.
using PluginCommand = std::function<void(CommandCall)>;

// The host's own command handler: true when it took the call (and will reply).
using CommandHandler = std::function<bool(CommandCall&)>;

}  // namespace quillory::platform
