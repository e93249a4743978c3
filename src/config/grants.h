// Which plugin commands each window may call. The host's own commands need no
// grant; every "plugin:<plugin>|<command>" key must match a grant for the
// calling window's label, and only pages of the embedded interface get one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::config {

struct CommandGrant {
    std::vector<std::string> windows;  // shell-style label patterns
    std::optional<int> scope;          // scope number handed to the plugin
};

using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

const CommandGrants& command_grants();

// Shell-style match where '*' stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

// Allowed, with the grant's scope number when it has one.
struct Access {
    bool allowed = false;
    std::optional<int> scope;
};
Access check_command(std::string_view label, bool local, std::string_view key);

// "Command <key> not allowed by ACL".
std::string refusal_text(std::string_view key);

}  // namespace quillory::config
