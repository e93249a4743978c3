/*
 * Tests the download-name helpers. The cases cover cleaning suggestions down to a last path
 * component, numbering before the extension, and reserving files in a real temporary folder
 * without touching a file already there.
 */
#include "download_names.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillory::platform {
namespace {

TEST(DownloadNames, SafeNameKeepsOnlyTheLastComponent) {
    struct Case {
        const char* suggested;
        const char* expected;
    };
    // Each case gives a suggestion and the cleaned name; the message names the failing suggestion.
    for (const Case& c : {
             Case{"quillory-local-export.json", "quillory-local-export.json"},
             Case{"../../.bashrc", ".bashrc"},
             Case{"/etc/passwd", "passwd"},
             Case{"dir\\evil.exe", "evil.exe"},
             Case{"a\nb\tc.txt", "abc.txt"},
             Case{"  spaced.txt  ", "spaced.txt"},
             Case{"", "download"},
             Case{"..", "download"},
             Case{"folder/", "download"},
         }) {
        EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
    }
    // 300 ASCII bytes are cut to exactly kMaxNameBytes.
    std::string long_name(300, 'x');
    EXPECT_EQ(safe_download_name(long_name).size(), 200u);
    // A cut never splits a multi-byte character.
    std::string accents;
    // These 300 bytes are 150 two-byte characters, so a cut at byte 200 falls between characters.
    // With "x" added in front, byte 200 falls inside a character and the cut steps back to 199.
    for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";
    EXPECT_EQ(safe_download_name(accents).size(), 200u);
    EXPECT_EQ(safe_download_name("x" + accents).size(), 199u);
}

TEST(DownloadNames, NumberedNamesGoBeforeTheExtension) {
    EXPECT_EQ(numbered_name("quillory-export.zip", 0), "quillory-export.zip");
    EXPECT_EQ(numbered_name("quillory-export.zip", 1), "quillory-export (1).zip");
    EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numbered_name("README", 3), "README (3)");
    EXPECT_EQ(numbered_name(".hidden", 1), ".hidden (1)");
}

TEST(DownloadNames, ReservingNeverReusesAnExistingFile) {
    // The process id keeps concurrent test runs apart, and remove_all clears what an earlier run
    // left behind.
    auto folder = std::filesystem::temp_directory_path() / ("quillory-downloads-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto nested = folder / "Downloads";
    {
        std::filesystem::create_directories(nested);
        // The stream closes at the end of the block, so the file is written before reserving
        // starts and takes candidate 0.
        std::ofstream(nested / "quillory-export.zip") << "earlier";
    }
    auto first = reserve_download_path(nested, "quillory-export.zip");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->filename(), "quillory-export (1).zip");
    // The first call left an empty "(1)" file behind, so this call has to move on to "(2)".
    auto second = reserve_download_path(nested, "quillory-export.zip");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->filename(), "quillory-export (2).zip");
    // The earlier file still holds its text, so no reservation opened it.
    std::ifstream kept(nested / "quillory-export.zip");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "earlier");

    // A missing folder is made.
    auto fresh = reserve_download_path(folder / "new" / "place", "x.json");
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_TRUE(std::filesystem::exists(*fresh));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillory::platform
