#pragma once

#include "Base/Logging/LogFlags.h"
#include "Base/Logging/LogLibrary.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTFileLogger;

// A logging front end over its own library instance: registers a rolling file set per log
// directory (relative to the app's home), numbers directories as contexts in order of registration
// (from 1) and hands statements to the library. Registration, lookup and the console switch are
// serialised under one lock; statements may come from any thread.
class LogFrontEnd {
public:
    struct Options {
        // The folder that log paths are relative to; the app's home when unset.
        std::optional<std::filesystem::path> home;
        // Console logger for openXcodeConsole (QVTLogger only); stderr when unset.
        std::shared_ptr<spdlog::sinks::sink> console;
        std::size_t queueCapacity = 8192;
    };

    virtual ~LogFrontEnd();
    LogFrontEnd(const LogFrontEnd&) = delete;
    LogFrontEnd& operator=(const LogFrontEnd&) = delete;

    // True when the path had no context number yet; it then gets the next one.
    bool isNewPath(const std::string& path);
    // The path's context number; 0 for a path never registered.
    int getLogLevelBypath(const std::string& path) const;
    // The path's log files, newest first; empty for a path never registered.
    std::vector<std::string> getLogFilesWithPath(const std::string& path) const;
    std::shared_ptr<QVTFileLogger> fileLoggerForPath(const std::string& path) const;
    std::filesystem::path directoryForPath(const std::string& path) const;

    // The flags statements are written at (default: all). A statement outside it is not formatted.
    std::uint32_t logLevel() const noexcept { return logLevel_.load(std::memory_order_relaxed); }
    void setLogLevel(std::uint32_t level) noexcept { logLevel_.store(level, std::memory_order_relaxed); }
    bool isEnabled(std::uint32_t flag) const noexcept { return (logLevel() & flag) != 0; }
    // Whether a statement of this flag and context would reach any logger; checked before formatting.
    bool wouldLog(std::uint32_t flag, int context) const noexcept {
        return isEnabled(flag) && library_.wouldLog(flag, context);
    }

    // Hands a finished line to the library (statement level `level`, also limited by logLevel()).
    // With `async` false, returns once the line is written.
    void log(bool async, std::uint32_t level, std::uint32_t flag, int context, const char* file,
             const char* function, int line, std::string tag, std::string text);
    // Waits until every line handed over so far is written.
    void flush();

    LogLibrary& library() { return library_; }

protected:
    LogFrontEnd(std::string name, Options options);
    void registerPath(const std::string& path, double rollingTime, std::uint64_t fileSize, unsigned numberOfFiles,
                      LogEncryptBlock encryptBlock);
    bool isNewPathLocked(const std::string& path);

    mutable std::mutex mutex_;
    Options options_;

private:
    LogLibrary library_;
    std::atomic<std::uint32_t> logLevel_{kLogLevelAll};
    int counter_ = 1;
    std::map<std::string, int> pathToLevelDic_;
    std::map<std::string, std::shared_ptr<QVTFileLogger>> pathToLoggerDic_;
};

// The core's front end: the channels, stream back-ends, players, whiteboard, courseware, question
// bank and interaction module log through it, plus the console.
class QVTLogger final : public LogFrontEnd {
public:
    explicit QVTLogger(Options options = {});
    static std::shared_ptr<QVTLogger> sharedLogger();

    // The first registration of a path fixes its directory, limits and cipher for the process.
    void AddLogInfoWithPath(const std::string& path, double rollingTime, std::uint64_t fileSize,
                            unsigned mumberOfLogFiles, LogEncryptBlock encryptBlock);
    // True adds the console logger (once), false removes it.
    void openXcodeConsole(bool open);
    std::shared_ptr<spdlog::sinks::sink> ttylog() const;

private:
    std::shared_ptr<spdlog::sinks::sink> ttylog_;
};

// The room UI's front end, a separate library instance with its own context numbers; no console.
class XOLLogger final : public LogFrontEnd {
public:
    explicit XOLLogger(Options options = {});
    static std::shared_ptr<XOLLogger> sharedLogger();

    void AddLogInfoWithPath(const std::string& path, double rollingTime, std::uint64_t fileSize,
                            unsigned mumberOfLogFiles);
    void configLog() {}
};

// A statement for a context number of the core front end (the socket client logs under context 0,
// which only the console takes).
struct QVTLogs {
    static void log(bool async, std::uint32_t level, std::uint32_t flag, int context, const char* file,
                    const char* function, int line, std::string tag, std::string text);
};

}  // namespace qvt
