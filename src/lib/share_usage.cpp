/*
 * Stores the usage-sharing choice as the absence or presence of a marker file in the data folder,
 * and mirrors it in SHARE_USAGE. Sharing is on by default. load_share_usage reads the marker at
 * start, and set_share_usage updates the flag first and then the file.
 */
#include "lib/share_usage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

std::atomic<bool> SHARE_USAGE{true};

namespace {
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // Unset or relative values are ignored, so the next source is tried.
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
    struct stat st;
    // Any stat failure, not just a missing marker, counts as sharing on.
    return ::stat((data_dir / kShareUsageMarker).c_str(), &st) != 0;
}

bool load_share_usage(const std::filesystem::path& data_dir) {
    bool sharing = stored_share_usage(data_dir);
    SHARE_USAGE.store(sharing, std::memory_order_relaxed);
    return sharing;
}

std::string os_error_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

std::optional<std::string> set_share_usage(bool is_sharing, const std::optional<std::filesystem::path>& data_dir) {
    // The in-memory flag changes even when the marker cannot be written or no folder is known.
    SHARE_USAGE.store(is_sharing, std::memory_order_relaxed);
    if (!data_dir) return "unknown path";
    const std::filesystem::path marker = *data_dir / kShareUsageMarker;
    if (is_sharing) {
        // The folder or the marker being gone already means "sharing on".
        if (::unlink(marker.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
            // unlink refuses a directory with EISDIR, so an empty directory standing in the
            // marker's place is removed instead.
            if (errno == EISDIR && ::rmdir(marker.c_str()) == 0) return std::nullopt;
            return os_error_text(errno);
        }
        return std::nullopt;
    }
    // Creates or empties the marker. The folder itself is not created, so a missing folder makes
    // this fail.
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return os_error_text(errno);
    ::close(fd);
    return std::nullopt;
}

}  // namespace quillory
