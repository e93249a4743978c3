// The operating-system services in memory, for tests of the host: secrets in
// a map, every launch, notification and registration recorded, and each
// service able to fail on demand.
#pragma once

#include <map>
#include <utility>

#include "../desktop.h"

namespace quillory::platform::fake {

// Each override answers from the public fields below, so a test sets a field before the call and
// reads the recording fields after it; of the string arguments, only the secret calls look at
// theirs, keying on the service and account pair.
class FakeDesktop : public Desktop {
public:
    // With secret_failure set, that stored answer comes back as it is before the map is read;
    // otherwise an absent pair gives Kind::missing and a present one gives Kind::ok with the
    // stored secret.
    SecretAnswer secret_get(const std::string& service, const std::string& account) override {
        if (secret_failure) return *secret_failure;
        auto it = secrets.find({service, account});
        if (it == secrets.end()) return {SecretAnswer::Kind::missing, {}, {}};
        return {SecretAnswer::Kind::ok, it->second, {}};
    }
    SecretAnswer secret_set(const std::string& service, const std::string& account,
                            const std::string& secret) override {
        if (secret_failure) return *secret_failure;
        // Setting a pair that already exists overwrites its secret, and success is a
        // default-constructed SecretAnswer.
        secrets[{service, account}] = secret;
        return {};
    }
    SecretAnswer secret_delete(const std::string& service, const std::string& account) override {
        if (secret_failure) return *secret_failure;
        // For a map, erase removes 1 or 0 entries, which picks ok or missing, so deleting the same
        // pair twice gives ok and then missing.
        return {secrets.erase({service, account}) ? SecretAnswer::Kind::ok : SecretAnswer::Kind::missing, {}, {}};
    }
    // Ignores all three arguments and returns whatever role the test assigned, first by default.
    InstanceRole claim_single_instance(const std::string&, const std::vector<std::string>&,
                                       const std::string&) override {
        return role;
    }
    // The handler is only stored and the fake never calls it, so a test calls forwarded itself to
    // act out a second start.
    void on_forwarded_start(ForwardedStart handler) override { forwarded = std::move(handler); }
    std::vector<std::string> process_arguments() override { return arguments; }
    std::string working_folder() override { return folder; }
    std::optional<std::filesystem::path> program_path() override { return program; }
    Status register_url_schemes(const std::string&, const std::string&, const std::vector<std::string>& schemes,
                                const std::filesystem::path&) override {
        // The schemes are recorded even when the call fails; an empty scheme_failure means
        // success, and any other text becomes the failure message.
        registered_schemes = schemes;
        return scheme_failure.empty() ? Status::success() : Status::failure(scheme_failure);
    }
    bool autostart_enabled(const AutostartEntry&) override { return autostart; }
    // The comma expression sets the flag and then returns success; autostart_enabled reads the
    // same flag whatever entry it is given.
    Status enable_autostart(const AutostartEntry&) override { return autostart = true, Status::success(); }
    Status disable_autostart(const AutostartEntry&) override { return autostart = false, Status::success(); }
    bool notifications_available() override { return notifications_on; }
    Status notify(const std::string& title, const std::string& body) override {
        // With notifications_on false the call fails and nothing is added to notified.
        if (!notifications_on) return Status::failure("the notification service cannot be reached");
        notified.emplace_back(title, body);
        return Status::success();
    }
    Status open_uri(const std::string& url) override {
        // Each address is recorded in call order, and this call never fails.
        opened.push_back(url);
        return Status::success();
    }

    std::map<std::pair<std::string, std::string>, std::string> secrets;
    std::optional<SecretAnswer> secret_failure;  // every secret call answers this
    InstanceRole role = InstanceRole::first;
    ForwardedStart forwarded;
    // process_arguments and program_path start from the same executable path, and working_folder
    // starts at the root.
    std::vector<std::string> arguments = {"/opt/quillory/quillory"};
    std::string folder = "/";
    std::optional<std::filesystem::path> program = std::filesystem::path("/opt/quillory/quillory");
    std::vector<std::string> registered_schemes;
    std::string scheme_failure;
    bool autostart = false;
    bool notifications_on = true;
    std::vector<std::pair<std::string, std::string>> notified;
    std::vector<std::string> opened;
};

}  // namespace quillory::platform::fake
