/*
 * Carries log statements from the modules and the room UI to their front ends. A statement runs
 * prepareStatement, linePrefix and submit in that order, and logText does all three for finished
 * text. A directory is registered by the first statement whose flag is enabled, and its context
 * number is then cached. QVTModuleLoggers creates the module loggers on demand, and the first
 * QVTLiveCoreLogVM moves seven of them to the core's directory and sends platform problems to the
 * core logger. Each module logger guards its own path, name, cipher and number with a mutex; the
 * set has another for its slots and switch flag.
 */
#include "Base/Logging/QVTBaseLog.h"

#include "Base/Core/Settings.h"
#include "Base/Logging/QVTLogLineCipher.h"
#include "Platform/Runtime/Problems.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qvt {

namespace {

// The blank at the end separates the prefix from the text, which logTextTo appends directly.
constexpr char kCoreLineFormat[] = "%s <%s : %d> %s ";
constexpr char kUILineFormat[] = "<%s : %d> %s ";

// Returns a pointer into the caller's string, so "a/b.cpp" gives its "b.cpp" tail without a copy.
// Null becomes "", which keeps the %s in the formats valid.
const char* lastPathComponent(const char* file) {
    if (!file) return "";
    const char* slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

std::string printfText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text of up to 255 characters is formatted once, on the stack. For a longer one, say 300, the
// first call still returns the full length, and a second call fills a string of exactly that size.
// A formatting error gives an empty string.
std::string printfText(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n), '\0');
    // The first vsnprintf used up the argument list, so it has to be started again.
    va_start(args, format);
    // The extra byte is for the terminator, which lands on the string's own closing null.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

// The statement steps both targets share. A target differs only in how it registers its directory
// (`context` gives the registered context number) and in its line prefix.
template <class Context>
bool prepareWith(LogFrontEnd& frontEnd, std::uint32_t flag, int& out, Context context) {
    // The flag is tested before `context` runs, so a disabled statement does not register a
    // directory. The second check needs the context number and therefore comes after it.
    if (!frontEnd.isEnabled(flag)) return false;
    out = context();
    return frontEnd.wouldLog(flag, out);
}

void submitTo(LogFrontEnd& frontEnd, bool async, std::uint32_t flag, int context, const char* file,
              const char* function, int line, std::string text) {
    frontEnd.log(async, kLogLevelAll, flag, context, file, function, line, {}, std::move(text));
}

// Works for any type with prepareStatement, linePrefix and submit, which is how QVTBaseLog and
// XOLLogs share it without a common base class. The line is built only after prepareStatement
// accepts it.
template <class Target>
void logTextTo(Target& target, std::uint32_t flag, const char* file, const char* function, int line,
               std::string_view text, bool async) {
    int context = 0;
    if (!target.prepareStatement(flag, context)) return;
    std::string out = target.linePrefix(file, function, line);
    out.append(text);
    target.submit(async, flag, context, file, function, line, std::move(out));
}

}  // namespace

// ---- QVTBaseLog ----

QVTBaseLog::QVTBaseLog(std::shared_ptr<QVTLogger> frontEnd, std::string logFilePath, std::string sdkName,
                       unsigned numberOfLogFiles)
    : frontEnd_(std::move(frontEnd)), numberOfLogFiles_(numberOfLogFiles), logFilePath_(std::move(logFilePath)),
      sdkName_(std::move(sdkName)) {}

// Returns a copy made under the lock, since another thread may replace the string at any time.
std::string QVTBaseLog::logFilePath() const {
    std::lock_guard lock(mutex_);
    return logFilePath_;
}

void QVTBaseLog::setLogFilePath(std::string path) {
    std::lock_guard lock(mutex_);
    // The cached number belongs to the old directory. Setting it to 0 makes the next enabled
    // statement register the new one, while setting the same path again keeps the number.
    if (path != logFilePath_) registeredContext_ = 0;
    logFilePath_ = std::move(path);
}

void QVTBaseLog::setLogFilePath(std::string path, LogEncryptBlock block) {
    std::lock_guard lock(mutex_);
    if (path != logFilePath_) registeredContext_ = 0;
    logFilePath_ = std::move(path);
    encryptBlock_ = std::move(block);
}

std::string QVTBaseLog::SDKName() const {
    std::lock_guard lock(mutex_);
    return sdkName_;
}

void QVTBaseLog::setSDKName(std::string name) {
    std::lock_guard lock(mutex_);
    sdkName_ = std::move(name);
}

LogEncryptBlock QVTBaseLog::encryptBlock() const {
    std::lock_guard lock(mutex_);
    return encryptBlock_;
}

// Only stores the block. The front end receives it when registeredContext registers the path, so
// it has to be set before the first enabled statement for that path.
void QVTBaseLog::setEncryptBlock(LogEncryptBlock block) {
    std::lock_guard lock(mutex_);
    encryptBlock_ = std::move(block);
}

std::vector<std::string> QVTBaseLog::currentLogFilePaths() const { return frontEnd_->getLogFilesWithPath(logFilePath()); }

bool QVTBaseLog::prepareStatement(std::uint32_t flag, int& context) {
    return prepareWith(*frontEnd_, flag, context, [this] { return registeredContext(); });
}

int QVTBaseLog::registeredContext() {
    std::string path;
    LogEncryptBlock block;
    {
        // Path and cipher are copied as a pair under one lock, and the front end is then called
        // with the lock released. Two threads may both get past the zero check and register the
        // same path.
        std::lock_guard lock(mutex_);
        if (registeredContext_ != 0) return registeredContext_;
        path = logFilePath_;
        block = encryptBlock_;
    }
    // Registering a known path changes nothing, so only the first statement per path pays for it.
    frontEnd_->AddLogInfoWithPath(path, kLogRollingTime, kLogMaxFileSize, numberOfLogFiles_, std::move(block));
    const int context = frontEnd_->getLogLevelBypath(path);
    std::lock_guard lock(mutex_);
    // If another thread changed the path meanwhile, this number is for the old one and must not be
    // cached. For example, while "a" is being registered the path becomes "b": this statement
    // still goes to "a", and the next one registers "b".
    if (logFilePath_ == path) registeredContext_ = context;
    return context;
}

std::string QVTBaseLog::linePrefix(const char* file, const char* function, int line) const {
    // The local copy keeps the characters behind c_str() alive while the prefix is formatted.
    const std::string name = SDKName();
    return printfText(kCoreLineFormat, name.c_str(), lastPathComponent(file), line, function ? function : "");
}

void QVTBaseLog::submit(bool async, std::uint32_t flag, int context, const char* file, const char* function,
                        int line, std::string text) {
    submitTo(*frontEnd_, async, flag, context, file, function, line, std::move(text));
}

void QVTBaseLog::logText(std::uint32_t flag, const char* file, const char* function, int line,
                         std::string_view text, bool async) {
    logTextTo(*this, flag, file, function, line, text, async);
}

// ---- module loggers ----

#define QVT_MODULE_LOGGER_DEFINE(Class, Path, Name, Files, Getter)                                       \
    const char* const Class::kLogPath = Path;                                                            \
    const char* const Class::kSDKName = Name;                                                            \
    Class::Class(std::shared_ptr<QVTLogger> frontEnd) : QVTBaseLog(std::move(frontEnd), Path, Name, Files) {} \
    std::shared_ptr<Class> Class::sharedLogger() { return QVTModuleLoggers::shared().Getter(); }         \
    std::vector<std::string> Class::getLogFilePaths() { return sharedLogger()->currentLogFilePaths(); }

// The number is the file count handed over at registration, and the last argument names the
// QVTModuleLoggers getter behind sharedLogger. getLogFilePaths creates the logger if needed and
// asks for its current path, so after applyCoreSwitch a moved module answers with the core
// directory's files.
QVT_MODULE_LOGGER_DEFINE(QVTLiveCoreLogger, "Library/Caches/QVTLiveCoreLogs", "QVTLiveCore", 5, liveCore)
QVT_MODULE_LOGGER_DEFINE(QVTMessageChannelLogger, "Library/Caches/QVTMessageChannelLogs", "QVTMessageChannelSDK", 5,
                         messageChannel)
QVT_MODULE_LOGGER_DEFINE(QVTChatChannelLogger, "Library/Caches/QVTChatChannelSDKLogs", "QVTChatChannelSDK", 5,
                         chatChannel)
QVT_MODULE_LOGGER_DEFINE(QVTLiveStreamLogger, "Library/Caches/QVTLiveStreamLogs", "QVTLiveStreamSDK", 5, liveStream)
QVT_MODULE_LOGGER_DEFINE(QVTLivePlayerLogger, "Library/Caches/QVTLivePlayerSDK", "QVTLivePlayerSDK", 5, livePlayer)
QVT_MODULE_LOGGER_DEFINE(QVTDoodleLogger, "Library/Caches/QVTLiveDoodleLogs", "QVTDoodleSDK", 10, doodle)
QVT_MODULE_LOGGER_DEFINE(QVTCourseWareLogger, "Library/Caches/QVTCourseWareLogs", "QVTCourseWareSDK", 5, courseWare)
QVT_MODULE_LOGGER_DEFINE(QVTQuestionBankLogger, "Library/Caches/QVTQuestionBankLogs", "QVTQuestionBankSDK", 5,
                         questionBank)
QVT_MODULE_LOGGER_DEFINE(QVTInterractLogger, "Library/Caches/QVTInteractLogs", "ZRQVTInteract", 5, interact)

#undef QVT_MODULE_LOGGER_DEFINE

// ---- QVTModuleLoggers ----

QVTModuleLoggers::QVTModuleLoggers(std::shared_ptr<QVTLogger> frontEnd, std::shared_ptr<QVTLogLineCipher> cipher)
    : frontEnd_(std::move(frontEnd)),
      cipherBlock_(QVTLogLineCipher::blockFor(cipher ? std::move(cipher) : QVTLogLineCipher::shared())) {}

// The set is not deleted, so its loggers stay usable by code that runs during static destruction
// at exit.
QVTModuleLoggers& QVTModuleLoggers::shared() {
    static auto* set = new QVTModuleLoggers(QVTLogger::sharedLogger());
    return *set;
}

// Creates the logger in `slot` on the first call and returns the same one afterwards. Later calls
// leave before the console check, so the setting is read only by the call that creates the logger.
template <class T>
std::shared_ptr<T> QVTModuleLoggers::make(std::shared_ptr<T>& slot, bool consoleOn) {
    {
        std::lock_guard lock(mutex_);
        if (slot) return slot;
        slot = std::make_shared<T>(frontEnd_);
    }
    // The host's terminal is the host's: module lines reach it only when the host asks
    // ("LogConsole" setting "1"); otherwise they go to the log files alone.
    if (consoleOn && Settings::value("LogConsole", "0") == "1") frontEnd_->openXcodeConsole(true);
    // The lock was released for the settings and console calls, so it is taken again to copy the
    // shared slot.
    std::lock_guard lock(mutex_);
    return slot;
}

// Does not go through make, because the cipher must be attached under the same lock that publishes
// the logger. Otherwise another thread could get it and register the directory without the cipher.
std::shared_ptr<QVTLiveCoreLogger> QVTModuleLoggers::liveCore() {
    std::lock_guard lock(mutex_);
    if (!liveCore_) {
        liveCore_ = std::make_shared<QVTLiveCoreLogger>(frontEnd_);
        // The core's own lines are enciphered from its very first statement, whether or not a room
        // (and so the switch) exists yet.
        liveCore_->setEncryptBlock(cipherBlock_);
    }
    return liveCore_;
}

std::shared_ptr<QVTMessageChannelLogger> QVTModuleLoggers::messageChannel() { return make(messageChannel_, false); }
std::shared_ptr<QVTChatChannelLogger> QVTModuleLoggers::chatChannel() { return make(chatChannel_, false); }
std::shared_ptr<QVTLiveStreamLogger> QVTModuleLoggers::liveStream() { return make(liveStream_, true); }
std::shared_ptr<QVTLivePlayerLogger> QVTModuleLoggers::livePlayer() { return make(livePlayer_, false); }
std::shared_ptr<QVTDoodleLogger> QVTModuleLoggers::doodle() { return make(doodle_, true); }
std::shared_ptr<QVTCourseWareLogger> QVTModuleLoggers::courseWare() { return make(courseWare_, true); }
std::shared_ptr<QVTQuestionBankLogger> QVTModuleLoggers::questionBank() { return make(questionBank_, true); }
std::shared_ptr<QVTInterractLogger> QVTModuleLoggers::interact() { return make(interact_, true); }

// Turns true when applyCoreSwitch starts its work, not when it has finished.
bool QVTModuleLoggers::coreSwitchApplied() const {
    std::lock_guard lock(mutex_);
    return switched_;
}

// The flag is claimed in a short locked block, so a second caller returns at once. The lock must
// be free before the rest runs, because the getters take the same non-recursive mutex.
void QVTModuleLoggers::applyCoreSwitch() {
    {
        std::lock_guard lock(mutex_);
        if (switched_) return;
        switched_ = true;
    }
    const std::string corePath = liveCore()->logFilePath();
    // The getters create any logger that does not exist yet. The interact logger is not in the
    // list and keeps its own directory.
    const std::vector<std::shared_ptr<QVTBaseLog>> followers = {
        questionBank(), chatChannel(), livePlayer(), messageChannel(), liveStream(), doodle(), courseWare()};
    // The new path clears each logger's cached number, so its next enabled statement registers the
    // core directory with the cipher. The lines keep their own module name, which tells the
    // modules apart in the shared files.
    for (const auto& logger : followers) logger->setLogFilePath(corePath, cipherBlock_);
    // Has to follow the getters above, since creating the stream, doodle, courseware or
    // question-bank logger opens the console when "LogConsole" is "1".
    frontEnd_->openXcodeConsole(false);
    liveCore()->setEncryptBlock(cipherBlock_);
}

// ---- QVTLiveCoreLogVM ----

QVTLiveCoreLogVM::QVTLiveCoreLogVM() {
    static std::once_flag once;
    // Threads that construct an instance at the same time wait here until the first has finished
    // both steps.
    std::call_once(once, [] {
        QVTModuleLoggers::shared().applyCoreSwitch();
        routePlatformProblems(QVTModuleLoggers::shared().liveCore());
    });
}

void routePlatformProblems(const std::shared_ptr<QVTBaseLog>& logger) {
    std::weak_ptr<QVTBaseLog> weak = logger;
    // The handler owns a weak pointer and so does not extend the logger's life. lock() keeps the
    // logger alive for the length of one call.
    setProblemHandler([weak](const std::string& text) {
        // Written at once: a failed main-queue check ends the process right after.
        if (auto log = weak.lock()) log->logText(kLogFlagWarning, __FILE__, "platform", __LINE__, text, false);
    });
}

// ---- UI ----

const char* const QVTLiveUILogger::kLogPath = "Library/Caches/QVTLiveUILogs";

std::vector<std::string> QVTLiveUILogger::getLogFilePaths() {
    return XOLLogger::sharedLogger()->getLogFilesWithPath(kLogPath);
}

XOLLogs::XOLLogs(std::shared_ptr<XOLLogger> frontEnd, std::string logFilePath)
    : frontEnd_(std::move(frontEnd)), logFilePath_(std::move(logFilePath)) {}

XOLLogs& XOLLogs::shared() {
    static auto* logs = new XOLLogs(XOLLogger::sharedLogger());
    return *logs;
}

// An atomic is enough here, because the path is constant and only the number changes. Two threads
// that both read 0 register the same path, and later statements reuse the stored number.
bool XOLLogs::prepareStatement(std::uint32_t flag, int& context) {
    return prepareWith(*frontEnd_, flag, context, [this] {
        int registered = context_.load(std::memory_order_acquire);
        if (registered == 0) {
            frontEnd_->AddLogInfoWithPath(logFilePath_, kLogRollingTime, kLogMaxFileSize, kLogMaxFiles);
            registered = frontEnd_->getLogLevelBypath(logFilePath_);
            context_.store(registered, std::memory_order_release);
        }
        return registered;
    });
}

std::string XOLLogs::linePrefix(const char* file, const char* function, int line) const {
    return printfText(kUILineFormat, lastPathComponent(file), line, function ? function : "");
}

void XOLLogs::submit(bool async, std::uint32_t flag, int context, const char* file, const char* function, int line,
                     std::string text) {
    submitTo(*frontEnd_, async, flag, context, file, function, line, std::move(text));
}

void XOLLogs::logText(std::uint32_t flag, const char* file, const char* function, int line, std::string_view text,
                      bool async) {
    logTextTo(*this, flag, file, function, line, text, async);
}

}  // namespace qvt
