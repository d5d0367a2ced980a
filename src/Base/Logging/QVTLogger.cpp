/*
 * Routes log statements to file sets and the console through the library that LogFrontEnd holds.
 * Registering a path gives it a number, which serves both as the context of its statements and as
 * the filter of its file logger. LogFrontEnd::log drops statements by level, stamps the rest with
 * the time and passes them on. The two process-wide loggers are created on first use, kept through
 * exit and flushed by an exit handler.
 */
#include "Base/Logging/QVTLogger.h"

#include "Base/Logging/QVTFileLogger.h"
#include "Base/Logging/QVTLogFormatter.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/Clock.h"

#include <openssl/crypto.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>

namespace qvt {

namespace {
// OpenSSL frees its global state at exit unless told not to at its first set-up. Our background
// work (log archives, uploads, sockets) may still be running while the process exits, and a call into
// freed state crashes; set it up before main so no later use decides otherwise.
[[maybe_unused]] const bool cryptoKeptForExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}  // namespace

// ---- LogFrontEnd ----

LogFrontEnd::LogFrontEnd(std::string name, Options options)
    : options_(std::move(options)), library_(std::move(name), options_.queueCapacity) {}

LogFrontEnd::~LogFrontEnd() { library_.flush(); }

// Not a pure question: a new path is given its number here, so a later registerPath for it returns
// without making a file logger.
bool LogFrontEnd::isNewPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    return isNewPathLocked(path);
}

bool LogFrontEnd::isNewPathLocked(const std::string& path) {
    if (pathToLevelDic_.count(path)) return false;
    pathToLevelDic_[path] = counter_++;
    return true;
}

int LogFrontEnd::getLogLevelBypath(const std::string& path) const {
    std::lock_guard lock(mutex_);
    // The number is the context to log with for this path; 0 is the answer for a path without one.
    auto it = pathToLevelDic_.find(path);
    return it == pathToLevelDic_.end() ? 0 : it->second;
}

std::shared_ptr<QVTFileLogger> LogFrontEnd::fileLoggerForPath(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = pathToLoggerDic_.find(path);
    return it == pathToLoggerDic_.end() ? nullptr : it->second;
}

std::vector<std::string> LogFrontEnd::getLogFilesWithPath(const std::string& path) const {
    // The shared pointer is copied out under the lock, so the directory scan below runs without
    // holding it.
    auto logger = fileLoggerForPath(path);
    if (!logger) return {};
    return logger->logFileManager()->sortedLogFilePaths();
}

std::filesystem::path LogFrontEnd::directoryForPath(const std::string& path) const {
    return (options_.home ? *options_.home : AppFolders::home()) / path;
}

void LogFrontEnd::registerPath(const std::string& path, double rollingTime, std::uint64_t fileSize,
                               unsigned numberOfFiles, LogEncryptBlock encryptBlock) {
    std::lock_guard lock(mutex_);
    // Claiming the path and building its logger under one lock lets a single thread win. A
    // repeated call changes nothing, not even the limits.
    if (!isNewPathLocked(path)) return;
    auto manager = std::make_shared<QVTLogFileManager>(directoryForPath(path));
    manager->setMaximumNumberOfLogFiles(numberOfFiles);
    auto logger = std::make_shared<QVTFileLogger>(manager);
    // The limits and the block are set before addLogger, so no line can arrive under the defaults.
    logger->setRollingFrequency(rollingTime);
    logger->setMaximumFileSize(fileSize);
    logger->setEncryptBlock(std::move(encryptBlock));
    // The file set takes exactly the lines of its own context, each as the line's own text.
    library_.addLogger(logger, kLogLevelAll, std::vector<int>{pathToLevelDic_[path]});
    pathToLoggerDic_[path] = std::move(logger);
}

void LogFrontEnd::log(bool async, std::uint32_t level, std::uint32_t flag, int context, const char* file,
                      const char* function, int line, std::string tag, std::string text) {
    LogMessage m;
    // The statement's level mask is narrowed by logLevel(): binary 0111 and 0011 leave 0011, so a
    // statement with flag 0100 is dropped before any of its strings are copied or moved.
    m.level = level & logLevel();
    m.flag = flag;
    if ((m.level & m.flag) == 0) return;
    m.context = context;
    m.file = file ? file : "";
    m.function = function ? function : "";
    m.line = line;
    m.tag = std::move(tag);
    m.text = std::move(text);
    // Read on the calling thread, so an asynchronous line keeps the time of its statement, not of
    // its writing.
    m.timestamp = unixTime();
    library_.log(async, std::move(m));
}

void LogFrontEnd::flush() { library_.flush(); }

// ---- QVTLogger ----

QVTLogger::QVTLogger(Options options) : LogFrontEnd("QVTLogger", std::move(options)) {}

std::shared_ptr<QVTLogger> QVTLogger::sharedLogger() {
    // Never destroyed: statements may still come from other threads while the process exits.
    static auto* shared = [] {
        // The final flush may still encipher lines: OpenSSL must be set up (and kept for exit) first.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        // The heap copy keeps the reference count above zero, and the exit handler needs it alive
        // when it calls sharedLogger again.
        auto* p = new std::shared_ptr<QVTLogger>(std::make_shared<QVTLogger>());
        std::atexit([] { QVTLogger::sharedLogger()->flush(); });
        return p;
    }();
    return *shared;
}

void QVTLogger::AddLogInfoWithPath(const std::string& path, double rollingTime, std::uint64_t fileSize,
                                   unsigned mumberOfLogFiles, LogEncryptBlock encryptBlock) {
    registerPath(path, rollingTime, fileSize, mumberOfLogFiles, std::move(encryptBlock));
}

void QVTLogger::openXcodeConsole(bool open) {
    std::lock_guard lock(mutex_);
    if (open) {
        // ttylog_ tells whether the console is attached: opening twice adds no second sink, which
        // would double the lines, and closing twice does nothing.
        if (ttylog_) return;
        ttylog_ = options_.console ? options_.console : std::make_shared<spdlog::sinks::stderr_sink_mt>();
        // Set before addLogger, so that the first line already has the console form.
        ttylog_->set_formatter(QVTLogFormatter::sharedInstance()->makeSinkFormatter());
        library().addLogger(ttylog_, kLogLevelAll);
    } else if (ttylog_) {
        library().removeLogger(ttylog_);
        ttylog_.reset();
    }
}

std::shared_ptr<spdlog::sinks::sink> QVTLogger::ttylog() const {
    std::lock_guard lock(mutex_);
    return ttylog_;
}

// ---- XOLLogger ----

XOLLogger::XOLLogger(Options options) : LogFrontEnd("XOLLogger", std::move(options)) {}

std::shared_ptr<XOLLogger> XOLLogger::sharedLogger() {
    static auto* shared = [] {
        // configLog runs inside the static's initialisation, so no caller of sharedLogger gets the
        // logger unconfigured. It must not call sharedLogger itself, which would re-enter that
        // initialisation.
        auto* p = new std::shared_ptr<XOLLogger>(std::make_shared<XOLLogger>());
        (*p)->configLog();
        std::atexit([] { XOLLogger::sharedLogger()->flush(); });
        return p;
    }();
    return *shared;
}

void XOLLogger::AddLogInfoWithPath(const std::string& path, double rollingTime, std::uint64_t fileSize,
                                   unsigned mumberOfLogFiles) {
    // The null block makes these files plain text.
    registerPath(path, rollingTime, fileSize, mumberOfLogFiles, nullptr);
}

// ---- QVTLogs ----

void QVTLogs::log(bool async, std::uint32_t level, std::uint32_t flag, int context, const char* file,
                  const char* function, int line, std::string tag, std::string text) {
    QVTLogger::sharedLogger()->log(async, level, flag, context, file, function, line, std::move(tag),
                                   std::move(text));
}

}  // namespace qvt
