/*
 * Turns a log message into the console's one-line text, with a replaceable function for the time.
 * SinkFormatter adapts spdlog messages: it maps the level to a flag, builds a LogMessage and
 * passes it through formatLogMessage, so console lines and direct callers share one form. A sink
 * formatter holds its own copy of the date function and does not depend on the formatter that made
 * it.
 */
#include "Base/Logging/QVTLogFormatter.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>

#include <chrono>
#include <cmath>
#include <ctime>

namespace qvt {

namespace {

// Trace and critical have no case of their own and come out as Verbose.
std::uint32_t flagOf(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err: return kLogFlagError;
        case spdlog::level::warn: return kLogFlagWarning;
        case spdlog::level::info: return kLogFlagInfo;
        case spdlog::level::debug: return kLogFlagDebug;
        default: return kLogFlagVerbose;
    }
}

class SinkFormatter final : public spdlog::formatter {
public:
    explicit SinkFormatter(QVTLogFormatter::DateFormatter dates) : dates_(std::move(dates)) {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(msg.time.time_since_epoch()).count();
        LogMessage m;
        m.flag = flagOf(msg.level);
        m.timestamp = static_cast<double>(micros) / 1e6;
        m.text.assign(msg.payload.data(), msg.payload.size());
        const std::string line = QVTLogFormatter(dates_).formatLogMessage(m);
        dest.append(line.data(), line.data() + line.size());
        dest.push_back('\n');
    }

    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<SinkFormatter>(dates_); }

private:
    QVTLogFormatter::DateFormatter dates_;
};

}  // namespace

std::shared_ptr<QVTLogFormatter> QVTLogFormatter::sharedInstance() {
    static const auto instance = std::make_shared<QVTLogFormatter>();
    return instance;
}

QVTLogFormatter::QVTLogFormatter() : QVTLogFormatter(DateFormatter{}) {}

// Calling an empty std::function throws, so the default is put in here and formatLogMessage needs
// no check.
QVTLogFormatter::QVTLogFormatter(DateFormatter dateFormatter)
    : dateFormatter_(dateFormatter ? std::move(dateFormatter) : DateFormatter(&QVTLogFormatter::defaultDateText)) {}

const char* QVTLogFormatter::levelWord(std::uint32_t flag) {
    switch (flag) {
        case kLogFlagError: return "Error";
        case kLogFlagWarning: return "Warning";
        case kLogFlagInfo: return "Info";
        case kLogFlagDebug: return "Debug";
        default: return "Verbose";
    }
}

std::string QVTLogFormatter::defaultDateText(double unixSeconds) {
    // Rounds to whole milliseconds before splitting, so that a carry reaches the seconds: 12.9996
    // becomes 13000 ms, shown as second 13 and 000.
    const auto totalMillis = static_cast<long long>(std::llround(unixSeconds * 1000.0));
    const auto secs = static_cast<std::time_t>(totalMillis / 1000);
    const int millis = static_cast<int>(totalMillis % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::string QVTLogFormatter::formatLogMessage(const LogMessage& message) const {
    std::string out;
    // The frame around the text takes 25 characters with the default time and "Warning", so the 32
    // spare bytes avoid a second allocation.
    out.reserve(message.text.size() + 32);
    out += '[';
    out += dateFormatter_(message.timestamp);
    out += "] [";
    out += levelWord(message.flag);
    out += "] ";
    out += message.text;
    return out;
}

std::unique_ptr<spdlog::formatter> QVTLogFormatter::makeSinkFormatter() const {
    return std::make_unique<SinkFormatter>(dateFormatter_);
}

}  // namespace qvt
