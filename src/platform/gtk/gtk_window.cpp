// One window: a GtkWindow holding a WebKitWebView of the shared context, the
// bridge object injected at document start and the command channel.

#include <cstring>

#include "../command_router.h"
#include "gtk_app.h"

// X11 after our headers: it defines Status as a macro.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#undef Status

namespace quillory::platform::gtk {
namespace {

using nlohmann::json;

constexpr const char* kChannel = "quillory";

bool is_local_uri(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    std::string_view origin(kOrigin);
    return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
}

// Remembers whether the coming focus-out is caused by a keyboard grab (a
// global shortcut being held); GTK's focus event does not carry the mode.
// GDK reads focus changes as XInput 2 events where the server has them, as
// core events otherwise.
GdkFilterReturn focus_mode_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    static int xi_opcode = -1;
    auto* xe = static_cast<XEvent*>(xevent);
    auto* win = static_cast<GtkWin*>(data);
    if (xe->type == FocusOut) {
        win->focus_out_by_grab = xe->xfocus.mode == NotifyGrab;
    } else if (xe->type == GenericEvent && xe->xcookie.evtype == XI_FocusOut && xe->xcookie.data) {
        if (xi_opcode < 0) {
            int event = 0, error = 0;
            if (!XQueryExtension(xe->xcookie.display, "XInputExtension", &xi_opcode, &event, &error)) xi_opcode = 0;
        }
        if (xe->xcookie.extension == xi_opcode)
            win->focus_out_by_grab = static_cast<XIFocusOutEvent*>(xe->xcookie.data)->mode == XINotifyGrab;
    }
    return GDK_FILTER_CONTINUE;
}

void on_realize(GtkWidget* widget, gpointer data) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_window_add_filter(gdk, focus_mode_filter, data);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* win = static_cast<GtkWin*>(data);
    WindowEvent event{WindowEventKind::close_requested};
    win->app_window_event(event);
    return event.prevent_close ? TRUE : FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
    auto* win = static_cast<GtkWin*>(data);
    WindowEvent event{WindowEventKind::focus_changed};
    event.focused = focus->in != 0;
    event.by_grab = !event.focused && win->focus_out_by_grab;
    win->focus_out_by_grab = false;
    win->app_window_event(event);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<GtkWin*>(data)->destroyed(); }

// Carries a command's answer to the main thread and replies there.
Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    struct Target {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::string text;
    };
    return Reply([reply, context](CommandResult r) {
        json answer = r.ok ? json{{"ok", true}, {"value", r.value}} : json{{"ok", false}, {"error", r.error}};
        auto* target = new Target{reply, context, answer.dump(-1, ' ', false, json::error_handler_t::replace)};
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_HIGH,
            [](gpointer p) -> gboolean {
                auto* t = static_cast<Target*>(p);
                JSCValue* value = jsc_value_new_string(t->context, t->text.c_str());
                webkit_script_message_reply_return_value(t->reply, value);
                g_object_unref(value);
                return G_SOURCE_REMOVE;
            },
            target,
            [](gpointer p) {
                auto* t = static_cast<Target*>(p);
                webkit_script_message_reply_unref(t->reply);
                g_object_unref(t->context);
                delete t;
            });
    });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* win = static_cast<GtkWin*>(data);
    JSCContext* context = jsc_value_get_context(value);
    CommandCall call;
    call.reply = make_reply(reply, context);
    call.app = &win->app();
    // The caller's label is the host's own record of this web view.
    call.label = win->label();
    std::string text;
    if (jsc_value_is_string(value)) {
        gchar* raw = jsc_value_to_string(value);
        text = raw ? raw : "";
        g_free(raw);
    }
    // "[token, command, bytes]\n<arguments as JSON>"
    size_t split = text.find('\n');
    json header = json::parse(text.substr(0, split), nullptr, false);
    if (split == std::string::npos || !header.is_array() || header.size() != 3 || !header[0].is_string() ||
        !header[1].is_string() || !header[2].is_boolean()) {
        call.reply(CommandResult::failure("malformed command message"));
        return TRUE;
    }
    call.name = header[1].get<std::string>();
    call.args_text = text.substr(split + 1);
    call.args = json::parse(call.args_text, nullptr, false);
    if (call.args.is_discarded()) call.args = json::object();
    call.bytes_payload = header[2].get<bool>();
    // Only the bridge object of a page of our own origin knows the token.
    bool local = win->page_is_local() && header[0].get<std::string>() == win->app().token();
    route_command(win->app().definition(), std::move(call), local);
    return TRUE;
}

void open_external(GtkApp& app, const char* uri) {
    if (app.automation) {
        app.opened_external.emplace_back(uri);
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        g_printerr("could not open %s: %s\n", uri, error ? error->message : "unknown error");
        if (error) g_error_free(error);
    }
}

// Pages of the embedded origin stay in the window; blob files of the
// interface are downloaded; a navigation anywhere else is refused, and web
// addresses go to the system browser instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* win = static_cast<GtkWin*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_blob_uri(uri)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_local_uri(uri) || g_strcmp0(uri, "about:blank") == 0 || g_strcmp0(uri, "about:srcdoc") == 0))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    if (scheme && (!std::strcmp(scheme, "http") || !std::strcmp(scheme, "https") || !std::strcmp(scheme, "mailto") ||
                   !std::strcmp(scheme, "tel")))
        open_external(win->app(), uri);
    g_free(scheme);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkWin*>(data)->app().first_page_loaded();
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
}

}  // namespace

GtkWin::GtkWin(GtkApp& app, const WindowSpec& spec) : app_(app), label_(spec.label) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_application_add_window(app.gtk(), GTK_WINDOW(window));
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    if (spec.min_width > 0 || spec.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = spec.min_width;
        hints.min_height = spec.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus);
    if (spec.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // Transparency needs a compositor; without one the clear parts would show
    // black, so the window stays opaque and the page's own background shows.
    const bool transparent = spec.transparent && gdk_screen_is_composited(gtk_widget_get_screen(window));
    if (transparent) {
        GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
        if (visual) gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
    }
    if (auto icon = app.default_window_icon(); icon && icon->width > 0) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                     icon->height, icon->width * 4, nullptr, nullptr);
        GdkPixbuf* copy = gdk_pixbuf_copy(pixbuf);
        gtk_window_set_icon(GTK_WINDOW(window), copy);
        g_object_unref(copy);
        g_object_unref(pixbuf);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const gchar* allow[] = {"quillory://localhost/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(label_, app.token(), transparent).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quillory", G_CALLBACK(on_message), this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context(), "user-content-manager",
                                         content, "is-controlled-by-automation", app.webdriver, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, app.automation);
    if (transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), spec.width, spec.height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    g_signal_connect(window, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    window_ = window;

    std::string path = spec.path;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    pending_uri = std::string(kOrigin) + "/" + path;
    if (spec.visible || app.first_load_done) start_load();
    if (spec.visible) gtk_widget_show(window_);
}

GtkWin::~GtkWin() = default;

void GtkWin::start_load() {
    if (pending_uri.empty() || !view_) return;
    webkit_web_view_load_uri(view_, pending_uri.c_str());
    pending_uri.clear();
}

void GtkWin::app_window_event(WindowEvent& event) { app_.window_event(*this, event); }

void GtkWin::destroyed() {
    WindowEvent event{WindowEventKind::destroyed};
    // Keep this object alive while the listeners run and the app forgets it.
    auto self = app_.find(view_);
    window_ = nullptr;
    app_.window_event(*this, event);
    view_ = nullptr;
    app_.forget(*this);
}

bool GtkWin::page_is_local() const { return view_ && is_local_uri(webkit_web_view_get_uri(view_)); }

void GtkWin::run_script(const std::string& script) {
    if (view_)
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

static Status gone() { return Status::failure("the window is closed"); }

Status GtkWin::show() {
    if (!window_) return gone();
    start_load();
    gtk_widget_show(window_);
    return Status::success();
}

Status GtkWin::hide() {
    if (!window_) return gone();
    gtk_widget_hide(window_);
    return Status::success();
}

Status GtkWin::unminimize() {
    if (!window_) return gone();
    gtk_window_deiconify(GTK_WINDOW(window_));
    return Status::success();
}

Status GtkWin::set_focus() {
    if (!window_) return gone();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // A user-time stamp from the server lets the window manager grant the focus
    // even when the request follows a global shortcut rather than a click.
    guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
    return Status::success();
}

Status GtkWin::center() {
    if (!window_) return gone();
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return Status::failure("no monitor");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return Status::success();
}

Result<bool> GtkWin::is_visible() {
    if (!window_) return Result<bool>::failure("the window is closed");
    return Result<bool>::of(gtk_widget_get_visible(window_));
}

Status GtkWin::close() {
    if (!window_) return gone();
    gtk_window_close(GTK_WINDOW(window_));
    return Status::success();
}

}  // namespace quillory::platform::gtk
