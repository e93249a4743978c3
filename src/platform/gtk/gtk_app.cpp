// The application over GtkApplication, one shared WebKitWebContext with a
// persistent data folder, the embedded-asset scheme and the command bridge.
#include "gtk_app.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "../command_router.h"
#include "render_node.h"
#include "run.h"

namespace quillory::platform::gtk {
namespace {

using nlohmann::json;

[[maybe_unused]] bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

std::string random_token() {
    gchar* a = g_uuid_string_random();
    gchar* b = g_uuid_string_random();
    std::string token = std::string(a) + b;
    g_free(a);
    g_free(b);
    return token;
}

// The asset server's answer for one request of the embedded origin.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    bool ours = parsed && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0;
    std::string path = parsed ? g_uri_get_path(parsed) : "";
    if (parsed) g_uri_unref(parsed);
    if (!ours || !app->definition().assets) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    gchar* unescaped = g_uri_unescape_string(path.c_str(), nullptr);
    AssetResponse answer = app->definition().assets(unescaped ? unescaped : path);
    g_free(unescaped);

    // The stream reads the server's own bytes, which it keeps alive.
    auto body = answer.body ? answer.body : std::make_shared<const std::string>();
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); },
        new std::shared_ptr<const std::string>(body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The content type travels as a header too, so fetch() and the module
    // loader see it like any server's answer.
    if (!answer.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// WebKitWebDriver starts the program with WEBKIT_INSPECTOR_SERVER set; with
// automation allowed, its session drives the windows' web views. The session's
// first browsing context is the main window.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    auto main = std::dynamic_pointer_cast<GtkWin>(app->get_window("main"));
    if (!main) {
        auto all = app->windows();
        if (all.empty()) return nullptr;
        main = std::dynamic_pointer_cast<GtkWin>(all.front());
    }
    return main->view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<GtkApp*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->definition().product_name.c_str());
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

void on_activate_signal(GApplication*, gpointer data) { static_cast<GtkApp*>(data)->on_activate(); }

gboolean on_unix_signal(gpointer data) {
    static_cast<GtkApp*>(data)->on_terminate_signal();
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkApp::GtkApp(AppDefinition def)
    : def_(std::move(def)),
      token_(random_token()),
      // Listed while GTK starts and the web context is made; the first
      // window's page needs the list before its first script.
      font_families_(std::async(std::launch::async, installed_font_families_json).share()) {
    gpu_drawing = gpu_render_node_usable();
    // Only a test build (QUILLORY_TEST_AUTOMATION) can be driven by the
    // end-to-end tests; any other build has no such switch.
#ifdef QUILLORY_TEST_AUTOMATION
    automation = env_on("QUILLORY_AUTOMATION");
    const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
    webdriver = automation && inspector && *inspector;
#endif
}

GtkApp::~GtkApp() = default;

Result<std::filesystem::path> GtkApp::app_data_dir() {
    // Tests point the program at a folder of their own.
    if (const char* over = std::getenv("QUILLORY_DATA_DIR"); over && *over)
        return Result<std::filesystem::path>(std::filesystem::path(over));
    const gchar* base = g_get_user_data_dir();
    if (!base || !*base || def_.identifier.empty()) return Result<std::filesystem::path>::failure("unknown path");
    return Result<std::filesystem::path>(std::filesystem::path(base) / def_.identifier);
}

WebKitWebContext* GtkApp::context() {
    if (context_) return context_;
    // One context for every window, so web storage, its storage event and
    // Web Locks are shared; its data lives in the per-user data folder.
    auto dir = app_data_dir();
    std::string data = dir ? (*dir / "webview").string() : std::string();
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + def_.identifier;
    WebKitWebsiteDataManager* manager =
        dir ? webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr)
            : webkit_website_data_manager_new_ephemeral();
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // A small memory cache: without one, a script that the page asked for
    // ahead of its use (a module preload) is fetched a second time when it
    // is used.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(context_, kScheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    handle_downloads(*this, context_);
    if (webdriver) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    return context_;
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) {
    for (auto& w : windows_)
        if (w->alive() && w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> GtkApp::windows() {
    std::vector<std::shared_ptr<Window>> all;
    for (auto& w : windows_)
        if (w->alive()) all.push_back(w);
    return all;
}

std::shared_ptr<GtkWin> GtkApp::find(WebKitWebView* view) {
    for (auto& w : windows_)
        if (w->alive() && w->view() == view) return w;
    return nullptr;
}

WebKitWebView* GtkApp::first_view() {
    for (auto& w : windows_)
        if (w->alive() && w->view()) return w->view();
    return nullptr;
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowSpec& spec) {
    if (spec.label.empty()) return Result<std::shared_ptr<Window>>::failure("a window needs a label");
    if (get_window(spec.label))
        return Result<std::shared_ptr<Window>>::failure("a window with the label `" + spec.label + "` already exists");
    auto win = std::make_shared<GtkWin>(*this, spec);
    if (!win->alive()) return Result<std::shared_ptr<Window>>::failure("the window could not be created");
    windows_.push_back(win);
    return Result<std::shared_ptr<Window>>(win);
}

void GtkApp::forget(GtkWin& win) {
    std::erase_if(windows_, [&](const auto& w) { return w.get() == &win; });
}

void GtkApp::window_event(GtkWin& win, WindowEvent& event) {
    if (def_.window_event) def_.window_event(*this, win, event);
}

std::string GtkApp::delivery_script(const std::string& event, const json& payload) {
    return "window.__QUILLORY_HOST_DELIVER__ && window.__QUILLORY_HOST_DELIVER__(" + json(event).dump() + "," +
           payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
}

void GtkApp::emit(const std::string& event, const json& payload) {
    std::string script = delivery_script(event, payload);
    for (auto& w : windows_)
        if (w->alive() && w->page_is_local()) w->run_script(script);
}

void GtkApp::emit_to(const std::string& label, const std::string& event, const json& payload) {
    std::string script = "window.__QUILLORY_HOST_DELIVER__ && window.__QUILLORY_HOST_DELIVER__(" + json(event).dump() +
                         "," + payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
    for (auto& w : windows_)
        if (w->alive() && w->label() == label && w->page_is_local()) w->run_script(script);
}

void GtkApp::open_external(const std::string& uri) {
    if (automation) {
        opened_external.push_back(uri);
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        g_printerr("could not open %s: %s\n", uri.c_str(), error ? error->message : "unknown error");
        if (error) g_error_free(error);
    }
}

void GtkApp::dispatch(std::function<void()> job) {
    // Ahead of other main-loop work, like the command replies it usually carries.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_HIGH,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

unsigned GtkApp::after(unsigned ms, std::function<void()> job) {
    struct Timer {
        GtkApp* app;
        std::function<void()> job;
        unsigned id = 0;
    };
    auto* timer = new Timer{this, std::move(job)};
    timer->id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer p) -> gboolean {
            auto* t = static_cast<Timer*>(p);
            t->app->timers_.erase(t->id);
            t->job();
            return G_SOURCE_REMOVE;
        },
        timer, [](gpointer p) { delete static_cast<Timer*>(p); });
    timers_.insert(timer->id);
    return timer->id;
}

void GtkApp::cancel(unsigned timer) {
    if (timers_.erase(timer)) g_source_remove(timer);
}

void GtkApp::exit(int code) {
    exit_code_ = code;
    // Clean-up before exit: hide every window; connections are not closed one by one.
    for (auto& w : windows_)
        if (w->alive()) gtk_widget_hide(w->widget());
    if (gtk_app_) g_application_quit(G_APPLICATION(gtk_app_));
}

void GtkApp::fail_start(std::string_view kind, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (def_.on_start_failure) def_.on_start_failure(kind, message);
    exit(101);
}

void GtkApp::on_activate() {
    if (activated_) return;  // the first ready event only
    activated_ = true;
    g_application_hold(G_APPLICATION(gtk_app_));  // windows hide; the loop ends only on exit()
    for (const auto& spec : def_.windows) {
        auto made = create_window(spec);
        if (!made) return fail_start("Failed to setup app", "Failed to setup app: " + made.error());
    }
    if (def_.setup) {
        Status done = def_.setup(*this);
        if (!done)
            return fail_start("Failed to setup app",
                              "Failed to setup app: error encountered during setup hook: " + done.error());
    }
#ifdef QUILLORY_TEST_AUTOMATION
    if (automation) {
        const char* socket = std::getenv("QUILLORY_AUTOMATION_SOCKET");
        if (socket && *socket) start_automation(*this, socket);
    }
#endif
}

void GtkApp::on_terminate_signal() {
    if (terminating_ || !def_.on_terminate) return exit(0);
    terminating_ = true;
    def_.on_terminate(*this);
}

int GtkApp::run() {
    // Without a display GTK would end the process itself with its own code;
    // a start that cannot build the application ends with 101 instead.
    if (!gtk_init_check(nullptr, nullptr)) {
        const std::string message = std::string("error while building the app: cannot open a display (") +
                                    (g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "DISPLAY is not set") + ")";
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        if (def_.on_start_failure) def_.on_start_failure("error while building the app", message);
        return 101;
    }
    gtk_app_ = gtk_application_new(def_.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(gtk_app_, "activate", G_CALLBACK(on_activate_signal), this);
    // Heard on the main loop, so the quit runs like any other main-thread work.
    for (int signal : {SIGINT, SIGTERM}) g_unix_signal_add(signal, on_unix_signal, this);
    int status = g_application_run(G_APPLICATION(gtk_app_), 0, nullptr);
    if (status != 0 && exit_code_ == 0) exit_code_ = status;
    return exit_code_;
}

}  // namespace quillory::platform::gtk

namespace quillory::platform {

bool automation_build() {
#ifdef QUILLORY_TEST_AUTOMATION
    return true;
#else
    return false;
#endif
}

int run_gtk_application(AppDefinition def) {
    auto app = new gtk::GtkApp(std::move(def));  // lives until the process ends
    return app->run();
}

}  // namespace quillory::platform
