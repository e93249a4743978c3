// One window: a GtkWindow holding a WebKitWebView of the shared context, the
// bridge object injected at document start and the command channel.

#include <atomic>
#include <cstring>
#include <optional>

#include "../command_router.h"
#include "context_menu.h"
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

// The page's answer to one call. An answer given while the main thread is
// still in the message handler (a refusal, a part of the arguments, a command
// answered on the main thread) is returned by the handler itself; a later one
// is posted to the main loop once, which wakes the loop once. The reply object
// and its context are only touched, and released, on the main thread.
struct PendingReply {
    enum : int { in_handler, ready, posted };
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::atomic<int> state{in_handler};
    std::string text;  // written before `ready` is published, read after

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), context(c) {
        webkit_script_message_reply_ref(reply);
        g_object_ref(context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // On the main thread, once.
    void deliver() {
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

Reply make_reply(const std::shared_ptr<PendingReply>& pending) {
    return Reply([pending](CommandResult r) {
        pending->text = answer_json(r);
        int expected = PendingReply::in_handler;
        if (pending->state.compare_exchange_strong(expected, PendingReply::ready, std::memory_order_acq_rel)) return;
        // The handler has returned: the answer goes through the main loop,
        // ahead of drawing and input like the bare handler's immediate reply.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_HIGH,
            [](gpointer p) -> gboolean {
                (*static_cast<std::shared_ptr<PendingReply>*>(p))->deliver();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<PendingReply>(pending),
            [](gpointer p) { delete static_cast<std::shared_ptr<PendingReply>*>(p); });
    });
}

// On the main thread, as the handler ends: replies now if the answer is
// there, else leaves the reply to whoever answers. The main thread never
// waits for a worker.
void finish_reply(PendingReply& pending) {
    int expected = PendingReply::in_handler;
    if (!pending.state.compare_exchange_strong(expected, PendingReply::posted, std::memory_order_acq_rel))
        pending.deliver();
}

// A message of the bridge object: a header line, then a piece of the
// arguments' JSON text. Header: [token, command, bytes, call id, part, parts];
// arguments longer than one piece arrive in parts, each answered at once, so
// that no message holds the main thread for long whatever the arguments' size.
// Only the header is read here; the arguments are read on a worker.
struct Header {
    std::string token, command;
    bool bytes = false;
    double id = 0;
    std::size_t part = 0, parts = 1;
};

std::optional<Header> read_header(std::string_view line) {
    json h = json::parse(line, nullptr, false);
    if (!h.is_array() || (h.size() != 3 && h.size() != 6) || !h[0].is_string() || !h[1].is_string() ||
        !h[2].is_boolean())
        return std::nullopt;
    Header header{h[0].get<std::string>(), h[1].get<std::string>(), h[2].get<bool>()};
    if (h.size() == 6) {
        if (!h[3].is_number() || !h[4].is_number_unsigned() || !h[5].is_number_unsigned()) return std::nullopt;
        header.id = h[3].get<double>();
        header.part = h[4].get<std::size_t>();
        header.parts = h[5].get<std::size_t>();
        if (header.parts == 0 || header.part >= header.parts) return std::nullopt;
    }
    return header;
}

// Arguments held by one window while their parts arrive; more than this is refused.
constexpr std::size_t kMaxArgumentBytes = std::size_t{1} << 30;

// Reads one message and hands its call on.
void handle_message(GtkWin* win, JSCValue* value, CommandCall call) {
    call.app = &win->app();
    // The caller's label is the host's own record of this web view.
    call.label = win->label();
    std::string text;
    if (jsc_value_is_string(value)) {
        gchar* raw = jsc_value_to_string(value);
        text = raw ? raw : "";
        g_free(raw);
    }
    const std::size_t split = text.find('\n');
    std::optional<Header> header =
        split == std::string::npos ? std::nullopt : read_header(std::string_view(text).substr(0, split));
    if (!header) {
        call.reply(CommandResult::failure("malformed command message"));
        return;
    }
    // Only the bridge object of a page of our own origin knows the token.
    const bool local = win->page_is_local() && header->token == win->app().token();
    text.erase(0, split + 1);

    if (header->parts > 1) {
        auto& held = win->partial_args;
        if (!local) {
            held.erase(header->id);
            call.reply(CommandResult::failure("Command " + header->command +
                                              " refused: the page is not the embedded interface"));
            return;
        }
        auto it = held.find(header->id);
        if (header->part == 0) {
            held[header->id] = std::move(text);
        } else if (it == held.end() || it->second.size() + text.size() > kMaxArgumentBytes) {
            held.erase(header->id);
            call.reply(CommandResult::failure("the arguments of command " + header->command + " arrived incomplete"));
            return;
        } else {
            it->second += text;
        }
        if (header->part + 1 < header->parts) {
            call.reply(CommandResult::success());  // the page sends the next part
            return;
        }
        text = std::move(held[header->id]);
        held.erase(header->id);
    }
    call.name = std::move(header->command);
    call.args_text = std::move(text);
    call.bytes_payload = header->bytes;
    route_command(win->app().definition(), std::move(call), local);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* win = static_cast<GtkWin*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    CommandCall call;
    call.reply = make_reply(pending);
    handle_message(win, value, std::move(call));
    finish_reply(*pending);
    return TRUE;
}

// Pages of the embedded origin stay in the window and blob files of the
// interface are downloaded; every other navigation is refused. Only the user's
// own click on a link (no Alt or Meta held) hands its address to the system
// browser, and only an address the host allows (the URL opener's scope): a
// script cannot open anything.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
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
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const guint button = webkit_navigation_action_get_mouse_button(action);
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action) && (button == 0 || button == 1) &&
                         !(modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK));
    if (!clicked || !uri) return TRUE;
    gchar* scheme = g_uri_parse_scheme(uri);
    const bool web = scheme && (!std::strcmp(scheme, "http") || !std::strcmp(scheme, "https") ||
                                !std::strcmp(scheme, "mailto") || !std::strcmp(scheme, "tel"));
    g_free(scheme);
    const auto& allowed = win->app().definition().external_link_allowed;
    if (web && allowed && allowed(uri)) win->app().open_external(uri);
    return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    return keep_editing_items(menu) ? FALSE : TRUE;  // TRUE: nothing to show
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* win = static_cast<GtkWin*>(data);
    if (event == WEBKIT_LOAD_STARTED) win->partial_args.clear();  // a new page starts its calls afresh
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
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(label_, app.token(), transparent, app.font_families()).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannel, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quillory", G_CALLBACK(on_message), this);

    // The settings go in with the view: a page made with layers and told
    // afterwards to draw without them is made again.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, app.automation);
    if (!app.gpu_drawing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // Every window's page is of the one embedded origin, so nothing asks to
    // keep them apart: a later window's page joins the first window's web
    // process (and so its web context) instead of starting one of its own (a
    // web process is most of a window's memory). Its own content manager
    // keeps its bridge object apart.
    if (WebKitWebView* related = app.first_view())
        view_ =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                         "settings", settings, "is-controlled-by-automation", app.webdriver, nullptr));
    else
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context(), "user-content-manager",
                                             content, "settings", settings, "is-controlled-by-automation",
                                             app.webdriver, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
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
    if (spec.visible) start_load();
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
    GdkMonitor* monitor =
        gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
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
    return Result<bool>(gtk_widget_get_visible(window_));
}

Status GtkWin::close() {
    if (!window_) return gone();
    gtk_window_close(GTK_WINDOW(window_));
    return Status::success();
}

}  // namespace quillory::platform::gtk
