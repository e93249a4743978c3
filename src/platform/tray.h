// The notification-area icon and its menu.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillory::platform {

class Application;

struct Icon {
    std::vector<std::uint8_t> rgba;  // four bytes a pixel, rows top to bottom
    int width = 0;
    int height = 0;
};

struct MenuEntry {
    bool separator = false;
    std::string id;
    std::string text;
    bool enabled = true;
};

enum class MouseButton { left, right, middle };
enum class TrayEventKind { click, double_click, enter, move, leave };

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::click;
    MouseButton button = MouseButton::left;
    bool released = false;  // click: button up (true) or down (false)
};

struct TraySpec {
    std::string id;
    std::string tooltip;
    std::optional<Icon> icon;
    std::vector<MenuEntry> menu;
    bool menu_on_left_click = true;
    std::function<void(Application&, const std::string& item_id)> on_menu;
    std::function<void(Application&, const TrayEvent&)> on_event;
};

}  // namespace quillory::platform
