/*
 * Wraps the platform's secret store in three commands that turn each store answer into a JSON
 * reply or a display text. Before any write they check UTF-8 and the UTF-16 length limit.
 * Credential runs those commands under one mutex and logs each failure. It keeps a secret in
 * memory only when the store itself refused to save it, and wipes that copy on replacement,
 * removal and destruction.
 */
#include "keychain/keychain.h"

#include <cstdint>
#include <cstring>
#include <string.h>

namespace quillory::keychain {
namespace {

using platform::SecretAnswer;

Reply failure_of(const SecretAnswer& answer) {
    return Reply::failure(answer.kind == SecretAnswer::Kind::no_access ? no_access_text(answer.detail)
                                                                       : platform_failure_text(answer.detail));
}

void wipe(std::string& s) {
    // explicit_bzero makes sure the overwrite of the secret's bytes is not dropped as a dead store
    // before clear.
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace

std::string no_access_text(std::string_view detail) {
    return "Couldn't access platform secure storage: " + std::string(detail);
}

std::string platform_failure_text(std::string_view detail) {
    return "Platform secure storage failure: " + std::string(detail);
}

std::string too_long_text(std::string_view name, std::size_t limit) {
    return "Attribute '" + std::string(name) + "' is longer than platform limit of " + std::to_string(limit) + " chars";
}

Entry keychain_entry(std::string_view identifier) { return {std::string(identifier), std::string(kAccount)}; }

Reply keychain_get(platform::Desktop& store, const Entry& entry) {
    SecretAnswer answer = store.secret_get(entry.service, entry.account);
    if (answer.kind == SecretAnswer::Kind::missing) return Reply(nullptr);
    if (answer.kind != SecretAnswer::Kind::ok) return failure_of(answer);
    // A stored value that is not valid UTF-8 is wiped and reported, and never returned.
    if (utf16_length(answer.value) == std::string_view::npos) {
        wipe(answer.value);
        return Reply::failure(std::string(kNotUtf8Text));
    }
    Reply reply = Reply(answer.value);
    wipe(answer.value);
    return reply;
}

Reply keychain_set(platform::Desktop& store, const Entry& entry, const std::string& secret) {
    std::size_t units = utf16_length(secret);
    if (units == std::string_view::npos) return Reply::failure(std::string(kNotUtf8Text));
    // Example: 1279 ASCII characters plus one emoji count 1281 units and are refused. The text
    // reports the limit doubled, 2560.
    if (units > kMaxSecretUtf16Units)
        return Reply::failure(too_long_text("password encoded as UTF-16", 2 * kMaxSecretUtf16Units));
    SecretAnswer answer = store.secret_set(entry.service, entry.account, secret);
    if (answer.kind != SecretAnswer::Kind::ok) return failure_of(answer);
    return Reply(nullptr);
}

Reply keychain_delete(platform::Desktop& store, const Entry& entry) {
    SecretAnswer answer = store.secret_delete(entry.service, entry.account);
    // A missing entry counts as removed, so signing out twice succeeds.
    if (answer.kind != SecretAnswer::Kind::ok && answer.kind != SecretAnswer::Kind::missing) return failure_of(answer);
    return Reply(nullptr);
}

Credential::~Credential() { forget_kept(); }

void Credential::forget_kept() {
    if (kept_) wipe(*kept_);
    kept_.reset();
}

Reply Credential::logged(std::string_view command, Reply reply, std::string_view consequence) {
    if (!reply.ok()) {
        log_ << "quillory: " << command << " failed: " << reply.error();
        if (!consequence.empty()) log_ << "; " << consequence;
        log_ << std::endl;
    }
    return reply;
}

Reply Credential::get() {
    std::lock_guard lock(mutex_);
    // A secret kept after a store failure is answered without asking the store.
    if (kept_) return Reply(*kept_);
    return logged("keychain_get", keychain_get(store_, entry_));
}

Reply Credential::set(const std::string& secret) {
    std::lock_guard lock(mutex_);
    Reply reply = keychain_set(store_, entry_, secret);
    const std::size_t units = utf16_length(secret);
    // Repeats keychain_set's own checks to learn whether the failure came from the store itself.
    // Only then is the secret worth keeping.
    const bool reached_store = units != std::string_view::npos && units <= kMaxSecretUtf16Units;
    // Whatever happens, a secret kept earlier in the run is no longer the one to use.
    forget_kept();
    if (reply.ok() || !reached_store) return logged("keychain_set", std::move(reply));
    kept_ = secret;
    return logged("keychain_set", std::move(reply), "the sign-in is kept in memory until Quillory quits");
}

Reply Credential::remove() {
    std::lock_guard lock(mutex_);
    // The secret is forgotten before the delete, so even a failing delete signs this run out.
    forget_kept();
    return logged("keychain_delete", keychain_delete(store_, entry_));
}

}  // namespace quillory::keychain
