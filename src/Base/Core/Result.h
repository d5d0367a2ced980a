#pragma once

// One error vocabulary for requests and decoders: a value, or the QVTError that says why there is
// none. Decoders of the record mechanism answer a RecordResult (a value or a text, since Base/JSON
// sits below the error type); `toResult` lifts one into a Result with a decoding error.

#include "Base/Core/QVTError.h"
#include "Base/JSON/RecordResult.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qvt {

// The domain of errors made from a decoder's text: the input was not what was expected.
inline constexpr std::string_view kQVTDecodingErrorDomain = "com.qvt.error.decoding";
inline constexpr std::int64_t kQVTDecodingErrorCode = 1;

// A decoding error whose description is `reason`.
QVTError decodingError(std::string reason);

// An error of `domain` and `code` whose description says why: what a decoder or request answers when
// the code alone (which says what failed) does not carry the detail (which byte, which entry).
QVTError errorWithReason(std::string_view domain, std::int64_t code, std::string reason);

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit on success
    Result(QVTError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit on failure

    static Result failure(QVTError error) { return Result(std::move(error)); }

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Throws std::bad_variant_access on a failure.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    T& operator*() & { return *std::get_if<0>(&state_); }
    const T& operator*() const& { return *std::get_if<0>(&state_); }
    T* operator->() { return std::get_if<0>(&state_); }
    const T* operator->() const { return std::get_if<0>(&state_); }

    // The error of a failure; none on success.
    const QVTError* error() const noexcept { return std::get_if<1>(&state_); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }
    std::optional<T> toOptional() && {
        if (!ok()) return std::nullopt;
        return std::get<0>(std::move(state_));
    }

private:
    std::variant<T, QVTError> state_;
};

// Success or the error of a request that answers nothing.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(QVTError error) : error_(std::move(error)) {}  // NOLINT: implicit on failure
    static Result success() { return Result(); }
    static Result failure(QVTError error) { return Result(std::move(error)); }

    bool ok() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return ok(); }
    const QVTError* error() const noexcept { return error_ ? &*error_ : nullptr; }

private:
    std::optional<QVTError> error_;
};

// What a decoder that keeps everything before damage answers: the value read so far and, when the
// input was damaged, the error that stopped it. Losing the good part of a log to a torn tail would
// lose data, so these decoders do not answer a Result.
template <class T>
struct [[nodiscard]] PartialResult {
    T value{};
    std::optional<QVTError> error;

    // Whether the whole input was read.
    bool complete() const noexcept { return !error; }
};

// A decoder's answer as a Result: its value, or a decoding error carrying its text.
template <class T>
Result<T> toResult(RecordResult<T>&& decoded) {
    if (!decoded) return decodingError(decoded.error());
    return std::move(decoded).value();
}

}  // namespace qvt
