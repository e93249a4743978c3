// Failures are values: every platform operation answers success or a display text.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quillory::platform {

struct Status {
    bool ok = true;
    std::string error;

    static Status success() { return {}; }
    static Status failure(std::string text) { return {false, std::move(text)}; }
    explicit operator bool() const { return ok; }
};

template <class T>
struct Result {
    std::optional<T> value;
    std::string error;

    static Result of(T v) { return {std::move(v), {}}; }
    static Result failure(std::string text) { return {std::nullopt, std::move(text)}; }
    bool ok() const { return value.has_value(); }
    explicit operator bool() const { return ok(); }
};

}  // namespace quillory::platform
