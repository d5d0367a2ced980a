#pragma once

#include "Base/Logging/LogFlags.h"

#include <spdlog/fwd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qvt {

// One statement on its way to the loggers. `file` and `function` point at string literals
// (__FILE__, __func__), so they stay valid while the message waits in the queue.
struct LogMessage {
    std::string text;
    std::uint32_t level = kLogLevelAll;
    std::uint32_t flag = kLogFlagInfo;
    int context = 0;
    const char* file = "";
    const char* function = "";
    int line = 0;
    std::string tag;
    double timestamp = 0;  // Unix seconds, read from the replaceable clock when the statement ran
};

// A leveled logging library instance: loggers (spdlog sinks) added with a level and an optional
// context whitelist, one worker thread that writes every line in statement order.
//
// Statements are queued and written on the worker so a caller never waits for the disk; a
// synchronous statement waits until its line has been handed to every logger (and flushed), which
// error paths use before the process may go down. The queue is bounded: a producer that outruns the
// disk waits rather than letting memory grow without limit.
class LogLibrary {
public:
    explicit LogLibrary(std::string name, std::size_t queueCapacity = 8192);
    ~LogLibrary();
    LogLibrary(const LogLibrary&) = delete;
    LogLibrary& operator=(const LogLibrary&) = delete;

    // Adds a logger; with a whitelist it receives only lines of those contexts. Adding a logger that
    // is already there replaces its level and whitelist.
    void addLogger(std::shared_ptr<spdlog::sinks::sink> logger, std::uint32_t level,
                   std::optional<std::vector<int>> contextWhitelist = std::nullopt);
    // Lines already queued are still written to it.
    void removeLogger(const std::shared_ptr<spdlog::sinks::sink>& logger);
    bool hasLogger(const std::shared_ptr<spdlog::sinks::sink>& logger) const;

    // Whether some logger would take a line of this flag and context. Lock-free; may answer true for
    // a line that is then dropped, never false for one that would be written.
    bool wouldLog(std::uint32_t flag, int context) const noexcept {
        std::uint32_t mask = anyContextMask_.load(std::memory_order_relaxed);
        if (context >= 0 && context < kDirectContexts) {
            mask |= contextMask_[static_cast<std::size_t>(context)].load(std::memory_order_relaxed);
        } else {
            mask |= otherContextMask_.load(std::memory_order_relaxed);
        }
        return (mask & flag) != 0;
    }

    // Hands a line to the loggers: queued when `async`, otherwise waits until it has been written.
    void log(bool async, LogMessage message);
    // Waits until every line queued before the call has been written and the files flushed.
    void flush();

    const std::string& name() const { return name_; }

private:
    static constexpr int kDirectContexts = 64;
    struct Entry {
        std::shared_ptr<spdlog::sinks::sink> logger;
        std::uint32_t level;
        std::optional<std::vector<int>> contexts;
        bool accepts(const LogMessage& m) const;
    };
    using Entries = std::vector<Entry>;

    void recomputeMasks();  // under loggersMutex_
    std::uint64_t enqueue(LogMessage message);
    void waitFor(std::uint64_t ticket);
    void loop();
    void dispatch(const Entries& entries, LogMessage& message);

    const std::string name_;
    const std::size_t capacity_;

    mutable std::mutex loggersMutex_;
    std::shared_ptr<const Entries> entries_;
    std::atomic<std::uint32_t> anyContextMask_{0};
    std::array<std::atomic<std::uint32_t>, kDirectContexts> contextMask_{};
    std::atomic<std::uint32_t> otherContextMask_{0};

    std::mutex queueMutex_;
    std::condition_variable wake_;      // the worker: work arrived or stopping
    std::condition_variable progress_;  // producers: room in the queue, lines written
    std::deque<std::pair<std::uint64_t, LogMessage>> queue_;
    std::uint64_t nextTicket_ = 1;
    std::uint64_t written_ = 0;  // every ticket up to this one is written and flushed
    bool stopping_ = false;
    std::thread::id workerId_;
    std::thread worker_;
};

}  // namespace qvt
