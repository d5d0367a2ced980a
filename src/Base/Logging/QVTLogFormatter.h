#pragma once

#include "Base/Logging/LogLibrary.h"

#include <functional>
#include <memory>
#include <string>

namespace spdlog {
class formatter;
}

namespace qvt {

// The console's line form: "[HH:mm:ss:SSS] [Level] text" (local time).
class QVTLogFormatter {
public:
    // Unix seconds to text.
    using DateFormatter = std::function<std::string(double)>;

    static std::shared_ptr<QVTLogFormatter> sharedInstance();
    QVTLogFormatter();
    // An empty formatter means the default "HH:mm:ss:SSS" one.
    explicit QVTLogFormatter(DateFormatter dateFormatter);

    std::string formatLogMessage(const LogMessage& message) const;

    // "Error", "Warning", "Info", "Debug"; "Verbose" for any other flag value.
    static const char* levelWord(std::uint32_t flag);
    static std::string defaultDateText(double unixSeconds);

    // The same form as an spdlog formatter for a console sink (one line each, newline added).
    std::unique_ptr<spdlog::formatter> makeSinkFormatter() const;

private:
    DateFormatter dateFormatter_;
};

// The room UI's twin; identical in behaviour.
using XOLLogFormatter = QVTLogFormatter;

}  // namespace qvt
