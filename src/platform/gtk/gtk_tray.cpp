// The tray icon: a StatusNotifierItem where the desktop runs a watcher for
// them (gtk_status_notifier.cpp), else an XEmbed status icon; one popup menu.
#include "gtk_app.h"

namespace quillory::platform::gtk {
namespace {

// Ties a menu entry's id to the app for its "activate" handler; each instance belongs to its
// item's signal connection and is deleted by that connection's destroy notifier.
struct ItemData {
    GtkApp* app;
    std::string id;
};

// Reads the tray through the app at activation time and passes the entry's id to the spec's menu
// callback, if one is set.
void on_item(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<ItemData*>(data);
    auto& tray = *item->app->tray;
    if (tray.spec.on_menu) tray.spec.on_menu(*item->app, item->id);
}

// Button 1 maps to left and 3 to right; every other number, such as 2 or 8, is reported as middle.
MouseButton button_of(guint button) {
    return button == 1 ? MouseButton::left : button == 3 ? MouseButton::right : MouseButton::middle;
}

gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    TrayEvent tray_event;
    tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayEventKind::double_click : TrayEventKind::click;
    tray_event.button = button_of(event->button);
    tray_event.released = false;
    // A triple press is consumed without reaching the listener, while a GDK_2BUTTON_PRESS is
    // reported as a double_click press; returning TRUE stops GTK's own handling.
    if (event->type == GDK_3BUTTON_PRESS) return TRUE;
    if (app->tray->spec.on_event) app->tray->spec.on_event(*app, tray_event);
    return TRUE;
}

gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    auto& tray = *app->tray;
    TrayEvent tray_event{TrayEventKind::click, button_of(event->button), true};
    if (tray.spec.on_event) tray.spec.on_event(*app, tray_event);
    // The listener hears the release before the menu opens. Button 3 always opens the menu, and
    // button 1 opens it only when the spec's menu_on_left_click is set.
    bool open_menu = event->button == 3 || (event->button == 1 && tray.spec.menu_on_left_click);
    if (open_menu && tray.menu) gtk_menu_popup_at_pointer(GTK_MENU(tray.menu), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
}

}  // namespace

Status GtkApp::create_tray(TraySpec spec) {
    // Only one tray per app; a second call fails and leaves the existing tray unchanged.
    if (tray) return Status::failure("a tray icon with the id `" + tray->spec.id + "` already exists");
    tray = std::make_unique<Tray>();
    tray->spec = std::move(spec);
    // The menu is built before the backend is chosen, so both the StatusNotifierItem and the
    // XEmbed icon use this one menu.
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : tray->spec.menu) {
        GtkWidget* item =
            entry.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
        if (!entry.separator) {
            gtk_widget_set_sensitive(item, entry.enabled);
            auto* data = new ItemData{this, entry.id};
            g_signal_connect_data(
                item, "activate", G_CALLBACK(on_item), data,
                [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    // Sinking the floating reference leaves the tray holding the menu's only strong reference.
    tray->menu = GTK_WIDGET(g_object_ref_sink(menu));
    // When the StatusNotifierItem starts, no XEmbed icon is made, and tray->icon stays unset.
    if (start_status_notifier()) return Status::success();

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = gtk_status_icon_new();
    if (tray->spec.icon && tray->spec.icon->width > 0) {
        const Icon& picture = *tray->spec.icon;
        // Wraps the spec's RGBA buffer without copying it; each row is width * 4 bytes, so a
        // 16-pixel-wide icon has 64-byte rows. The copy below gives the icon pixels that do not
        // depend on the spec's buffer.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, picture.width,
                                                     picture.height, picture.width * 4, nullptr, nullptr);
        GdkPixbuf* copy = gdk_pixbuf_copy(pixbuf);
        gtk_status_icon_set_from_pixbuf(icon, copy);
        g_object_unref(copy);
        g_object_unref(pixbuf);
    }
    gtk_status_icon_set_tooltip_text(icon, tray->spec.tooltip.c_str());
    gtk_status_icon_set_title(icon, tray->spec.tooltip.c_str());
    // No gtk_status_icon_set_name: it unrealizes and re-shows the embedded
    // icon, whose second map then thaws updates that were never frozen
    // (a Gdk-CRITICAL at every start with a notification area).
    gtk_status_icon_set_visible(icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_release), this);
    tray->icon = icon;
    return Status::success();
}

bool GtkApp::tray_shown() {
    // Under the StatusNotifierItem the watcher decides; otherwise the tray counts as shown only
    // once a notification area has embedded the icon.
    if (tray && tray->status_notifier) return status_notifier_shown();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return tray && tray->icon && gtk_status_icon_is_embedded(tray->icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace quillory::platform::gtk
