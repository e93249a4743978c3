/*
 * Tests the sharing switch in a fresh temporary folder per test, with SetUp resetting SHARE_USAGE
 * to true so a value stored by one test cannot leak into the next. The tests check which entries
 * count as the marker, that turning sharing off or on twice in a row gives the same result, and
 * how a missing folder or an unknown path is handled.
 */
#include "hostsvc/share_usage.h"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace quillory::hostsvc {
namespace {

namespace fs = std::filesystem;

class ShareUsage : public ::testing::Test {
protected:
    void SetUp() override { SHARE_USAGE = true; }
    fs::path marker() const { return dir / kShareUsageMarker; }
    testing::TempDir tmp;
    // Members are built in declaration order, so tmp has already created its folder when dir
    // copies the path.
    const fs::path dir = tmp.path;
};

TEST_F(ShareUsage, StoredChoiceFollowsAnyEntryNamedLikeTheMarker) {
    EXPECT_TRUE(stored_share_usage(dir));
    std::ofstream(marker()) << "";
    EXPECT_FALSE(stored_share_usage(dir));
    std::ofstream(marker()) << "left-over data";
    EXPECT_FALSE(stored_share_usage(dir));
    fs::remove(marker());
    fs::create_directory(marker());
    EXPECT_FALSE(load_share_usage(dir));
    EXPECT_FALSE(SHARE_USAGE);
}

TEST_F(ShareUsage, OffCreatesAnEmptyMarkerAndOnRemovesItBothTwice) {
    std::ofstream(marker()) << "data";
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(set_share_usage(false, dir));
        EXPECT_FALSE(SHARE_USAGE);
        ASSERT_TRUE(fs::exists(marker()));
        EXPECT_EQ(fs::file_size(marker()), 0u);
    }
    ::chmod(marker().c_str(), 0444);  // a read-only marker goes all the same
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(set_share_usage(true, dir));
        EXPECT_TRUE(SHARE_USAGE);
        EXPECT_FALSE(fs::exists(marker()));
    }
}

TEST_F(ShareUsage, MissingFolderAndUnknownPath) {
    fs::remove_all(dir);
    EXPECT_TRUE(set_share_usage(true, dir));  // nothing to remove is success
    // With the folder gone the marker cannot be created, so the failure carries the OS text for
    // ENOENT. The "on" call just before met the same ENOENT on removal and treated it as success.
    EXPECT_EQ(set_share_usage(false, dir).error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(SHARE_USAGE);  // the switch keeps the new value for this run

    EXPECT_EQ(set_share_usage(true, std::nullopt).error(), "unknown path");
    EXPECT_TRUE(SHARE_USAGE);
}

TEST(AppDataDir, TestOverrideThenXdgThenHome) {
    ::setenv("QUILLORY_DATA_DIR", "/tmp/q-data", 1);
    EXPECT_EQ(app_data_dir(), fs::path("/tmp/q-data"));
    ::unsetenv("QUILLORY_DATA_DIR");
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(app_data_dir(), fs::path("/tmp/xdg/ai.fenwater.quillory"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(app_data_dir(), fs::path("/home/u/.local/share/ai.fenwater.quillory"));
}

}  // namespace
}  // namespace quillory::hostsvc
