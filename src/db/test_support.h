// Helpers shared by the bridge's tests: a fresh database folder and a
// synchronous way to call a command through the real entry point.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "bridge.h"
#include "connections.h"

namespace quillory::db::testing {

// A deadline of a test, scaled by QUILLORY_TEST_SLOWDOWN (default 1) like
// every deadline of the tests: a slow or loaded machine raises it instead of
// editing tests. A deadline only decides how long a failing run takes.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    const char* text = std::getenv("QUILLORY_TEST_SLOWDOWN");
    double factor = text ? std::strtod(text, nullptr) : 1.0;
    if (!(factor > 0)) factor = 1.0;
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(limit.count()) * factor));
}

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("quillory-db-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Calls a command and waits for its one answer.
inline std::future<Answer> call_async(const std::shared_ptr<DbState>& state, const std::string& label,
                                      const std::string& command, nlohmann::json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    CallArgs call;
    call.json = std::move(args);
    dispatch(state, label, command, std::move(call), [promise](Answer a) { promise->set_value(std::move(a)); });
    return future;
}

inline Answer call(const std::shared_ptr<DbState>& state, const std::string& label, const std::string& command,
                   nlohmann::json args) {
    auto future = call_async(state, label, command, std::move(args));
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << command << " was never answered";
        return Answer::failure("never answered");
    }
    return future.get();
}

inline std::string show(const Answer& a) { return a.ok() ? "ok " + *a : "error " + a.error(); }

inline Answer query(const std::shared_ptr<DbState>& s, const std::string& sql,
                    nlohmann::json params = nlohmann::json::array(), const std::string& label = "main") {
    return call(s, label, "db_query", {{"sql", sql}, {"params", std::move(params)}});
}
inline Answer exec(const std::shared_ptr<DbState>& s, const std::string& sql,
                   nlohmann::json params = nlohmann::json::array(), const std::string& label = "main") {
    return call(s, label, "db_exec", {{"sql", sql}, {"params", std::move(params)}});
}

}  // namespace quillory::db::testing
