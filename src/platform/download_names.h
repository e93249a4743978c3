// Where a page's download is saved: a file name taken from what the page
// suggested, made safe, in the downloads folder, and never over a file that
// is already there ("name.ext", then "name (1).ext", "name (2).ext", ...).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace quillory::platform {

// The last path component of a suggested name without control characters,
// or "download" when nothing usable is left ("", ".", "..", "/").
std::string safe_download_name(std::string_view suggested);

// The n-th candidate for a name: n = 0 is the name itself, then
// "stem (n).ext" with the extension of the last dot (none for a leading dot).
std::string numbered_name(const std::string& name, int n);

// Creates the folder if needed, then an empty file under the first free
// candidate name, created exclusively so that two downloads never share it.
// The engine then writes over that reserved file.
Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, std::string_view suggested);

}  // namespace quillory::platform
