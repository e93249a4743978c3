/*
 * Tracks flush requests by id. request stores which windows must answer and starts a timer, then
 * emits the event. on_done_event crosses off the labels that answer. Whichever ends a request
 * first, the last answer or the timer, calls finish, which removes the request and runs its
 * continuation once. A later call for the same id finds nothing. observe_flush_answers feeds
 * window answers in from the event plugin.
 */
#include "hostsvc/window_flush.h"

namespace quillory::hostsvc {

using nlohmann::json;

void WindowFlush::request(platform::Application& app, std::vector<std::string> labels, std::function<void()> then) {
    Pending p;
    json listed = json::array();
    for (std::string& label : labels) {
        // A window whose page was never asked for holds nothing and would never answer.
        auto window = app.get_window(label);
        if (!window || !window->has_page()) continue;
        listed.push_back(label);
        p.waiting.insert(std::move(label));
    }
    // With nothing to wait for, then runs here, inside request, and not later from the loop.
    if (p.waiting.empty()) {
        then();
        return;
    }
    const unsigned long id = next_id_++;
    p.then = std::move(then);
    p.app = &app;
    // The coordinator lives as long as the process (window_flush()) or the test that made it.
    p.timer = app.after(static_cast<unsigned>(timeout_.count()), [this, id] {
        // Zeroing marks the timer as already run, so finish does not cancel it.
        if (auto it = requests_.find(id); it != requests_.end()) it->second.timer = 0;  // this timer has run
        finish(id);
    });
    // The request is stored before the event goes out, so an answer handled during emit already
    // finds it.
    requests_.emplace(id, std::move(p));
    app.emit(std::string(kFlushRequestEvent), {{"labels", listed}});
}

void WindowFlush::request_all(platform::Application& app, std::function<void()> then) {
    std::vector<std::string> labels;
    for (const auto& w : app.windows()) labels.push_back(w->label());
    request(app, std::move(labels), std::move(then));
}

void WindowFlush::on_done_event(const json& payload) {
    if (!payload.is_object() || !payload.contains("label") || !payload["label"].is_string()) return;
    const std::string label = payload["label"].get<std::string>();
    // Ids are collected first because finish erases from requests_ and runs callbacks, which must
    // not happen mid-iteration. One label can complete several requests, and a repeated answer
    // erases nothing.
    std::vector<unsigned long> complete;
    for (auto& [id, p] : requests_)
        if (p.waiting.erase(label) && p.waiting.empty()) complete.push_back(id);
    for (unsigned long id : complete) finish(id);
}

void WindowFlush::finish(unsigned long id) {
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    // The request is moved out and erased before then runs, so then may start new requests and a
    // later timer or answer for this id does nothing.
    Pending p = std::move(it->second);
    requests_.erase(it);
    if (p.timer) p.app->cancel(p.timer);
    if (p.then) p.then();
}

std::shared_ptr<WindowFlush> window_flush() {
    static auto flush = std::make_shared<WindowFlush>();
    return flush;
}

void quit_after_flush(platform::Application& app, int code) {
    window_flush()->request_all(app, [&app, code] { app.exit(code); });
}

platform::PluginCommand observe_flush_answers(platform::PluginCommand emit, std::shared_ptr<WindowFlush> flush) {
    return [emit = std::move(emit), flush = std::move(flush)](platform::CommandCall call) {
        // The call is passed on to emit in every case, so the answer still reaches the other
        // listeners.
        if (call.args.is_object() && call.args.value("event", json()) == json(kFlushDoneEvent)) {
            json payload = call.args.value("payload", json());
            // Only a window may answer for itself.
            if (payload.is_object() && payload.value("label", json()) == json(call.label))
                flush->on_done_event(payload);
        }
        emit(std::move(call));
    };
}

}  // namespace quillory::hostsvc
