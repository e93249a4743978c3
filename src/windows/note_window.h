// Note windows: one window per note, labelled "note-" + the note identifier,
// loading the interface at /window/notes/<identifier>. Asking again for an open
// note brings its window forward. A close request first lets the page write
// what it still holds (see lib/window_flush.h), then the window is destroyed
// and its database connection dropped.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "hostsvc/window_flush.h"
#include "platform/application.h"

namespace quillory::windows {

inline constexpr std::string_view kNoteLabelPrefix = "note-";
inline constexpr std::size_t kMaxNoteIdLength = 64;

// 1 to 64 ASCII letters, digits or hyphens, used unchanged (case counts).
bool is_valid_note_id(std::string_view id);

bool is_note_window_label(std::string_view label);

platform::WindowSpec note_window_spec(std::string_view id);

// The command body: shows and focuses the note's window, or creates it.
// Errors: "invalid note id", or the window layer's text.
platform::Status open_note_window(platform::Application& app, std::string_view note_id);

// The note windows' part of the window-event hook. Holds off each close
// request until the page has flushed, then closes the window for real.
class NoteWindowCloser {
public:
    explicit NoteWindowCloser(std::shared_ptr<hostsvc::WindowFlush> flush) : flush_(std::move(flush)) {}

    // Returns true when the event belonged to a note window and was handled.
    bool on_window_event(platform::Application& app, platform::Window& window, platform::WindowEvent& event);

private:
    std::shared_ptr<hostsvc::WindowFlush> flush_;
    std::set<std::string> flushing_;  // close requests waiting for their page
    std::set<std::string> released_;  // flushed: the next close request goes through
};

}  // namespace quillory::windows
