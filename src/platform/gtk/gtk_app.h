// Internal to the GTK backend: the application and window objects over GTK and WebKit.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../application.h"

namespace quillory::platform::gtk {

inline constexpr const char* kScheme = "quillory";
inline constexpr const char* kOrigin = "quillory://localhost";

class GtkApp;

class GtkWin : public Window {
public:
    GtkWin(GtkApp& app, const WindowSpec& spec);
    ~GtkWin() override;

    const std::string& label() const override { return label_; }
    Status show() override;
    Status hide() override;
    Status unminimize() override;
    Status set_focus() override;
    Status center() override;
    Result<bool> is_visible() override;
    Status close() override;
    bool has_page() const override { return pending_uri.empty(); }

    GtkWidget* widget() const { return window_; }
    WebKitWebView* view() const { return view_; }
    bool alive() const { return window_ != nullptr; }
    // The page shown now is of the embedded interface's own origin.
    bool page_is_local() const;
    void run_script(const std::string& script);

    // Set by the X event filter: the next focus-out comes from a keyboard grab.
    bool focus_out_by_grab = false;
    // A window made hidden loads its page when it is first shown: until then
    // it costs no page in the web process, and it never slows the start.
    void start_load();
    std::string pending_uri;
    // Arguments of calls sent in parts, by call id, until the last part.
    std::map<double, std::string> partial_args;

    GtkApp& app() { return app_; }
    void app_window_event(WindowEvent& event);
    void destroyed();

private:
    GtkApp& app_;
    std::string label_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

class GtkApp : public Application {
public:
    explicit GtkApp(AppDefinition def);
    ~GtkApp() override;

    std::shared_ptr<Window> get_window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;
    Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
    Result<std::filesystem::path> app_data_dir() override;
    StateRegistry& state() override { return state_; }
    void emit(const std::string& event, const nlohmann::json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override;
    void dispatch(std::function<void()> job) override;
    unsigned after(unsigned ms, std::function<void()> job) override;
    void cancel(unsigned timer) override;
    // The script that hands an event to a page's listeners.
    static std::string delivery_script(const std::string& event, const nlohmann::json& payload);
    Status create_tray(TraySpec spec) override;
    bool tray_shown() override;
    Status register_shortcut(const Shortcut& shortcut, const std::string& description) override;
    std::optional<Icon> default_window_icon() override { return def_.default_window_icon; }
    void exit(int code) override;

    int run();

    const AppDefinition& definition() const { return def_; }
    WebKitWebContext* context();
    const std::string& token() const { return token_; }
    // The installed font families for the pages' bridge objects; waits for
    // the list begun when the application was made.
    const std::string& font_families() { return font_families_.get(); }
    void window_event(GtkWin& win, WindowEvent& event);
    void forget(GtkWin& win);
    std::shared_ptr<GtkWin> find(WebKitWebView* view);
    // The web view of the oldest open window, or null.
    WebKitWebView* first_view();
    GtkApplication* gtk() const { return gtk_app_; }
    void fail_start(std::string_view kind, const std::string& message);
    void on_activate();
    void on_terminate_signal();

private:
    AppDefinition def_;
    StateRegistry state_;
    GtkApplication* gtk_app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::vector<std::shared_ptr<GtkWin>> windows_;
    std::string token_;
    std::shared_future<std::string> font_families_;
    int exit_code_ = 0;
    bool activated_ = false;
    bool terminating_ = false;   // SIGINT or SIGTERM has been heard
    std::set<unsigned> timers_;  // `after` timers that have not run yet
public:
    struct Tray {
        GtkStatusIcon* icon = nullptr;               // XEmbed, where no StatusNotifierWatcher runs
        GDBusConnection* status_notifier = nullptr;  // the bus of our StatusNotifierItem
        GtkWidget* menu = nullptr;
        TraySpec spec;
    };
    struct Shortcuts {
        bool initialised = false;
        std::vector<Shortcut> registered;
        bool held = false;  // the keys are down: further presses are auto-repeat
        gint64 last_press_us = 0;
        unsigned int space_keycode = 0;
        struct Portal* portal = nullptr;  // set when the desktop portal serves them
    };
    std::unique_ptr<Tray> tray;
    Shortcuts shortcuts;
    // Hands an address to the system browser; under automation it is only
    // recorded, so tests see what would have opened.
    void open_external(const std::string& uri);
    std::vector<std::string> opened_external;
    bool automation = false;
    bool webdriver = false;  // started by WebKitWebDriver with automation on
    // Whether WebKit can draw the pages' layers on a graphics card; without
    // one its GL is the processor's rasteriser, and the pages are drawn
    // without layers.
    bool gpu_drawing = true;
    // The tray as a StatusNotifierItem: false when no watcher runs (or it refused).
    bool start_status_notifier();
    bool status_notifier_shown();
};

// Answers "tray" and "eval" requests of end-to-end tests (only when enabled);
// in test builds only.
void start_automation(GtkApp& app, const std::string& socket_path);

// Saves the context's downloads in the downloads folder and reports each to
// the window that started it (gtk_download.cpp).
void handle_downloads(GtkApp& app, WebKitWebContext* context);
// A blob address made by a page of the embedded origin.
bool is_own_blob_uri(const char* uri);

// The bridge object's source with the window's label, the process token,
// whether the window shows through where the page paints nothing, and the
// installed font families (a JSON array, or null where none are known).
std::string bridge_script(const std::string& label, const std::string& token, bool transparent,
                          const std::string& font_families);

// The font families installed on this system, as a JSON array of names (null
// where fontconfig lists none).
std::string installed_font_families_json();

}  // namespace quillory::platform::gtk
