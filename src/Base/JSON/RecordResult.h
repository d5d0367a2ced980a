#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>

namespace qvt {

// What a record hook answers: success, or failure with a reason for the caller's error text.
// A hook may simply return a bool.
class HookResult {
public:
    template <class B>
        requires std::same_as<B, bool>
    HookResult(B ok) : ok_(ok) {}  // NOLINT: implicit so hooks can return true/false

    static HookResult failure(std::string reason) {
        HookResult r(false);
        r.reason_ = std::move(reason);
        return r;
    }

    bool ok() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    // Empty when the hook gave no reason.
    const std::string& reason() const noexcept { return reason_; }

private:
    bool ok_ = true;
    std::string reason_;
};

// A converted value, or the reason there is none.
template <class T>
class RecordResult {
public:
    RecordResult(T value) : value_(std::move(value)) {}  // NOLINT: implicit on success
    // A default value made in place, for producers that fill it where it will be returned.
    explicit RecordResult(std::in_place_t) : value_(std::in_place) {}

    static RecordResult failure(std::string error) {
        RecordResult r;
        r.error_ = std::move(error);
        return r;
    }

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return value_.has_value(); }

    // Throws std::bad_optional_access on a failed result.
    T& value() & { return value_.value(); }
    const T& value() const& { return value_.value(); }
    T&& value() && { return std::move(value_.value()); }

    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // The value as an optional, for callers that only care whether there is one.
    std::optional<T> toOptional() && { return std::move(value_); }

    // Empty on success.
    const std::string& error() const noexcept { return error_; }

    // Turns this into a failure, for producers that made the value in place.
    void fail(std::string error) {
        value_.reset();
        error_ = std::move(error);
    }

private:
    RecordResult() = default;

    std::optional<T> value_;
    std::string error_;
};

}  // namespace qvt
