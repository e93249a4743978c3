// The program's one credential: the refresh token of the account signed in on
// this device, kept in the platform's secret storage (on Linux the Secret
// Service) as one item of `service` (the bundle identifier) and `account`
// ("refresh-token").
//
// Every failure is a reply with its display text. The secret itself never
// enters a reply's error text, a log line or a report.
#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/desktop.h"
#include "platform/result.h"
#include "platform/utf8.h"

namespace quillory::keychain {

inline constexpr std::string_view kAccount = "refresh-token";

// Secrets longer than this many UTF-16 code units are refused: the vault of
// the other desktop systems holds no more, and a token must travel between them.
inline constexpr std::size_t kMaxSecretUtf16Units = 1280;

struct Entry {
    std::string service;  // the bundle identifier, "ai.fenwater.quillory"
    std::string account;  // always kAccount
};

// One command's answer: a JSON value, or the failure's display text.
using Reply = platform::Result<nlohmann::json>;

Entry keychain_entry(std::string_view identifier);

// The stored secret as a JSON string, or null when there is no entry.
Reply keychain_get(platform::Desktop& store, const Entry& entry);
// Creates the entry or replaces its secret; null on success.
Reply keychain_set(platform::Desktop& store, const Entry& entry, const std::string& secret);
// Removes the entry; null also when there was none.
Reply keychain_delete(platform::Desktop& store, const Entry& entry);

// The credential commands as the host serves them to its windows. When the
// platform's store itself fails to keep a secret (no login keyring yet, one
// that cannot be unlocked, no Secret Service on the bus), the secret is kept
// in this process's memory for the rest of the run: `get` answers it, so
// every window stays signed in until the program ends, and nothing of it
// reaches a disk. `set` still answers the store's failure, so the interface
// can tell the user that the sign-in will not outlive this run. Every failure
// is written to `log` with its reason, never with the secret.
class Credential {
public:
    Credential(platform::Desktop& store, Entry entry, std::ostream& log)
        : store_(store), entry_(std::move(entry)), log_(log) {}
    ~Credential();

    Reply get();
    Reply set(const std::string& secret);
    Reply remove();

private:
    Reply logged(std::string_view command, Reply reply, std::string_view consequence = {});
    void forget_kept();

    platform::Desktop& store_;
    const Entry entry_;
    std::ostream& log_;
    std::mutex mutex_;  // guards kept_ and orders the calls on the store
    std::optional<std::string> kept_;
};

// Texts of the failure kinds, shared with the tests.
std::string no_access_text(std::string_view detail);
std::string platform_failure_text(std::string_view detail);
inline constexpr std::string_view kNotUtf8Text = "Data is not UTF-8 encoded";
std::string too_long_text(std::string_view name, std::size_t limit);

using platform::utf16_length;

}  // namespace quillory::keychain
