// The credential commands against the platform's secret storage, faked: the
// limits, the texts of every failure kind and what reaches the store. The
// same commands against a real Secret Service: src/platform/linux.
#include "keychain/keychain.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(keychain_get(store, entry).value.is_null());
    EXPECT_TRUE(keychain_delete(store, entry).ok);  // nothing to remove is fine
    ASSERT_TRUE(keychain_set(store, entry, "").ok);
    EXPECT_EQ(keychain_get(store, entry).value, "");  // empty, not null
    ASSERT_TRUE(keychain_set(store, entry, std::string(kMaxSecretUtf16Units, 'a')).ok);
    EXPECT_EQ(store.secrets.size(), 1u);
    EXPECT_EQ(store.secrets.begin()->first, (std::pair<std::string, std::string>{"ai.fenwater.quillory", "refresh-token"}));
    // One unit too many: refused before the store, which keeps the old secret.
    Reply refused = keychain_set(store, entry, std::string(kMaxSecretUtf16Units - 1, 'a') + "\xF0\x9F\x98\x80");
    EXPECT_EQ(refused.error, "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(keychain_get(store, entry).value, std::string(kMaxSecretUtf16Units, 'a'));
    ASSERT_TRUE(keychain_delete(store, entry).ok);
    EXPECT_TRUE(keychain_get(store, entry).value.is_null());
}

TEST(Keychain, FailuresAnswerTheirTextsWithoutTheSecret) {
    platform::fake::FakeDesktop store;
    const Entry entry = keychain_entry("ai.fenwater.quillory");
    store.secrets[{entry.service, entry.account}] = "\xFF\xFE";  // written by another program
    EXPECT_EQ(keychain_get(store, entry).error, "Data is not UTF-8 encoded");

    const std::string secret = "tok-very-private";
    struct Case {
        SecretAnswer answer;
        std::string text;
    } cases[] = {
        {{SecretAnswer::Kind::no_access, {}, "no Secret Service"}, "Couldn't access platform secure storage: no Secret Service"},
        {{SecretAnswer::Kind::failure, {}, "write refused"}, "Platform secure storage failure: write refused"},
    };
    for (const Case& c : cases) {
        store.secret_failure = c.answer;
        for (const Reply& r : {keychain_get(store, entry), keychain_set(store, entry, secret), keychain_delete(store, entry)}) {
            EXPECT_EQ(r.error, c.text);
            EXPECT_EQ(r.error.find(secret), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace quillory::keychain
