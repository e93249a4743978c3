/*
 * Tests the desktop-entry helpers by writing real files and reading their text back. A fixture
 * points XDG_DATA_HOME and XDG_CONFIG_HOME into a new temporary root, so registration,
 * mimeapps.list and autostart entries all land there and never in the user's own folders. The
 * exec_line test needs no fixture, since it only formats strings.
 */
#include "platform/linux/desktop_entries.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include <random>

namespace quillory::platform::freedesktop {
namespace {

// A directory under the system temp folder named with a random number, so that separate runs pick
// different names. It is created on construction and removed with its contents on destruction; the
// error_code overload keeps a failed removal from throwing out of the destructor.
struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quillory-entries-" + std::to_string(std::random_device{}()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// tmp is declared before root, so it is built first and root can copy its path. SetUp runs after
// both members exist, and setenv with overwrite 1 replaces any values the environment already
// held.
class XdgEntries : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    TempDir tmp;
    const fs::path root = tmp.path;
};

TEST(ExecLine, QuotesAndEscapesPathsThatNeedIt) {
    EXPECT_EQ(exec_line("/opt/quillory/quillory", "%u"), "/opt/quillory/quillory %u");
    // Hyphens, dots, digits and underscores are not reserved, so this path stays unquoted. An
    // empty extra adds nothing, not even a trailing space.
    EXPECT_EQ(exec_line("/opt/quillory-0.1/quillory_x", ""), "/opt/quillory-0.1/quillory_x");
    EXPECT_EQ(exec_line("/home/a b/q", ""), "\"/home/a b/q\"");
    // $ " ` \ are escaped inside the quotes, backslashes once more by the file
    // format, and % doubled so it cannot become a field code.
    EXPECT_EQ(exec_line("/x/$HOME\"`\\%u", "%u"), "\"/x/\\\\$HOME\\\\\"\\\\`\\\\\\\\%%u\" %u");
    // A newline in the path gives nullopt rather than an Exec value, because a newline would start
    // a new key in the entry file.
    EXPECT_EQ(exec_line("/x/a\nExec=evil", ""), std::nullopt);
}

TEST_F(XdgEntries, SchemeHandlerEntryIsWrittenAndMadeTheDefault) {
    // GIO reads an entry back only when its program exists.
    const fs::path program = root / "q dir" / "quillory";
    // The program is made a real file with owner read, write and execute rights, in a folder whose
    // name holds a space, so the entry must quote it.
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    platform::Status registered = register_url_schemes("ai.fenwater.quillory", "Quillory", {"quillory"}, program);
    ASSERT_TRUE(registered) << registered.error();
    const std::string entry = read_file(root / "data" / "applications" / "ai.fenwater.quillory.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/quillory;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"" + program.string() + "\" %u\n"), std::string::npos) << entry;  // a space: quoted
    const std::string defaults = read_file(root / "config" / "mimeapps.list");
    EXPECT_NE(defaults.find("x-scheme-handler/quillory=ai.fenwater.quillory.desktop"), std::string::npos) << defaults;

    // A moved program rewrites the entry at its next start.
    const fs::path moved = root / "elsewhere" / "quillory";
    fs::create_directories(moved.parent_path());
    fs::copy_file(program, moved);
    // Registering again with the new path overwrites the same entry file. The moved path has no
    // reserved characters, so its Exec line is unquoted.
    ASSERT_TRUE(register_url_schemes("ai.fenwater.quillory", "Quillory", {"quillory"}, moved));
    EXPECT_NE(read_file(root / "data" / "applications" / "ai.fenwater.quillory.desktop")
                  .find("Exec=" + moved.string() + " %u"),
              std::string::npos);
}

TEST_F(XdgEntries, LaunchAtLoginEntry) {
    // The autostart program need not exist; only the entry file's text is checked.
    Autostart autostart{"Quillory", "/opt/q/quillory"};
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_TRUE(autostart.disable());  // nothing to remove is fine
    ASSERT_TRUE(autostart.enable());
    EXPECT_TRUE(autostart.is_enabled());
    const std::string entry = read_file(root / "config" / "autostart" / "Quillory.desktop");
    EXPECT_NE(entry.find("Exec=/opt/q/quillory\n"), std::string::npos) << entry;
    ASSERT_TRUE(autostart.enable());  // twice is fine
    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
}

}  // namespace
}  // namespace quillory::platform::freedesktop
