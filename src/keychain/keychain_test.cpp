// The credential commands against the platform's secret storage, faked: the
// limits, the texts of every failure kind and what reaches the store. The
// same commands against a real Secret Service: src/platform/linux.
#include "keychain/keychain.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/fake/fake_desktop.h"

namespace quillory::keychain {
namespace {

using platform::SecretAnswer;

TEST(Utf16Length, CountsCodeUnits) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("abc"), 3u);
    EXPECT_EQ(utf16_length("h\xC3\xA9llo"), 5u);      // é: one unit
    EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);  // a surrogate pair
    EXPECT_EQ(utf16_length("\xFF"), std::string_view::npos);
}

TEST(Keychain, StoresReadsAndRemovesOneEntry) {
    platform::fake::FakeDesktop store;
    const Entry entry = keychain_entry("ai.fenwater.quillory");
    EXPECT_TRUE(keychain_get(store, entry).value().is_null());
    EXPECT_TRUE(keychain_delete(store, entry).ok());  // nothing to remove is fine
    ASSERT_TRUE(keychain_set(store, entry, "").ok());
    EXPECT_EQ(keychain_get(store, entry).value(), "");  // empty, not null
    ASSERT_TRUE(keychain_set(store, entry, std::string(kMaxSecretUtf16Units, 'a')).ok());
    EXPECT_EQ(store.secrets.size(), 1u);
    EXPECT_EQ(store.secrets.begin()->first,
              (std::pair<std::string, std::string>{"ai.fenwater.quillory", "refresh-token"}));
    // One unit too many: refused before the store, which keeps the old secret.
    Reply refused = keychain_set(store, entry, std::string(kMaxSecretUtf16Units - 1, 'a') + "\xF0\x9F\x98\x80");
    EXPECT_EQ(refused.error(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(keychain_get(store, entry).value(), std::string(kMaxSecretUtf16Units, 'a'));
    ASSERT_TRUE(keychain_delete(store, entry).ok());
    EXPECT_TRUE(keychain_get(store, entry).value().is_null());
}

TEST(Keychain, FailuresAnswerTheirTextsWithoutTheSecret) {
    platform::fake::FakeDesktop store;
    const Entry entry = keychain_entry("ai.fenwater.quillory");
    store.secrets[{entry.service, entry.account}] = "\xFF\xFE";  // written by another program
    EXPECT_EQ(keychain_get(store, entry).error(), "Data is not UTF-8 encoded");

    const std::string secret = "tok-very-private";
    struct Case {
        SecretAnswer answer;
        std::string text;
    } cases[] = {
        {{SecretAnswer::Kind::no_access, {}, "no Secret Service"},
         "Couldn't access platform secure storage: no Secret Service"},
        {{SecretAnswer::Kind::failure, {}, "write refused"}, "Platform secure storage failure: write refused"},
    };
    for (const Case& c : cases) {
        store.secret_failure = c.answer;
        for (const Reply& r :
             {keychain_get(store, entry), keychain_set(store, entry, secret), keychain_delete(store, entry)}) {
            EXPECT_EQ(r.error(), c.text);
            EXPECT_EQ(r.error().find(secret), std::string::npos);
        }
    }
}

// No login keyring yet, or one that stays locked: the refused secret serves
// the rest of the run, the failure is answered and logged with its reason,
// and the secret never reaches the log.
TEST(Credential, KeepsARefusedSecretForTheRunAndLogsWhy) {
    platform::fake::FakeDesktop store;
    std::ostringstream log;
    Credential credential(store, keychain_entry("ai.fenwater.quillory"), log);
    store.secret_failure =
        SecretAnswer{SecretAnswer::Kind::no_access, {}, "Cannot create an item in a locked collection"};

    Reply refused = credential.set("tok-very-private");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Couldn't access platform secure storage: Cannot create an item in a locked collection");
    EXPECT_NE(log.str().find("keychain_set failed: Couldn't access platform secure storage: Cannot create an item in "
                             "a locked collection; the sign-in is kept in memory until Quillory quits\n"),
              std::string::npos)
        << log.str();
    EXPECT_EQ(credential.get().value(), "tok-very-private");
    // A rotated token replaces the kept one.
    EXPECT_FALSE(credential.set("tok-rotated").ok());
    EXPECT_EQ(credential.get().value(), "tok-rotated");
    EXPECT_EQ(log.str().find("tok-"), std::string::npos);

    // Signing out forgets it; the store's own failure is answered and logged again.
    EXPECT_FALSE(credential.remove().ok());
    Reply after = credential.get();
    EXPECT_FALSE(after.ok());
    EXPECT_NE(log.str().find("keychain_get failed: Couldn't access platform secure storage"), std::string::npos);

    // Once the keyring works the store holds the secret again.
    EXPECT_FALSE(credential.set("tok-kept").ok());
    store.secret_failure.reset();
    ASSERT_TRUE(credential.set("tok-stored").ok());
    EXPECT_EQ(credential.get().value(), "tok-stored");
    EXPECT_EQ((store.secrets[{"ai.fenwater.quillory", "refresh-token"}]), "tok-stored");

    // A secret refused before the store is not kept.
    store.secret_failure = SecretAnswer{SecretAnswer::Kind::failure, {}, "write refused"};
    EXPECT_EQ(credential.set("\xFF").error(), "Data is not UTF-8 encoded");
    EXPECT_FALSE(credential.get().ok());
}

}  // namespace
}  // namespace quillory::keychain
