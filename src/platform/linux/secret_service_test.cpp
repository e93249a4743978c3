// The vault tests talk to a real Secret Service. They run only when
// tests/e2e/hostsvc-keychain.sh has started gnome-keyring on a private session
// bus (QUILLORY_KEYRING_TEST=keyring) or a bus without any vault
// (QUILLORY_KEYRING_TEST=no-service); ctest does not list them, and a run by
// hand skips them, so the user's own keyring is never touched. Each run uses a
// service name of its own.
#include "keychain/keychain.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/secret_schema.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace quillory::keychain {
namespace {

std::string mode() {
    const char* m = std::getenv("QUILLORY_KEYRING_TEST");
    return m ? m : "";
}

platform::Desktop& vault() { return platform::freedesktop::linux_desktop(); }

Entry test_entry() { return keychain_entry("ai.fenwater.quillory.test-" + std::to_string(getpid())); }

class KeychainVault : public ::testing::Test {
protected:
    void SetUp() override {
        if (mode() != "keyring") GTEST_SKIP() << "no private Secret Service (run tests/e2e/hostsvc-keychain.sh)";
        entry = test_entry();
        keychain_delete(vault(), entry);
    }
    void TearDown() override {
        if (mode() == "keyring") keychain_delete(vault(), entry);
    }
    Entry entry;
};

TEST_F(KeychainVault, MissingEntryReadsNullAndDeletesTwice) {
    Reply r = keychain_get(vault(), entry);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.value().is_null());
    for (int i = 0; i < 2; ++i) {
        Reply d = keychain_delete(vault(), entry);
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_TRUE(d.value().is_null());
    }
    EXPECT_TRUE(keychain_get(vault(), entry).value().is_null());
}

TEST_F(KeychainVault, SecretsRoundTripUnchanged) {
    const std::string cases[] = {
        "x",
        "",  // empty reads back as "", not null
        "r\xC3\xA9"
        "fresh-\xE2\x82\xAC",
        "astral \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E",
        std::string("nul\0inside", 10),
        std::string(kMaxSecretUtf16Units, 'a'),
    };
    for (const std::string& secret : cases) {
        Reply s = keychain_set(vault(), entry, secret);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_TRUE(s.value().is_null());
        Reply g = keychain_get(vault(), entry);
        ASSERT_TRUE(g.ok()) << g.error();
        ASSERT_TRUE(g.value().is_string());
        EXPECT_EQ(g.value().get<std::string>(), secret);
    }
}

TEST_F(KeychainVault, SecondSetReplacesAndKeepsOneItem) {
    ASSERT_TRUE(keychain_set(vault(), entry, "first").ok());
    ASSERT_TRUE(keychain_set(vault(), entry, "second").ok());
    EXPECT_EQ(keychain_get(vault(), entry).value(), "second");

    GError* error = nullptr;
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, (gpointer) "service", (gpointer)entry.service.c_str());
    g_hash_table_insert(attrs, (gpointer) "account", (gpointer)entry.account.c_str());
    GList* items = secret_service_search_sync(nullptr, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attrs);
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(g_list_length(items), 1u);
    g_list_free_full(items, g_object_unref);

    ASSERT_TRUE(keychain_delete(vault(), entry).ok());
    EXPECT_TRUE(keychain_get(vault(), entry).value().is_null());
}

TEST_F(KeychainVault, TooLongSecretIsRefusedAndStoredOneStays) {
    ASSERT_TRUE(keychain_set(vault(), entry, "kept").ok());
    const std::string secret = "SECRET-" + std::string(kMaxSecretUtf16Units, 'b');
    Reply r = keychain_set(vault(), entry, secret);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(keychain_get(vault(), entry).value(), "kept");
}

TEST_F(KeychainVault, ForeignNonUtf8ItemFailsReadButCanBeReplacedAndRemoved) {
    // Another program stored raw bytes under our attributes.
    SecretValue* raw = secret_value_new("\xFF\xFE\x00", 3, "application/octet-stream");
    GError* error = nullptr;
    secret_password_store_binary_sync(platform::freedesktop::credential_schema(), SECRET_COLLECTION_DEFAULT, "foreign",
                                      raw, nullptr, &error, "service", entry.service.c_str(), "account",
                                      entry.account.c_str(), nullptr);
    secret_value_unref(raw);
    ASSERT_EQ(error, nullptr);

    Reply g = keychain_get(vault(), entry);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), kNotUtf8Text);
    ASSERT_TRUE(keychain_set(vault(), entry, "fresh").ok());
    EXPECT_EQ(keychain_get(vault(), entry).value(), "fresh");
    ASSERT_TRUE(keychain_delete(vault(), entry).ok());
    EXPECT_TRUE(keychain_get(vault(), entry).value().is_null());
}

// A bus without any Secret Service: every command fails with the no-access
// text and the library's own message, and the secret appears nowhere in it.
TEST(KeychainNoService, FailsWithAccessTextWithoutTheSecret) {
    if (mode() != "no-service")
        GTEST_SKIP() << "needs a bus without a Secret Service: run tests/e2e/hostsvc-keychain.sh";
    const Entry entry = test_entry();
    const std::string secret = "tok-3f9c1e-very-private";
    for (const Reply& r :
         {keychain_get(vault(), entry), keychain_set(vault(), entry, secret), keychain_delete(vault(), entry)}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("Couldn't access platform secure storage: ", 0), 0u) << r.error();
        EXPECT_EQ(r.error().find(secret), std::string::npos);
    }
}

}  // namespace
}  // namespace quillory::keychain
