/*
 * Command replies whose sink gets one result per Reply, the JSON text of a command's answer, and a
 * shortcut's display name.
 */
#include <atomic>

#include "command.h"
#include "shortcut.h"

namespace quillory::platform {

// Shared by copies of a Reply. The atomic exchange lets the first result through; if the state
// dies without one, the destructor sends a failure instead.
struct Reply::State {
    Sink sink;
    std::atomic<bool> sent{false};

    void send(CommandResult r) {
        if (!sent.exchange(true)) sink(std::move(r));
    }
    ~State() {
        if (!sent.load()) sink(CommandResult::failure("command dropped without a reply"));
    }
};

std::string answer_json(const CommandResult& result) {
    using nlohmann::json;
    if (!result)
        return json{{"ok", false}, {"error", result.error()}}.dump(-1, ' ', false, json::error_handler_t::replace);
    // A non-empty text is spliced in as already-serialized JSON; otherwise the value is dumped, so
    // value 3 gives {"ok":true,"value":3}.
    std::string text = R"({"ok":true,"value":)";
    if (!result->text.empty()) text += result->text;
    else text += result->value.dump(-1, ' ', false, json::error_handler_t::replace);
    text += '}';
    return text;
}

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Reply::operator()(CommandResult result) const {
    if (state_) state_->send(std::move(result));
}

std::string shortcut_text(const Shortcut& s) {
    std::string text;
    if (s.modifiers & kModShift) text += "shift+";
    if (s.modifiers & kModControl) text += "control+";
    // Shift plus key 62 gives "shift+Space"; control plus key 30 gives "control+key30".
    text += s.key == kKeySpace ? "Space" : "key" + std::to_string(s.key);
    return text;
}

}  // namespace quillory::platform
