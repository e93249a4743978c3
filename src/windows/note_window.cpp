/*
 * Rules and commands for note windows. An identifier is checked before it becomes a label and a
 * path. open_note_window reuses the labelled window or builds one from note_window_spec.
 * NoteWindowCloser holds each close request until the window's page has been asked to flush.
 */
#include "windows/note_window.h"

namespace quillory::windows {

using platform::Status;

bool is_valid_note_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxNoteIdLength) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool is_note_window_label(std::string_view label) {
    // A starts-with test followed by the identifier rule, so "note-abc" matches while "note-" and
    // "note-a.b" do not.
    return label.rfind(kNoteLabelPrefix, 0) == 0 && is_valid_note_id(label.substr(kNoteLabelPrefix.size()));
}

platform::WindowSpec note_window_spec(std::string_view id) {
    platform::WindowSpec spec;
    spec.label = std::string(kNoteLabelPrefix) + std::string(id);
    spec.path = "window/notes/" + std::string(id);
    spec.title = "Note";
    spec.width = 760;
    spec.height = 720;
    spec.min_width = 420;
    spec.min_height = 360;
    return spec;
}

Status open_note_window(platform::Application& app, std::string_view note_id) {
    if (!is_valid_note_id(note_id)) return Status::failure("invalid note id");
    const std::string label = std::string(kNoteLabelPrefix) + std::string(note_id);
    if (auto window = app.get_window(label)) {
        window->show();  // a failure to show is not the caller's concern; focusing still is
        platform::Status focused = window->set_focus();
        if (!focused) return Status::failure(focused.error());
        return Status::success();
    }
    auto made = app.create_window(note_window_spec(note_id));
    if (!made) return Status::failure(made.error());
    return Status::success();
}

bool NoteWindowCloser::on_window_event(platform::Application& app, platform::Window& window,
                                       platform::WindowEvent& event) {
    const std::string label = window.label();
    if (!is_note_window_label(label)) return false;
    switch (event.kind) {
        case platform::WindowEventKind::close_requested:
            // The label was released by the flush callback below, so this request closes the
            // window and removes the mark.
            if (released_.erase(label)) return true;  // flushed: let it close
            event.prevent_close = true;
            // A repeated request while the flush is pending stays blocked without asking the page
            // again.
            if (!flushing_.insert(label).second) return true;  // already asked
            // The callback closes only a window that still exists. It marks the label released
            // first, so that window's own close request is let through.
            flush_->request(app, {label}, [this, &app, label] {
                flushing_.erase(label);
                if (auto w = app.get_window(label)) {
                    released_.insert(label);
                    w->close();
                }
            });
            return true;
        case platform::WindowEventKind::destroyed:
            // Clearing both marks lets a later window with the same label start over.
            flushing_.erase(label);
            released_.erase(label);
            return false;  // the common hook still drops the window's connection
        default: return false;
    }
}

}  // namespace quillory::windows
