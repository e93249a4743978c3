/*
 * Keeps the usage-sharing switch in two places: the atomic SHARE_USAGE in memory and, on disk,
 * whether the marker exists in the data folder. app_data_dir picks that folder from environment
 * variables. load_share_usage copies the marker's absence into the atomic. set_share_usage always
 * updates the atomic before it touches the marker, so the in-memory value changes even when the
 * folder is unknown or the file operation fails.
 */
#include "hostsvc/share_usage.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/system.h"

namespace quillory::hostsvc {

std::atomic<bool> SHARE_USAGE{true};

namespace {
// Only values that start with '/' count. An unset, empty or relative variable yields none, so the
// caller falls through to the next source; for example, XDG_DATA_HOME=relative is skipped in
// favour of HOME.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return std::nullopt;
    return std::filesystem::path(v);
}
}  // namespace

std::optional<std::filesystem::path> app_data_dir() {
    if (auto dir = absolute_env("QUILLORY_DATA_DIR")) return dir;
    if (auto base = absolute_env("XDG_DATA_HOME")) return *base / "ai.fenwater.quillory";
    if (auto home = absolute_env("HOME")) return *home / ".local" / "share" / "ai.fenwater.quillory";
    return std::nullopt;
}

bool stored_share_usage(const std::filesystem::path& data_dir) {
    std::error_code error;
    return !std::filesystem::exists(data_dir / kShareUsageMarker, error);
}

bool load_share_usage(const std::filesystem::path& data_dir) {
    bool sharing = stored_share_usage(data_dir);
    SHARE_USAGE.store(sharing, std::memory_order_relaxed);
    return sharing;
}

std::string os_error_text(int code) { return platform::os::error_text(code); }

platform::Status set_share_usage(bool is_sharing, const std::optional<std::filesystem::path>& data_dir) {
    using platform::Status;
    SHARE_USAGE.store(is_sharing, std::memory_order_relaxed);
    if (!data_dir) return Status::failure("unknown path");
    const std::filesystem::path marker = *data_dir / kShareUsageMarker;
    if (is_sharing) {
        // The folder or the marker being gone already means "sharing on".
        std::error_code error;
        std::filesystem::remove(marker, error);  // a file, or an empty folder of that name
        // ENOENT covers a missing marker or a missing folder, and ENOTDIR a path whose folder part
        // is a file. Both leave no marker behind, so they count as success; any other error is
        // reported.
        if (error && error.value() != ENOENT && error.value() != ENOTDIR)
            return Status::failure(os_error_text(error.value()));
        return Status::success();
    }
    if (const int code = platform::os::create_empty_file(marker)) return Status::failure(os_error_text(code));
    return Status::success();
}

}  // namespace quillory::hostsvc
