// The host's one result type. Failures are values: an operation answers its
// value, or the display text of the failure that prevented it.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quillory::platform {

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    static Result failure(std::string text) {
        Result r;
        r.error_ = std::move(text);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
};

// Success carries nothing; a failure its display text.
class Status {
public:
    Status() = default;
    static Status success() { return {}; }
    static Status failure(std::string text) {
        Status s;
        s.failed_ = true;
        s.error_ = std::move(text);
        return s;
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    bool failed_ = false;
    std::string error_;
};

}  // namespace quillory::platform
