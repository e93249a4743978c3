/*
 * Checks keep_editing_items on menus built from stock actions: menu_of turns a list of action
 * numbers into a menu, items_of reads the result back in the same form, and each case compares the
 * returned flag and the items left. Separators are -1 in both directions, so each case states both
 * which items go and which separators collapse.
 */
#include "context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillory::platform::gtk {
namespace {

using Items = std::vector<int>;  // stock actions; -1 for a separator

// A negative number makes a separator; any other number is cast to a stock action without a check
// that it is a valid one.
WebKitContextMenu* menu_of(const Items& items) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (int a : items)
        webkit_context_menu_append(
            menu, a < 0 ? webkit_context_menu_item_new_separator()
                        : webkit_context_menu_item_new_from_stock_action(static_cast<WebKitContextMenuAction>(a)));
    return menu;
}

Items items_of(WebKitContextMenu* menu) {
    Items out;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        out.push_back(webkit_context_menu_item_is_separator(item) ? -1
                                                                  : webkit_context_menu_item_get_stock_action(item));
    }
    return out;
}

// Case one drops every item, the separator included, so nothing is shown. Case two loses only the
// final Inspect Element, and the separator before it goes as a trailing one. In case three the
// link items go, the first separator goes as a leading one, Copy stays, and the second separator
// goes once Reload is dropped.
TEST(ContextMenu, KeepsOnlyEditingItems) {
    constexpr int sep = -1;
    struct Case {
        Items before, after;
        bool shown;
    } cases[] = {
        // A page's plain menu: navigation only, so no menu at all.
        {{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
          sep, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {},
         false},
        // A text field with a misspelt word.
        {{WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, sep,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, sep,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, sep,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, sep,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, sep,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE},
         true},
        // A link in selected text: the link's own items go, copy stays.
        {{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, sep, WEBKIT_CONTEXT_MENU_ACTION_COPY, sep,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY},
         true},
    };
    for (const Case& c : cases) {
        WebKitContextMenu* menu = menu_of(c.before);
        // Every case checks both the return value and the exact order of what is left.
        EXPECT_EQ(keep_editing_items(menu), c.shown);
        EXPECT_EQ(items_of(menu), c.after);
        g_object_unref(menu);
    }
}

}  // namespace
}  // namespace quillory::platform::gtk
