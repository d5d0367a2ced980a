#pragma once

#include "Base/Logging/LogFlags.h"
#include "Base/Logging/QVTLogger.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvt {

class QVTLogLineCipher;

// A module's logger: names the module and its log directory, and carries the per-line cipher to
// register the directory with. Statements go through the QVT_LOG_* macros (Log.h).
class QVTBaseLog {
public:
    QVTBaseLog(std::shared_ptr<QVTLogger> frontEnd, std::string logFilePath, std::string sdkName,
               unsigned numberOfLogFiles = kLogMaxFiles);
    virtual ~QVTBaseLog() = default;
    QVTBaseLog(const QVTBaseLog&) = delete;
    QVTBaseLog& operator=(const QVTBaseLog&) = delete;

    std::string logFilePath() const;
    void setLogFilePath(std::string path);
    std::string SDKName() const;
    void setSDKName(std::string name);
    LogEncryptBlock encryptBlock() const;
    void setEncryptBlock(LogEncryptBlock block);
    // Points the module at a directory and its cipher in one step, so no statement from another
    // thread can register the new directory without the cipher in between.
    void setLogFilePath(std::string path, LogEncryptBlock block);
    unsigned numberOfLogFiles() const { return numberOfLogFiles_; }

    // The base has no directory of its own.
    static std::vector<std::string> getLogFilePaths() { return {}; }
    // The front end's files for the current path, newest first.
    std::vector<std::string> currentLogFilePaths() const;
    QVTLogger& frontEnd() const { return *frontEnd_; }

    // -- statement steps, in this order (the macros run them) --
    // Level check, then registration of the current path and its context number; false when no
    // logger would take the line, so nothing is formatted.
    bool prepareStatement(std::uint32_t flag, int& context);
    // "<module> <<file> : <line>> <function> ".
    std::string linePrefix(const char* file, const char* function, int line) const;
    void submit(bool async, std::uint32_t flag, int context, const char* file, const char* function, int line,
                std::string text);

    // A statement whose text is already built.
    void logText(std::uint32_t flag, const char* file, const char* function, int line, std::string_view text,
                 bool async = true);

private:
    // The current path's context number, registering the path (with its cipher) on first use.
    int registeredContext();

    const std::shared_ptr<QVTLogger> frontEnd_;
    const unsigned numberOfLogFiles_;
    mutable std::mutex mutex_;
    std::string logFilePath_;
    std::string sdkName_;
    LogEncryptBlock encryptBlock_;
    int registeredContext_ = 0;  // context of logFilePath_ once registered; 0 before
};

// The module loggers. Each has one shared instance (sharedLogger), made on first use.
#define QVT_MODULE_LOGGER_CLASS(Class)                                   \
    class Class final : public QVTBaseLog {                              \
    public:                                                              \
        static const char* const kLogPath;                               \
        static const char* const kSDKName;                               \
        explicit Class(std::shared_ptr<QVTLogger> frontEnd);             \
        static std::shared_ptr<Class> sharedLogger();                    \
        static std::vector<std::string> getLogFilePaths();               \
    }

QVT_MODULE_LOGGER_CLASS(QVTLiveCoreLogger);
QVT_MODULE_LOGGER_CLASS(QVTMessageChannelLogger);
QVT_MODULE_LOGGER_CLASS(QVTChatChannelLogger);
QVT_MODULE_LOGGER_CLASS(QVTLiveStreamLogger);
QVT_MODULE_LOGGER_CLASS(QVTLivePlayerLogger);
QVT_MODULE_LOGGER_CLASS(QVTDoodleLogger);
QVT_MODULE_LOGGER_CLASS(QVTCourseWareLogger);
QVT_MODULE_LOGGER_CLASS(QVTQuestionBankLogger);
QVT_MODULE_LOGGER_CLASS(QVTInterractLogger);

#undef QVT_MODULE_LOGGER_CLASS

// The module loggers of one core front end. The process has one set (shared()), whose loggers are
// the sharedLogger instances; a separate set over its own front end serves tests and tools.
class QVTModuleLoggers {
public:
    // The cipher defaults to the process's line cipher.
    explicit QVTModuleLoggers(std::shared_ptr<QVTLogger> frontEnd,
                              std::shared_ptr<QVTLogLineCipher> cipher = nullptr);
    static QVTModuleLoggers& shared();

    std::shared_ptr<QVTLiveCoreLogger> liveCore();
    std::shared_ptr<QVTMessageChannelLogger> messageChannel();
    std::shared_ptr<QVTChatChannelLogger> chatChannel();
    std::shared_ptr<QVTLiveStreamLogger> liveStream();
    std::shared_ptr<QVTLivePlayerLogger> livePlayer();
    std::shared_ptr<QVTDoodleLogger> doodle();
    std::shared_ptr<QVTCourseWareLogger> courseWare();
    std::shared_ptr<QVTQuestionBankLogger> questionBank();
    std::shared_ptr<QVTInterractLogger> interact();

    // The core's switch: points the channel, stream, player, whiteboard, courseware and question-bank
    // loggers at the core's directory with the line cipher and turns the console off. Runs once.
    void applyCoreSwitch();
    bool coreSwitchApplied() const;

    const std::shared_ptr<QVTLogger>& frontEnd() const { return frontEnd_; }
    LogEncryptBlock lineCipher() const { return cipherBlock_; }

private:
    template <class T>
    std::shared_ptr<T> make(std::shared_ptr<T>& slot, bool consoleOn);

    const std::shared_ptr<QVTLogger> frontEnd_;
    const LogEncryptBlock cipherBlock_;
    mutable std::mutex mutex_;
    bool switched_ = false;
    std::shared_ptr<QVTLiveCoreLogger> liveCore_;
    std::shared_ptr<QVTMessageChannelLogger> messageChannel_;
    std::shared_ptr<QVTChatChannelLogger> chatChannel_;
    std::shared_ptr<QVTLiveStreamLogger> liveStream_;
    std::shared_ptr<QVTLivePlayerLogger> livePlayer_;
    std::shared_ptr<QVTDoodleLogger> doodle_;
    std::shared_ptr<QVTCourseWareLogger> courseWare_;
    std::shared_ptr<QVTQuestionBankLogger> questionBank_;
    std::shared_ptr<QVTInterractLogger> interact_;
};

// Making the first instance runs the core's switch on the process's module loggers (once per
// process); the live room makes one when it makes its first room object.
class QVTLiveCoreLogVM {
public:
    QVTLiveCoreLogVM();
};

// The platform layer's problems (Problems.h) go into `logger`'s files as warnings from now on, instead of
// the host's stderr. Held weakly: once the logger is gone they are dropped.
void routePlatformProblems(const std::shared_ptr<QVTBaseLog>& logger);

// The room UI's log directory, written through XOLLogger.
class QVTLiveUILogger {
public:
    static const char* const kLogPath;  // "Library/Caches/QVTLiveUILogs"
    static std::vector<std::string> getLogFilePaths();
};

// The room UI's statement target: registers the UI directory with XOLLogger before each statement
// and writes "<<file> : <line>> <function> " lines, without a module name or cipher.
class XOLLogs {
public:
    explicit XOLLogs(std::shared_ptr<XOLLogger> frontEnd, std::string logFilePath = QVTLiveUILogger::kLogPath);
    static XOLLogs& shared();

    bool prepareStatement(std::uint32_t flag, int& context);
    std::string linePrefix(const char* file, const char* function, int line) const;
    void submit(bool async, std::uint32_t flag, int context, const char* file, const char* function, int line,
                std::string text);
    void logText(std::uint32_t flag, const char* file, const char* function, int line, std::string_view text,
                 bool async = true);

    XOLLogger& frontEnd() const { return *frontEnd_; }
    const std::string& logFilePath() const { return logFilePath_; }

private:
    const std::shared_ptr<XOLLogger> frontEnd_;
    const std::string logFilePath_;
    std::atomic<int> context_{0};
};

}  // namespace qvt
