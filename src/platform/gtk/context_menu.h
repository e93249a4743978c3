// The web view's own context menu keeps only the editing items: cut, copy,
// paste, select all and the spelling suggestions. Navigation (Back, Forward,
// Reload, Stop), links, images, media and the inspector are removed; a menu
// left with nothing is not shown.
#pragma once

#include <webkit2/webkit2.h>

namespace quillory::platform::gtk {

bool is_editing_action(WebKitContextMenuAction action);

// Removes every other item, and separators left at the ends or doubled.
// Returns whether anything is left to show.
bool keep_editing_items(WebKitContextMenu* menu);

}  // namespace quillory::platform::gtk
