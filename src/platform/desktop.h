// The operating system's services besides windows: secret storage, single
// instance, desktop entries (URL schemes and launch at login), notifications
// and opening URLs. The Linux backend (src/platform/linux) is the only code
// that sees GLib, GIO, libsecret or libnotify; the host takes this interface,
// and its tests take the fake (src/platform/fake/fake_desktop.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace quillory::platform {

// The answer of a secret-storage call.
struct SecretAnswer {
    enum class Kind { ok, missing, no_access, failure };
    Kind kind = Kind::ok;
    std::string value;   // get: the stored bytes
    std::string detail;  // no_access, failure: the store's own message
};

enum class InstanceRole { first, forwarded, no_bus };

using ForwardedStart = std::function<void(std::vector<std::string> args, std::string working_folder)>;

// A launch-at-login entry that starts `program` with no arguments.
struct AutostartEntry {
    std::string product;  // names the entry: "Quillory"
    std::filesystem::path program;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // One secret per (service, account). Reading or removing a missing one
    // answers `missing`; `set` creates or replaces.
    virtual SecretAnswer secret_get(const std::string& service, const std::string& account) = 0;
    virtual SecretAnswer secret_set(const std::string& service, const std::string& account,
                                    const std::string& secret) = 0;
    virtual SecretAnswer secret_delete(const std::string& service, const std::string& account) = 0;

    // Single instance: decides whether this process is the first one; a
    // second start hands its arguments (program path first) and working
    // folder to the first and learns `forwarded`. Forwarded starts reach the
    // handler on the main thread; those before it was set are kept for it.
    virtual InstanceRole claim_single_instance(const std::string& identifier, const std::vector<std::string>& args,
                                               const std::string& working_folder) = 0;
    virtual void on_forwarded_start(ForwardedStart handler) = 0;
    virtual std::vector<std::string> process_arguments() = 0;
    virtual std::string working_folder() = 0;
    virtual std::optional<std::filesystem::path> program_path() = 0;

    // Makes the program the user's handler of these URL schemes.
    virtual Status register_url_schemes(const std::string& identifier, const std::string& product,
                                        const std::vector<std::string>& schemes,
                                        const std::filesystem::path& program) = 0;

    virtual bool autostart_enabled(const AutostartEntry& entry) = 0;
    virtual Status enable_autostart(const AutostartEntry& entry) = 0;
    virtual Status disable_autostart(const AutostartEntry& entry) = 0;  // a missing entry is fine

    // Whether a notification service answers now; shows one notification.
    virtual bool notifications_available() = 0;
    virtual Status notify(const std::string& title, const std::string& body) = 0;

    // Hands a URL to the user's default handler (the system browser).
    virtual Status open_uri(const std::string& url) = 0;
};

}  // namespace quillory::platform
