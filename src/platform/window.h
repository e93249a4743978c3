// A window of the application with its web view, addressed by its label.
#pragma once

#include <string>

#include "result.h"

namespace quillory::platform {

// How a window is built. `path` is an app path inside the embedded interface
// ("/" for the start page, "window/quick-add"); sizes are logical pixels and 0
// means "no limit".
struct WindowSpec {
    std::string label;
    std::string path = "/";
    std::string title{};
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool center = false;
};

// Operations on a window. A handle outlives its window: once the window is
// destroyed every operation fails with a display text.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status unminimize() = 0;
    virtual Status set_focus() = 0;  // also raises it to the foreground
    virtual Status center() = 0;     // middle of the work area of its monitor
    virtual Result<bool> is_visible() = 0;
    virtual Status close() = 0;  // a close request, as from the title bar
    // False while the window's page has not been asked for: a window made
    // hidden loads its page when it is first shown, and until then there is
    // no page to hold anything or to answer an event.
    virtual bool has_page() const { return true; }
};

enum class WindowEventKind { close_requested, focus_changed, destroyed, other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
    bool focused = false;  // focus_changed: gained (true) or lost (false)
    // focus_changed: the change comes from a keyboard grab (a global shortcut
    // being pressed) rather than from the user moving the focus elsewhere.
    bool by_grab = false;
    // close_requested: set by the listener to keep the window.
    bool prevent_close = false;
};

}  // namespace quillory::platform
