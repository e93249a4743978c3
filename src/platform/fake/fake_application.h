// An in-memory application for tests of the host's logic: windows record the
// operations made on them, and each operation can be made to fail.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../application.h"

namespace quillory::platform::fake {

class FakeApplication;

class FakeWindow : public Window {
public:
    FakeWindow(FakeApplication& app, WindowSpec spec) : app_(app), spec_(std::move(spec)) {
        visible = spec_.visible;
        page = spec_.visible;
    }
    const std::string& label() const override { return spec_.label; }
    Status show() override {
        return op("show", [&] { visible = page = true; });
    }
    Status hide() override {
        return op("hide", [&] { visible = false; });
    }
    Status unminimize() override {
        return op("unminimize", [&] { minimized = false; });
    }
    Status set_focus() override {
        return op("set_focus", [&] { focused = true; });
    }
    Status center() override {
        return op("center", [] {});
    }
    Result<bool> is_visible() override {
        ops.push_back("is_visible");
        if (destroyed || failing.count("is_visible")) return Result<bool>::failure("is_visible failed");
        return Result<bool>(visible);
    }
    Status close() override;
    bool has_page() const override { return page; }

    const WindowSpec& spec() const { return spec_; }

    std::vector<std::string> ops;   // operations in call order
    std::set<std::string> failing;  // operations that fail
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool destroyed = false;
    bool page = false;  // as the real window: a hidden one loads its page when first shown

private:
    template <class F>
    Status op(const std::string& name, F effect) {
        ops.push_back(name);
        if (destroyed || failing.count(name)) return Status::failure(name + " failed");
        effect();
        return Status::success();
    }
    FakeApplication& app_;
    WindowSpec spec_;
};

class FakeApplication : public Application {
public:
    std::shared_ptr<Window> get_window(std::string_view label) override;
    std::vector<std::shared_ptr<Window>> windows() override;
    Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
    Result<std::filesystem::path> app_data_dir() override;
    StateRegistry& state() override { return state_; }
    void emit(const std::string& event, const nlohmann::json& payload) override { emitted.push_back({event, payload}); }
    Status create_tray(TraySpec spec) override;
    bool tray_shown() override { return tray.has_value() && tray_embedded; }
    Status register_shortcut(const Shortcut& shortcut, const std::string& description) override;
    std::optional<Icon> default_window_icon() override { return icon; }
    void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) override {
        emitted_to.push_back({label, event, payload});
    }
    void exit(int code) override { exit_codes.push_back(code); }
    // Jobs run at once; timers wait until a test fires them.
    void dispatch(std::function<void()> job) override { job(); }
    unsigned after(unsigned ms, std::function<void()> job) override;
    void cancel(unsigned timer) override { timers.erase(timer); }
    // Runs the timers that are due after `ms` more milliseconds, in order.
    void advance(unsigned ms);

    std::shared_ptr<FakeWindow> window(std::string_view label);
    // Destroys a window as the platform would: the event first, then it is gone.
    void destroy(std::string_view label);

    WindowEventHook window_event;  // what the platform calls for window events
    std::map<std::string, std::shared_ptr<FakeWindow>> windows_by_label;
    std::vector<std::string> created;  // labels in creation order
    std::vector<std::string> calls;    // set-up visible calls in order: "tray", "window:<label>", "shortcut"
    std::optional<std::filesystem::path> data_dir;
    std::optional<Icon> icon;
    std::optional<TraySpec> tray;
    bool tray_embedded = true;
    std::string fail_tray;      // non-empty: create_tray fails with this text
    std::string fail_window;    // non-empty: create_window fails with this text
    std::string fail_shortcut;  // non-empty: register_shortcut fails with this text
    std::vector<Shortcut> shortcuts;
    std::vector<std::string> shortcut_descriptions;
    std::vector<std::pair<std::string, nlohmann::json>> emitted;
    struct EmittedTo {
        std::string label, event;
        nlohmann::json payload;
    };
    std::vector<EmittedTo> emitted_to;
    struct Timer {
        unsigned long long due;
        std::function<void()> job;
    };
    std::map<unsigned, Timer> timers;
    unsigned long long now_ms = 0;
    std::vector<int> exit_codes;

private:
    StateRegistry state_;
    unsigned next_timer_ = 1;
};

}  // namespace quillory::platform::fake
