/*
 * Fills the bridge script's placeholders for one window: the label and token go in as JSON string
 * literals so their quotes stay escaped, the transparency flag as a bare boolean, and the font
 * list exactly as the caller built it.
 */
#include <string>

#include <nlohmann/json.hpp>

#include "gtk_app.h"

namespace quillory::platform::gtk {
namespace {

const char* const kSource =
#include "bridge_script.js.inc"
    ;

// Only the first occurrence is replaced, and a missing placeholder leaves the text unchanged.
void replace(std::string& text, const std::string& what, const std::string& with) {
    auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

std::string bridge_script(const std::string& label, const std::string& token, bool transparent,
                          const std::string& font_families) {
    std::string source = kSource;
    replace(source, "__QUILLORY_TRANSPARENT__", transparent ? "true" : "false");
    replace(source, "__QUILLORY_LABEL__", nlohmann::json(label).dump());
    replace(source, "__QUILLORY_TOKEN__", nlohmann::json(token).dump());
    replace(source, "__QUILLORY_FONT_FAMILIES__", font_families);
    return source;
}

}  // namespace quillory::platform::gtk
