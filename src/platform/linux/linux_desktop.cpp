// The Secret Service (gnome-keyring, KWallet, ...) through libsecret: one item
// per (service, account), with the attributes `service` and `account`.
#include "platform/linux/linux_desktop.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "platform/linux/desktop_entries.h"
#include "platform/linux/notifications.h"
#include "platform/linux/secret_schema.h"
#include "platform/linux/single_instance.h"

namespace quillory::platform::freedesktop {

// A function-local static, so the schema lives for the whole process and is initialized exactly
// once, even if the first calls come from several threads at once. The entry with a null name ends
// the attribute array.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "ai.fenwater.quillory.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

namespace {

// True for failures that mean "the vault cannot be reached at all": no
// session bus, no Secret Service on it, or a locked keyring. Everything else
// the service reports is a failure of the vault itself.
bool is_access_failure(const GError* error) {
    // D-Bus errors meaning the bus or service is absent, silent, refusing or impossible to start
    // count as no access. Every other D-Bus code, such as an unknown method, falls to the default
    // and counts as a failure of the vault.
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
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID: return true;
            default: return false;
        }
    }
    if (error->domain == G_SPAWN_ERROR) return true;  // no bus: autolaunch failed
    // Missing, unsupported, closed, timed-out and refused connections at the I/O level are treated
    // as no access as well.
    if (error->domain == G_IO_ERROR) {
        return error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_NOT_SUPPORTED ||
               error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_TIMED_OUT ||
               error->code == G_IO_ERROR_CONNECTION_REFUSED;
    }
    return error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
}

// Takes ownership of the error. The message is copied into the answer before the GError is freed,
// so the caller must not touch the error afterwards.
SecretAnswer failed(GError* error) {
    SecretAnswer answer{
        is_access_failure(error) ? SecretAnswer::Kind::no_access : SecretAnswer::Kind::failure, {}, error->message};
    g_error_free(error);
    return answer;
}

}  // namespace

// No error together with a null value means no item matches both attributes. The bytes are copied
// by their length, so an embedded NUL survives, and a stored empty secret reads back as ok with an
// empty string rather than as missing.
SecretAnswer LinuxDesktop::secret_get(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                                            service.c_str(), "account", account.c_str(), nullptr);
    if (error) return failed(error);
    if (!value) return {SecretAnswer::Kind::missing, {}, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    SecretAnswer answer{SecretAnswer::Kind::ok, std::string(bytes, length), {}};
    secret_value_unref(value);  // the library wipes its own copy
    return answer;
}

// The secret is wrapped with its byte length, so embedded NULs are kept. Storing under attributes
// that already match an item replaces that item rather than adding a second one. The SecretValue
// is released right after the call, whatever the outcome.
SecretAnswer LinuxDesktop::secret_set(const std::string& service, const std::string& account,
                                      const std::string& secret) {
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, "Quillory refresh token", value,
                                      nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    if (error) return failed(error);
    return {};
}

// Without an error, the returned flag separates an actual removal (ok) from an absent item
// (missing).
SecretAnswer LinuxDesktop::secret_delete(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    // Clearing a missing item is no error: it reports that nothing was removed.
    const bool removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service.c_str(),
                                                    "account", account.c_str(), nullptr);
    if (error) return failed(error);
    return {removed ? SecretAnswer::Kind::ok : SecretAnswer::Kind::missing, {}, {}};
}

InstanceRole LinuxDesktop::claim_single_instance(const std::string& identifier, const std::vector<std::string>& args,
                                                 const std::string& folder) {
    return SingleInstance::start(identifier, args, folder);
}

// Starts that arrived before any handler existed are replayed to the new handler by attach.
void LinuxDesktop::on_forwarded_start(ForwardedStart handler) { SingleInstance::attach(std::move(handler)); }
std::vector<std::string> LinuxDesktop::process_arguments() { return freedesktop::process_arguments(); }
std::string LinuxDesktop::working_folder() { return freedesktop::working_folder(); }
std::optional<std::filesystem::path> LinuxDesktop::program_path() { return freedesktop::program_path(); }

Status LinuxDesktop::register_url_schemes(const std::string& identifier, const std::string& product,
                                          const std::vector<std::string>& schemes,
                                          const std::filesystem::path& program) {
    return freedesktop::register_url_schemes(identifier, product, schemes, program);
}

// Each call builds a temporary Autostart from the entry's product and program, so nothing is kept
// between calls; the entry file on disk is the record.
bool LinuxDesktop::autostart_enabled(const AutostartEntry& e) { return Autostart{e.product, e.program}.is_enabled(); }
Status LinuxDesktop::enable_autostart(const AutostartEntry& e) { return Autostart{e.product, e.program}.enable(); }
Status LinuxDesktop::disable_autostart(const AutostartEntry& e) { return Autostart{e.product, e.program}.disable(); }

bool LinuxDesktop::notifications_available() { return freedesktop::notifications_available(); }
Status LinuxDesktop::notify(const std::string& title, const std::string& body) {
    return show_notification(title, body);
}

// Hands the URI to GIO's default handler for its scheme. If GIO fails without setting an error, a
// message naming the URI is used instead, and the error's text is copied before the GError is
// freed.
Status LinuxDesktop::open_uri(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "cannot open " + url;
        if (error) g_error_free(error);
        return Status::failure(text);
    }
    return Status::success();
}

// Created on the first call with thread-safe static initialization, then shared by every later
// caller for the rest of the process.
Desktop& linux_desktop() {
    static LinuxDesktop desktop;
    return desktop;
}

}  // namespace quillory::platform::freedesktop
