#pragma once

// Log statements. A module logs through its module logger:
//
//     QVT_LOG_INFO(QVTChatChannelLogger::sharedLogger(), "join room {} ok", roomId);
//     QVT_LOG_ERROR_SYNC(QVTLiveCoreLogger::sharedLogger(), "leave failed: {}", error);
//     XOL_LOG_INFO("button {} tapped", tag);               // room UI
//
// Formats are fmt's ("{}"). A statement whose flag is outside the front end's level, or whose context
// no logger takes, evaluates none of its format arguments and formats nothing.

#include "Base/Logging/LogFlags.h"
#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"

#include <fmt/format.h>

#include <iterator>
#include <memory>
#include <string>
#include <type_traits>

namespace qvt::logging_detail {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// A target given as a shared pointer or as a reference.
template <class T>
decltype(auto) deref(T& target) {
    if constexpr (IsSharedPtr<std::remove_cv_t<T>>::value) {
        return (*target);
    } else {
        return (target);
    }
}

}  // namespace qvt::logging_detail

// A statement on a target that has prepareStatement / linePrefix / submit (a module logger or XOLLogs).
#define QVT_LOG_STATEMENT(target, async, flag, ...)                                                          \
    do {                                                                                                     \
        auto&& qvt_log_holder_ = (target);                                                                   \
        auto& qvt_log_target_ = ::qvt::logging_detail::deref(qvt_log_holder_);                             \
        int qvt_log_context_ = 0;                                                                            \
        if (qvt_log_target_.prepareStatement((flag), qvt_log_context_)) [[unlikely]] {                       \
            std::string qvt_log_line_ = qvt_log_target_.linePrefix(__FILE__, __func__, __LINE__);           \
            ::fmt::format_to(std::back_inserter(qvt_log_line_), __VA_ARGS__);                                \
            qvt_log_target_.submit((async), (flag), qvt_log_context_, __FILE__, __func__, __LINE__,          \
                                   std::move(qvt_log_line_));                                                \
        }                                                                                                    \
    } while (0)

#define QVT_LOG_ERROR(logger, ...) QVT_LOG_STATEMENT(logger, true, ::qvt::kLogFlagError, __VA_ARGS__)
#define QVT_LOG_WARN(logger, ...) QVT_LOG_STATEMENT(logger, true, ::qvt::kLogFlagWarning, __VA_ARGS__)
#define QVT_LOG_INFO(logger, ...) QVT_LOG_STATEMENT(logger, true, ::qvt::kLogFlagInfo, __VA_ARGS__)
#define QVT_LOG_DEBUG(logger, ...) QVT_LOG_STATEMENT(logger, true, ::qvt::kLogFlagDebug, __VA_ARGS__)
#define QVT_LOG_VERBOSE(logger, ...) QVT_LOG_STATEMENT(logger, true, ::qvt::kLogFlagVerbose, __VA_ARGS__)
// Returns once the line is written: for errors right before the process may go down.
#define QVT_LOG_ERROR_SYNC(logger, ...) QVT_LOG_STATEMENT(logger, false, ::qvt::kLogFlagError, __VA_ARGS__)

#define XOL_LOG_ERROR(...) QVT_LOG_STATEMENT(::qvt::XOLLogs::shared(), true, ::qvt::kLogFlagError, __VA_ARGS__)
#define XOL_LOG_WARN(...) QVT_LOG_STATEMENT(::qvt::XOLLogs::shared(), true, ::qvt::kLogFlagWarning, __VA_ARGS__)
#define XOL_LOG_INFO(...) QVT_LOG_STATEMENT(::qvt::XOLLogs::shared(), true, ::qvt::kLogFlagInfo, __VA_ARGS__)
#define XOL_LOG_DEBUG(...) QVT_LOG_STATEMENT(::qvt::XOLLogs::shared(), true, ::qvt::kLogFlagDebug, __VA_ARGS__)
#define XOL_LOG_VERBOSE(...) QVT_LOG_STATEMENT(::qvt::XOLLogs::shared(), true, ::qvt::kLogFlagVerbose, __VA_ARGS__)

// A statement for a bare context number of a front end, with a tag (the socket client's lines go
// under context 0, which only the console takes). The text is the format alone, without prefix.
#define QVT_LOG_CONTEXT(frontEnd, async, flag, context, tag, ...)                                          \
    do {                                                                                                     \
        auto&& qvt_log_holder_ = (frontEnd);                                                                 \
        auto& qvt_log_front_ = ::qvt::logging_detail::deref(qvt_log_holder_);                              \
        if (qvt_log_front_.wouldLog((flag), (context))) {                                                    \
            qvt_log_front_.log((async), ::qvt::kLogLevelAll, (flag), (context), __FILE__, __func__, __LINE__, \
                               (tag), ::fmt::format(__VA_ARGS__));                                           \
        }                                                                                                    \
    } while (0)
