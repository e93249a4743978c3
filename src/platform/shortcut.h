// A global keyboard shortcut: modifier set, key and the identifier derived from both.
#pragma once

#include <cstdint>
#include <string>

namespace quillory::platform {

inline constexpr std::uint32_t kModControl = 0x8;
inline constexpr std::uint32_t kModShift = 0x200;
inline constexpr std::uint8_t kKeySpace = 62;  // the key whose code is "Space"

struct Shortcut {
    std::uint32_t modifiers = 0;
    std::uint8_t key = 0;
    std::uint32_t id = 0;

    // The identifier is the modifiers shifted left by 16 bits, OR the key code.
    static constexpr Shortcut of(std::uint32_t modifiers, std::uint8_t key) {
        return {modifiers, key, (modifiers << 16) | key};
    }
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

enum class ShortcutState { pressed, released };

// "shift+control+Space": how the shortcut is named in messages.
std::string shortcut_text(const Shortcut& s);

}  // namespace quillory::platform
