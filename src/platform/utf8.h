// Strict UTF-8, as every text that crosses the host's boundaries must be: no
// overlong forms, no surrogates, nothing above U+10FFFF. Unlike GLib's check
// it accepts U+0000, which a JSON string may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillory::platform {

// Number of UTF-16 code units of a UTF-8 text, or npos when it is not UTF-8.
inline std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        unsigned char c = *p;
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || end - p <= extra) return std::string_view::npos;
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return std::string_view::npos;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::string_view::npos;
        units += cp >= 0x10000 ? 2 : 1;
        p += extra + 1;
    }
    return units;
}

inline bool is_utf8(std::string_view text) { return utf16_length(text) != std::string_view::npos; }

}  // namespace quillory::platform
