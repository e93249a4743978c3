#include "keychain/keychain.h"

#include <cstdint>
#include <cstring>
#include <string.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace quillory::keychain {
namespace {

// Items are found by these two attributes only; the schema name is kept so
// that other programs that browse the keyring can tell what the item is.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "ai.fenwater.quillory.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// True for failures that mean "the vault cannot be reached at all": no
// session bus, no Secret Service on it, or a locked keyring. Everything else
// the service reports is a failure of the vault itself.
bool is_access_failure(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
                return true;
            default:
                return false;
        }
    }
    if (error->domain == G_SPAWN_ERROR) return true;  // no bus: autolaunch failed
    if (error->domain == G_IO_ERROR) {
        return error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_NOT_SUPPORTED ||
               error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_TIMED_OUT || error->code == G_IO_ERROR_CONNECTION_REFUSED;
    }
    return error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
}

Reply failure_of(GError* error) {
    std::string text = is_access_failure(error) ? no_access_text(error->message)
                                                : platform_failure_text(error->message);
    g_error_free(error);
    return Reply::failure(std::move(text));
}

void wipe(std::string& s) {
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
    return "Attribute '" + std::string(name) + "' is longer than platform limit of " + std::to_string(limit) +
           " chars";
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF);
// unlike GLib's check it accepts U+0000, which a JSON string may carry.
std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        unsigned char c = *p;
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || end - p <= extra) return std::string_view::npos;
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return std::string_view::npos;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::string_view::npos;
        units += cp >= 0x10000 ? 2 : 1;
        p += extra + 1;
    }
    return units;
}

Entry keychain_entry(std::string_view identifier) { return {std::string(identifier), std::string(kAccount)}; }

Reply keychain_get(const Entry& entry) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                            entry.service.c_str(), "account",
                                                            entry.account.c_str(), nullptr);
    if (error) return failure_of(error);
    if (!value) return Reply::success(nullptr);  // no entry

    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    if (utf16_length(std::string_view(bytes, length)) == std::string_view::npos) {
        secret_value_unref(value);
        return Reply::failure(std::string(kNotUtf8Text));
    }
    std::string secret(bytes, length);
    secret_value_unref(value);  // the library wipes its own copy
    Reply reply = Reply::success(secret);
    wipe(secret);
    return reply;
}

Reply keychain_set(const Entry& entry, const std::string& secret) {
    std::size_t units = utf16_length(secret);
    if (units == std::string_view::npos) return Reply::failure(std::string(kNotUtf8Text));
    if (units > kMaxSecretUtf16Units) return Reply::failure(too_long_text("password encoded as UTF-16", 2 * kMaxSecretUtf16Units));

    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, "Quillory refresh token",
                                      value, nullptr, &error, "service", entry.service.c_str(), "account",
                                      entry.account.c_str(), nullptr);
    secret_value_unref(value);
    if (error) return failure_of(error);
    return Reply::success(nullptr);
}

Reply keychain_delete(const Entry& entry) {
    GError* error = nullptr;
    // Clearing a missing item is no error: it simply reports that nothing was removed.
    secret_password_clear_sync(credential_schema(), nullptr, &error, "service", entry.service.c_str(), "account",
                               entry.account.c_str(), nullptr);
    if (error) return failure_of(error);
    return Reply::success(nullptr);
}

}  // namespace quillory::keychain
