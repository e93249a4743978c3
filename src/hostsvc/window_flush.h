// Nothing typed is lost when a window goes away: before the host destroys a
// note window, quits from the tray or installs an update, it asks the pages of
// the affected windows to write what they still hold, and waits a short time.
//
// Contract with the interface:
//   host  -> every window: event "quillory://flush-request", payload
//            {"labels": ["note-…", …]}; a window whose label is listed writes
//            its unsaved state (editor content, pending saves) and then
//   window -> host:        event "quillory://flush-done", payload {"label": "<its label>"}.
// The host goes on when every listed window answered, or after kFlushTimeout.
// Windows that no longer exist are not waited for, nor a hidden window whose
// page has not been loaded yet (it loads when first shown).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/application.h"

namespace quillory::hostsvc {

inline constexpr std::string_view kFlushRequestEvent = "quillory://flush-request";
inline constexpr std::string_view kFlushDoneEvent = "quillory://flush-done";
// The wait ends as soon as every page has answered, so the limit only counts
// for a page that never answers. A page on a busy machine can take seconds to
// write and answer; giving up after two lost a title typed just before a
// logout on such a machine.
inline constexpr std::chrono::milliseconds kFlushTimeout{10000};

class WindowFlush {
public:
    explicit WindowFlush(std::chrono::milliseconds timeout = kFlushTimeout) : timeout_(timeout) {}

    // Emits the request and runs `then` once on the main loop when every
    // listed window has answered or the time is up. With no live window
    // among `labels`, `then` runs at once.
    void request(platform::Application& app, std::vector<std::string> labels, std::function<void()> then);

    // Every window of the application.
    void request_all(platform::Application& app, std::function<void()> then);

    // A page emitted `kFlushDoneEvent` with this payload.
    void on_done_event(const nlohmann::json& payload);

    std::size_t pending() const { return requests_.size(); }

private:
    struct Pending {
        std::set<std::string> waiting;
        std::function<void()> then;
        platform::Application* app = nullptr;
        unsigned timer = 0;
    };
    void finish(unsigned long id);

    std::chrono::milliseconds timeout_;
    unsigned long next_id_ = 1;
    std::map<unsigned long, Pending> requests_;
};

// The process-wide coordinator: note windows, the tray's quit item and
// updates share it.
std::shared_ptr<WindowFlush> window_flush();

// Ends the process with `code` once every window's page has written what it
// holds (at most kFlushTimeout).
void quit_after_flush(platform::Application& app, int code);

// Wraps the event plugin's emit so that the host hears flush answers.
platform::PluginCommand observe_flush_answers(platform::PluginCommand emit, std::shared_ptr<WindowFlush> flush);

}  // namespace quillory::hostsvc
