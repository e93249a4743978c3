// Helpers of the host's and its services' unit tests: calls against the fake application.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>

#include "platform/fake/fake_application.h"

namespace quillory::testing {

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() / ("quillory-host-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Makes a call whose reply lands in a future (replies may come from a worker).
struct PendingCall {
    platform::CommandCall call;
    std::future<platform::CommandResult> result;

    PendingCall(platform::Application& app, std::string name, nlohmann::json args, std::string label = "main") {
        auto promise = std::make_shared<std::promise<platform::CommandResult>>();
        result = promise->get_future();
        call.name = std::move(name);
        call.args = args;
        call.args_text = args.dump();
        call.label = std::move(label);
        call.app = &app;
        call.reply = platform::Reply([promise](platform::CommandResult r) { promise->set_value(std::move(r)); });
    }
    platform::CommandResult wait() {
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return platform::CommandResult::failure("no reply");
        return result.get();
    }
};

}  // namespace quillory::testing
