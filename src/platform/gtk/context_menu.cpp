/*
 * Filters a web view's context menu down to editing and spelling actions in one pass: items to
 * remove are collected first and removed after the walk, so the item list is not changed while it
 * is being walked.
 */
#include "context_menu.h"

#include <vector>

namespace quillory::platform::gtk {

// Any action not listed here, custom items included, counts as non-editing.
bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return true;
        default: return false;
    }
}

bool keep_editing_items(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> drop;
    bool previous_was_separator = true;  // a separator never leads the menu
    WebKitContextMenuItem* last_separator = nullptr;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) {
            // A separator after another kept separator, or after nothing but dropped items, is
            // dropped; dropped items leave the flag as it was, so the separators around a removed
            // run collapse to one.
            if (previous_was_separator) {
                drop.push_back(item);
            } else {
                previous_was_separator = true;
                last_separator = item;
            }
        } else if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
            drop.push_back(item);
        } else {
            previous_was_separator = false;
            last_separator = nullptr;
        }
    }
    // For example [Copy, sep, Reload]: Reload is dropped, sep is still last_separator, so it goes
    // and only Copy is left.
    if (last_separator) drop.push_back(last_separator);  // nor trails it
    for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace quillory::platform::gtk
