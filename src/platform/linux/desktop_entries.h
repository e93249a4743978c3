// Per-user desktop entries (freedesktop.org Desktop Entry files):
// - the scheme handler $XDG_DATA_HOME/applications/<identifier>.desktop with
//   `MimeType=x-scheme-handler/<scheme>;` and `Exec=<program> %u`, made the
//   default handler of each scheme; written at every start so that it always
//   names the program that ran last;
// - launch at login, $XDG_CONFIG_HOME/autostart/<product>.desktop, which starts
//   the program with no arguments.
// A program path with reserved characters is quoted and escaped, so no path
// can change the command; a plain one stands as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace quillory::platform::freedesktop {

// The running executable's path.
std::optional<std::filesystem::path> program_path();

// `Exec=` value: the program path (in double quotes with the Desktop Entry
// escapes when it holds a reserved character), then `extra` (e.g. "%u").
std::optional<std::string> exec_line(const std::filesystem::path& program, const std::string& extra);

std::filesystem::path user_data_home();    // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path user_config_home();  // $XDG_CONFIG_HOME or ~/.config

// Writes the scheme-handler entry and makes it the default for each scheme.
platform::Status register_url_schemes(const std::string& identifier, const std::string& product,
                                      const std::vector<std::string>& schemes, const std::filesystem::path& program);

struct Autostart {
    std::string product;  // names the entry: "Quillory"
    std::filesystem::path program;

    std::filesystem::path entry_path() const;
    bool is_enabled() const;
    platform::Status enable() const;
    platform::Status disable() const;  // a missing entry is fine
};

}  // namespace quillory::platform::freedesktop
