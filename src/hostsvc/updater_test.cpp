/*
 * Tests updating against a loopback HTTP server and a test signing key. The Updates fixture builds
 * an installed 0.1.0 folder and a tar.gz of new files under a temporary root, and serves the
 * package at a fixed path. publish serves a manifest for the current version that offers 0.2.0 or
 * another version with a chosen signature. expect_untouched confirms the old files are intact and
 * that no work folder is left in the install folder's parent. Version ordering, signature parsing
 * and checks, refusals, a failed folder swap and endpoint handling are each covered.
 */
#include "hostsvc/updater.h"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include "../../tests/hostsvc/loopback_http.h"
#include "../../tests/hostsvc/signing_key.h"
#include "test_support.h"

namespace quillory::hostsvc::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::b64;
using testing::TestKey;

// The failure's text of a result; empty for a success.
template <class R>
std::string failure_of(const R& result) {
    // Allows a success to be compared with "" in EXPECT_EQ, so a failure's text shows up in the
    // assertion output.
    return result ? std::string() : result.error();
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Updates : public ::testing::Test {
protected:
    void SetUp() override {
        install = root / "opt" / "quillory";
        fs::create_directories(install / "lib");
        std::ofstream(install / "quillory") << "old program";
        std::ofstream(install / "old-only.txt") << "left from 0.1.0";

        // The new version's files, packed as the release process does.
        fs::path src = root / "release";
        fs::create_directories(src / "lib");
        std::ofstream(src / "quillory") << "new program";
        std::ofstream(src / "lib" / "libextra.so") << "new library";
        ::chmod((src / "quillory").c_str(), 0755);
        // The archive holds the folder's content ("."), not the folder itself, because
        // install_package moves the unpacked "files" folder into place as the install folder.
        std::string cmd = "tar -czf " + (root / "package.tar.gz").string() + " -C " + src.string() + " .";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        package = read_file(root / "package.tar.gz");

        // The server origin is used so the template expands to the path that publish routes,
        // ".../linux/x86_64/0.1.0" with the default settings.
        settings.endpoints = {server.origin() + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}"};
        settings.pubkey = key.pubkey_setting();
        settings.install_dir = install;
        server.route("/pkg/quillory-0.2.0.tar.gz", {200, package});
    }

    void publish(const std::string& version, const std::string& signature) {
        json manifest = {
            {"version", version},
            {"notes", "Fixes"},
            {"pub_date", "2026-01-31T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", server.origin() + "/pkg/quillory-0.2.0.tar.gz"}, {"signature", signature}}}}}};
        // The manifest is routed at the URL the endpoint template expands to; publishing again
        // replaces the previous manifest, which the looping tests rely on.
        server.route("/desktop/updates/linux/x86_64/0.1.0", {200, manifest.dump(), "application/json"});
    }
    void expect_untouched() {
        EXPECT_EQ(read_file(install / "quillory"), "old program");
        EXPECT_TRUE(fs::exists(install / "old-only.txt"));
        // Only "quillory" may remain beside the install folder, which catches a leftover
        // ".quillory-update-" work folder.
        for (const auto& e : fs::directory_iterator(install.parent_path()))
            EXPECT_EQ(e.path().filename(), "quillory") << "left behind: " << e.path();
    }

    testing::LoopbackHttp server;
    TestKey key;
    Settings settings;
    testing::TempDir tmp;
    const fs::path root = tmp.path;
    fs::path install;
    std::string package;
};

TEST(Versions, OrderAsSemanticVersions) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"0.2.0", "0.1.0", 1},
        {"0.1.0", "0.1.0", 0},
        {"0.0.9", "0.1.0", -1},
        {"0.10.0", "0.9.0", 1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"v1.2.3", "1.2.3", 0},
        {"1.2.3+build.7", "1.2.3", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // These cover an empty string, too few and too many core parts, a non-numeric part and an
    // empty pre-release.
    for (const char* bad : {"", "1.2", "1.2.3.4", "1.x.0", "1.2.3-"})
        EXPECT_EQ(compare_versions(bad, "1.0.0"), std::nullopt) << bad;
}

TEST(Signatures, OnlyTheProgramsKeyOverTheExactBytesVerifies) {
    TestKey key, other;
    auto pk = parse_public_key(key.pubkey_setting());
    ASSERT_TRUE(pk) << pk.error();
    // The signature's data must match byte for byte: one changed character gives the same message
    // as a different key.
    EXPECT_EQ(failure_of(verify(*pk, "package bytes", key.sign("package bytes"))), "");
    EXPECT_EQ(failure_of(verify(*pk, "package bytez", key.sign("package bytes"))),
              "the package's signature does not match");
    EXPECT_EQ(failure_of(verify(*pk, "package bytes", "!!")), "the signature is not base64");
    // Same key id, other key: the signature itself fails.
    EXPECT_EQ(failure_of(verify(*pk, "package bytes", other.sign("package bytes"))),
              "the package's signature does not match");
    // A trusted comment edited after signing.
    std::string sig = *std::optional<std::string>([&] {
        std::string file(1024, '\0');
        std::size_t len = 0;
        std::string s = key.sign("x");
        sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), s.data(), s.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL);
        file.resize(len);
        // Edits the trusted comment in place and leaves both signature lines intact, so only the
        // global signature check at the end of verify can catch it.
        file.replace(file.find("timestamp:1700000000"), 20, "timestamp:1900000000");
        return b64(file);
    }());
    EXPECT_EQ(failure_of(verify(*pk, "x", sig)), "the signature's trusted comment does not match");
}

TEST(Signatures, UnusableKeysAreRejectedWithAReason) {
    for (std::string bad : {std::string("not base64 at all!"), b64("just some text"),
                            b64("untrusted comment: k\n" + b64("Ed123") + "\n")}) {
        auto key = parse_public_key(bad);
        ASSERT_FALSE(key) << bad;
        EXPECT_NE(key.error().find("update public key"), std::string::npos) << key.error();
    }
}

TEST_F(Updates, GoodUpdateIsFoundAndReplacesTheProgramsFiles) {
    publish("0.2.0", key.sign(package));
    auto checked = check(settings);
    ASSERT_TRUE(checked) << checked.error();
    ASSERT_TRUE(*checked);
    const Update& update = **checked;
    EXPECT_EQ(update.version, "0.2.0");
    EXPECT_EQ(update.current_version, "0.1.0");
    EXPECT_EQ(update.notes, "Fixes");

    ASSERT_EQ(failure_of(download_and_install(settings, update)), "");
    EXPECT_EQ(read_file(install / "quillory"), "new program");
    EXPECT_EQ(read_file(install / "lib" / "libextra.so"), "new library");
    EXPECT_FALSE(fs::exists(install / "old-only.txt"));
    // The executable bit set before packing must survive unpacking and the folder swap.
    EXPECT_NE(fs::status(install / "quillory").permissions() & fs::perms::owner_exec, fs::perms::none);
    for (const auto& e : fs::directory_iterator(install.parent_path())) EXPECT_EQ(e.path().filename(), "quillory");
}

TEST_F(Updates, BadSignatureIsRefusedAndNothingIsReplaced) {
    TestKey impostor;
    // Signed by another key, signed over other bytes, and not a signature at all. Each is reported
    // through download_verified's "the update was refused: " prefix.
    for (const std::string& signature : {impostor.sign(package), key.sign("another package"), std::string("garbage")}) {
        publish("0.2.0", signature);
        auto checked = check(settings);
        ASSERT_TRUE(checked && *checked) << failure_of(checked);
        std::string refused = failure_of(download_and_install(settings, **checked));
        EXPECT_EQ(refused.rfind("the update was refused: ", 0), 0u) << refused;
        expect_untouched();
    }
}

TEST_F(Updates, OlderOrSameVersionIsNeverInstalled) {
    // "0.1.0-rc.1" is a pre-release of the running version and so is older, which makes check
    // return none for all three cases.
    for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
        publish(version, key.sign(package));
        auto checked = check(settings);
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_FALSE(*checked) << version;
        // Even when asked directly.
        Update forged{version, "0.1.0", "", "", server.origin() + "/pkg/quillory-0.2.0.tar.gz", key.sign(package), {}};
        std::string refused = failure_of(download_and_install(settings, forged));
        EXPECT_NE(refused.find("not newer"), std::string::npos) << refused;
        expect_untouched();
    }
}

TEST_F(Updates, TheSignedVersionDecidesNotTheManifest) {
    // An old package, rightly signed, offered by a manifest that claims a
    // newer version; a newer package offered as another version; a signature
    // that names no version at all.
    struct Case {
        std::string signed_comment, refusal;
    } cases[] = {
        {TestKey::comment_for("0.0.9"), "refusing to install version 0.0.9: it is not newer than 0.1.0"},
        {TestKey::comment_for("0.1.0"), "refusing to install version 0.1.0: it is not newer than 0.1.0"},
        {TestKey::comment_for("0.3.0"), "the update was refused: the package is signed as version 0.3.0, not 0.2.0"},
        {"timestamp:1700000000\tfile:package.tar.gz", "the update was refused: its signature names no version"},
    };
    for (const Case& c : cases) {
        // The package and manifest stay the same; only the trusted comment changes, so each
        // expected refusal shows which of download_verified's version checks fires.
        publish("0.2.0", key.sign(package, c.signed_comment));
        auto checked = check(settings);
        ASSERT_TRUE(checked && *checked) << failure_of(checked);
        EXPECT_EQ(failure_of(download_and_install(settings, **checked)), c.refusal);
        expect_untouched();
    }
}

TEST_F(Updates, AFailedSwapPutsTheOldFilesBack) {
    int moves = 0;
    auto second_move_fails = [&](const fs::path& from, const fs::path& to) {
        // The first move (old files aside) succeeds, the second (new files in) fails, and the
        // third (old files back) goes through rename_folder.
        if (++moves == 2) return std::make_error_code(std::errc::device_or_resource_busy);
        return rename_folder(from, to);
    };
    std::string failed = failure_of(install_package(install, package, second_move_fails));
    EXPECT_EQ(failed.rfind("cannot replace the program's files: ", 0), 0u) << failed;
    EXPECT_EQ(moves, 3);  // aside, in (failed), back
    expect_untouched();
}

TEST_F(Updates, NoUpdateAnswerAndUnusableKey) {
    // A 204 answer yields success with no update, not a failure.
    server.route("/desktop/updates/linux/x86_64/0.1.0", {204, ""});
    auto none = check(settings);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    publish("0.2.0", key.sign(package));
    Settings broken = settings;
    // The '-' is outside the standard base64 alphabet, so both check and download_and_install stop
    // at the first decode of the key.
    broken.pubkey = "RWQ-this-is-no-key";
    EXPECT_EQ(failure_of(check(broken)), "the update public key is not base64");
    Update update{"0.2.0", "0.1.0", "", "", server.origin() + "/pkg/quillory-0.2.0.tar.gz", key.sign(package), {}};
    EXPECT_EQ(failure_of(download_and_install(broken, update)), "the update public key is not base64");
    expect_untouched();
}

TEST_F(Updates, PlainHttpToAnotherHostIsRefused) {
    settings.endpoints = {"http://updates.example.com/desktop/updates/{{target}}/{{arch}}/{{current_version}}"};
    std::string error = failure_of(check(settings));
    // The loopback server is not involved: check passes the transport's failure text through as
    // the last failure, and this test expects that text to contain "only https".
    EXPECT_NE(error.find("only https"), std::string::npos) << error;
    EXPECT_EQ(endpoint_url("https://h/desktop/updates/{{target}}/{{arch}}/{{current_version}}", settings),
              "https://h/desktop/updates/linux/x86_64/0.1.0");
}

}  // namespace
}  // namespace quillory::hostsvc::updater
