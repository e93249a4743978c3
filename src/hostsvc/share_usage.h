// The usage-sharing switch: whether crash and usage reports may leave this
// computer. On unless the user turned it off; the choice outlives the process
// as the empty marker file "share-usage-off" in the app data folder, present
// while sharing is off.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quillory::hostsvc {

// Read for every crash report on whatever thread reports; written on the main
// thread. One relaxed byte: a report racing a change is judged by either value.
extern std::atomic<bool> SHARE_USAGE;

inline constexpr std::string_view kShareUsageMarker = "share-usage-off";

// The per-user data folder: $QUILLORY_DATA_DIR when set (tests), else
// $XDG_DATA_HOME/ai.fenwater.quillory, else ~/.local/share/ai.fenwater.quillory.
// None when neither XDG_DATA_HOME nor HOME gives an absolute path.
std::optional<std::filesystem::path> app_data_dir();

// True while sharing is allowed by the stored choice: no entry named
// "share-usage-off" in `data_dir` (a file of any content or a folder counts;
// an entry that cannot be examined counts as absent).
bool stored_share_usage(const std::filesystem::path& data_dir);

// Sets SHARE_USAGE from the stored choice and returns it.
bool load_share_usage(const std::filesystem::path& data_dir);

// The command: stores `is_sharing` in SHARE_USAGE first, then removes the
// marker (sharing on; a missing one is fine) or creates it empty (off).
// Fails with the display text; with no data folder the text is "unknown
// path" and the marker is untouched.
platform::Status set_share_usage(bool is_sharing, const std::optional<std::filesystem::path>& data_dir);

// "<system message> (os error <code>)", the form of every file-system failure text.
std::string os_error_text(int code);

}  // namespace quillory::hostsvc
