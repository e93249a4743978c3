// An environment held in a map, for tests of start-up.
#pragma once

#include <map>

#include "../environment.h"

namespace quillory::platform::fake {

// Every read and removal acts on the public variables map, so a test can check afterwards which
// names start-up unset.
class FakeEnvironment : public Environment {
public:
    explicit FakeEnvironment(std::map<std::string, std::string> variables) : variables(std::move(variables)) {}

    // Names come back in the map's sorted key order, not in the order the test gave them.
    std::vector<std::string> names() override {
        std::vector<std::string> all;
        for (const auto& [name, value] : variables) all.push_back(name);
        return all;
    }
    std::optional<std::string> get(const std::string& name) override {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    }
    // Unsetting a name that is absent does nothing.
    void unset(const std::string& name) override { variables.erase(name); }

    std::map<std::string, std::string> variables;
};

}  // namespace quillory::platform::fake
