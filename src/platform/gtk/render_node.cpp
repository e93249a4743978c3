#include "render_node.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quillory::platform::gtk {

// WebKit draws through a graphics card's render node (/dev/dri/renderD*).
// Without one (a virtual machine, a headless session), or when Mesa is told
// to draw in software, its GL is a rasteriser on the processor: drawing the
// pages' layers with it costs more than drawing the pages without layers,
// most of all the first frames, which wait while it compiles every drawing
// program the page needs.
bool gpu_render_node_usable() {
    // Mesa's own reading of the switch: 1, true, y or yes.
    if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE")) {
        for (const char* on : {"1", "true", "y", "yes"})
            if (g_ascii_strcasecmp(software, on) == 0) return false;
    }
    std::error_code failed;
    for (std::filesystem::directory_iterator it("/dev/dri", failed), end; !failed && it != end; it.increment(failed))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

}  // namespace quillory::platform::gtk
