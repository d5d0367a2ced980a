#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace qvt {

// Why a signal failed, in the shape of the system's errors: a domain, a code, the text, and the
// error's user information as a JSON object's text (empty when the reactive layer made the error).
// This layer sits below the error type, so it keeps its own small value; QVTError converts to and
// from it without loss (QVTError::signalError, QVTError::fromSignalError).
struct SignalError {
    SignalError() = default;
    SignalError(std::string domain, std::int64_t code, std::string description, std::string userInfo = {})
        : domain(std::move(domain)), code(code), description(std::move(description)), userInfo(std::move(userInfo)) {}

    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::string userInfo;

    friend bool operator==(const SignalError&, const SignalError&) = default;
};

}  // namespace qvt
