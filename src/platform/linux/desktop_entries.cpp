/*
 * Writes freedesktop desktop entries under the user's XDG data and config directories: a hidden
 * entry that makes a program the default handler of URL schemes, and an autostart entry that can
 * be created, checked and deleted. Both builders turn the program path into an Exec value with
 * exec_line, which quotes and escapes it or refuses it, and hand the text to write_file, which
 * swaps the whole file in at once.
 */
#include "platform/linux/desktop_entries.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstring>

namespace quillory::platform::freedesktop {

namespace fs = std::filesystem;
using platform::Status;

namespace {

fs::path xdg_dir(const char* variable, const char* fallback_under_home) {
    // Only an absolute value is taken; an unset, empty or relative one falls back under HOME, and
    // without HOME under '/', e.g. '/.config'.
    if (const char* v = std::getenv(variable); v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / fallback_under_home;
}

// Replaces the file in one step, so a reader never sees half an entry.
Status write_file(const fs::path& path, const std::string& content) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Status::failure(ec.message() + " (" + path.parent_path().string() + ")");
    fs::path temp = path;
    // The temporary sits beside the target, named e.g. 'x.desktop.tmp-4242' after the process id,
    // so the rename stays in one directory and replaces the file in one step.
    temp += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) return Status::failure("cannot write " + temp.string());
    }
    fs::rename(temp, path, ec);
    if (ec) {
        // A failed rename removes the temporary so no stray file is left beside the entry.
        fs::remove(temp, ec);
        return Status::failure("cannot write " + path.string());
    }
    return Status::success();
}

}  // namespace

std::optional<fs::path> program_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p;
}

std::optional<std::string> exec_line(const fs::path& program, const std::string& extra) {
    const std::string path = program.string();
    // A path without reserved characters stands unquoted: the generic opener
    // of xdg-utils (used on desktops other than GNOME and KDE) takes the
    // Exec line's first word as the program, quotes included.
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`%=";
    if (!path.empty() && path.find_first_of(kReserved) == std::string::npos && path.find('\r') == std::string::npos &&
        path.find('\0') == std::string::npos)
        return extra.empty() ? path : path + " " + extra;
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;  // cannot stand in a desktop entry
        // Inside double quotes the Exec rules escape '"', '`', '$' and backslash: '/opt/a$b c'
        // becomes "/opt/a\$b c" here, then "/opt/a\\$b c" in the file after the next loop.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The file format escapes every backslash once more, and '%' starts a field code.
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '%') value += "%%";
        else value += c;
    }
    if (!extra.empty()) value += " " + extra;
    return value;
}

fs::path user_data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
fs::path user_config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Status register_url_schemes(const std::string& identifier, const std::string& product,
                            const std::vector<std::string>& schemes, const fs::path& program) {
    // No schemes means nothing is written or registered.
    if (schemes.empty()) return Status::success();
    // %u is the field code the launcher replaces with the URL being opened.
    std::optional<std::string> exec = exec_line(program, "%u");
    if (!exec) return Status::failure("the program path cannot be written into a desktop entry");
    std::string mime;
    // e.g. schemes {a, b} give 'x-scheme-handler/a;x-scheme-handler/b;'.
    for (const std::string& s : schemes) mime += "x-scheme-handler/" + s + ";";
    const fs::path entry = user_data_home() / "applications" / (identifier + ".desktop");
    const std::string content = "[Desktop Entry]\nType=Application\nName=" + product +
                                "\nComment=Quillory desktop app\nExec=" + *exec +
                                "\nTerminal=false\nNoDisplay=true\n"
                                "StartupNotify=false\nMimeType=" +
                                mime + "\n";
    if (Status written = write_file(entry, content); !written) return written;

    // The entry is read back from the file just written; registration stops at the first scheme
    // that fails, leaving earlier schemes set and the file in place.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info) return Status::failure("the desktop entry " + entry.string() + " cannot be read back");
    Status status;
    for (const std::string& s : schemes) {
        GError* error = nullptr;
        const std::string type = "x-scheme-handler/" + s;
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error)) {
            status = Status::failure(error ? error->message : "cannot register " + type);
            if (error) g_error_free(error);
            break;
        }
    }
    g_object_unref(info);
    return status;
}

// Named after product, not an identifier, under the config home's autostart directory.
fs::path Autostart::entry_path() const { return user_config_home() / "autostart" / (product + ".desktop"); }

bool Autostart::is_enabled() const {
    std::error_code ec;
    // Only a regular file counts; any error while checking reads as disabled.
    return fs::is_regular_file(entry_path(), ec);
}

Status Autostart::enable() const {
    std::optional<std::string> exec = exec_line(program, "");
    if (!exec) return Status::failure("the program path cannot be written into a desktop entry");
    return write_file(entry_path(), "[Desktop Entry]\nType=Application\nName=" + product + "\nExec=" + *exec +
                                        "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

Status Autostart::disable() const {
    // A missing file, or a missing directory on the way to it, counts as already disabled.
    if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return Status::failure(std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")");
    return Status::success();
}

}  // namespace quillory::platform::freedesktop
