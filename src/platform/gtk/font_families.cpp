// The font families installed on this system, for the pages: WebKitGTK asks
// fontconfig for every family a page's font stack names, once for each size
// and weight it draws, before it settles on the first one installed, so the
// page keeps only the families that are here (and its generic families).
// Listing them takes fontconfig's own start (reading its caches), so the list
// is made on a thread of its own while the program starts.
#include <fontconfig/fontconfig.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "gtk_app.h"

namespace quillory::platform::gtk {

std::string installed_font_families_json() {
    std::set<std::string> families;
    FcPattern* any = FcPatternCreate();
    FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* fonts = any && family ? FcFontList(nullptr, any, family) : nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* name = nullptr;
            // A font may carry its family's name in several languages.
            for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
                families.insert(reinterpret_cast<const char*>(name));
        }
        FcFontSetDestroy(fonts);
    }
    if (family) FcObjectSetDestroy(family);
    if (any) FcPatternDestroy(any);
    // Nothing listed (no fontconfig set-up at all): the page keeps its stacks.
    if (families.empty()) return "null";
    return nlohmann::json(families).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillory::platform::gtk
