/*
 * Turns a page's suggested file name into a safe one and reserves a fresh file for it in a folder.
 * safe_download_name keeps the part after the last slash or backslash, drops control bytes and the
 * spaces around the name, and caps its length. numbered_name builds the n-th candidate.
 * reserve_download_path tries those candidates in order with an exclusive create, so a file that
 * already exists is never opened.
 */
#include "download_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace quillory::platform {

namespace {
// Far more than anyone keeps of one file; past it the folder is not usable.
constexpr int kMaxCandidates = 10000;
// Leaves room for " (9999)" within the usual 255-byte limit of a file name.
constexpr size_t kMaxNameBytes = 200;
}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // Both separators count, so "dir\evil.exe" gives "evil.exe", and "folder/" leaves nothing,
    // which later becomes "download".
    size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    // Only bytes below 0x20 and 0x7f are dropped; bytes of 0x80 and above stay, so UTF-8
    // characters survive ("a\nb\tc.txt" gives "abc.txt").
    for (char c : suggested)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // Example: 150 two-byte characters make 300 bytes, and name[200] is a lead byte, so the cut
    // stays at 200. With one leading "x", name[200] is a continuation byte and the cut steps back
    // to 199.
    if (name.size() > kMaxNameBytes) {
        // Cut on a UTF-8 character boundary.
        size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    // The check comes after trimming, so a suggestion of only spaces also ends up as "download".
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

std::string numbered_name(const std::string& name, int n) {
    if (n == 0) return name;
    size_t dot = name.find_last_of('.');
    // A dot at index 0 marks a hidden file, not an extension, so ".hidden" gives ".hidden (1)".
    // The last dot is used, so "archive.tar.gz" gives "archive.tar (2).gz".
    if (dot == std::string::npos || dot == 0) return name + " (" + std::to_string(n) + ")";
    return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, std::string_view suggested) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Result<std::filesystem::path>::failure("cannot create " + folder.string() + ": " + ec.message());
    std::string name = safe_download_name(suggested);
    for (int n = 0; n < kMaxCandidates; ++n) {
        std::filesystem::path candidate = folder / numbered_name(name, n);
        // O_EXCL makes the open fail with EEXIST when the name is taken, so checking and creating
        // the file are one atomic step.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return Result<std::filesystem::path>(candidate);
        }
        // Any error other than a taken name, such as a denied permission, stops the search instead
        // of trying more names.
        if (errno != EEXIST)
            return Result<std::filesystem::path>::failure("cannot create " + candidate.string() + ": " +
                                                          std::strerror(errno));
    }
    // Reached after candidates 0 to 9999 are all taken.
    return Result<std::filesystem::path>::failure("no free file name for " + name + " in " + folder.string());
}

}  // namespace quillory::platform
