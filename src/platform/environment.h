// The process's environment variables, for start-up's trimming of them. It
// runs before any other thread exists, so nothing reads the environment
// while a variable is removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillory::platform {

class Environment {
public:
    virtual ~Environment() = default;
    virtual std::vector<std::string> names() = 0;
    virtual std::optional<std::string> get(const std::string& name) = 0;
    virtual void unset(const std::string& name) = 0;
};

// The environment of this process.
Environment& process_environment();

}  // namespace quillory::platform
