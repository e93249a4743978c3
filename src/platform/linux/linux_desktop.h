// The Linux backend of the operating-system services: the Secret Service,
// single instance over the session bus, desktop entries, libnotify and GIO's
// default handlers.
#pragma once

#include "platform/desktop.h"

namespace quillory::platform::freedesktop {

// Implements Desktop for Linux and holds no fields. The secret methods and open_uri call libsecret
// and GIO directly; every other override passes its arguments on to the freedesktop helpers for
// desktop entries, notifications and single instance.
class LinuxDesktop : public Desktop {
public:
    // The secret methods report missing items, unreachable vaults and other failures through the
    // answer's kind.
    SecretAnswer secret_get(const std::string& service, const std::string& account) override;
    SecretAnswer secret_set(const std::string& service, const std::string& account, const std::string& secret) override;
    SecretAnswer secret_delete(const std::string& service, const std::string& account) override;
    // The working_folder parameter is named folder in the definition. It is sent to the running
    // instance together with args when another instance already owns the name.
    InstanceRole claim_single_instance(const std::string& identifier, const std::vector<std::string>& args,
                                       const std::string& working_folder) override;
    void on_forwarded_start(ForwardedStart handler) override;
    std::vector<std::string> process_arguments() override;
    std::string working_folder() override;
    std::optional<std::filesystem::path> program_path() override;
    Status register_url_schemes(const std::string& identifier, const std::string& product,
                                const std::vector<std::string>& schemes, const std::filesystem::path& program) override;
    bool autostart_enabled(const AutostartEntry& entry) override;
    Status enable_autostart(const AutostartEntry& entry) override;
    Status disable_autostart(const AutostartEntry& entry) override;
    bool notifications_available() override;
    Status notify(const std::string& title, const std::string& body) override;
    Status open_uri(const std::string& url) override;
};

// The process's one backend.
Desktop& linux_desktop();

}  // namespace quillory::platform::freedesktop
