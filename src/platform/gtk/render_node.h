// Whether WebKit can draw the pages' layers on a graphics card here. The
// program's windows and the benchmarks' bare window both ask it, so that the
// two are set up alike.
#pragma once

namespace quillory::platform::gtk {

bool gpu_render_node_usable();

}  // namespace quillory::platform::gtk
