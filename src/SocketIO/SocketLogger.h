#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qvt {

// Log front end of the socket layer. Lines read "[tag] message"; verbose lines carry flag 16,
// errors flag 1, both in context 0. Packet texts and URLs pass through redactSecrets /
// redactQuery before they are logged, so no credential reaches a log or the console.
class QVTSocketLogger {
public:
    static constexpr int kErrorFlag = 1;
    static constexpr int kVerboseFlag = 16;
    static constexpr int context = 0;

    // Receives every line: flag, context, "[tag] message".
    using Sink = std::function<void(int flag, int context, const std::string& line)>;

    // The class-wide "log" option. Lines are written whatever its value.
    static void setLog(bool on);
    static bool log();

    static void log(std::string_view message, std::string_view type);
    static void error(std::string_view message, std::string_view type);

    // Builds the message only when a verbose line would go anywhere.
    template <class MakeMessage>
    static void logLazy(std::string_view type, MakeMessage&& make) {
        if (isVerboseEnabled()) log(make(), type);
    }

    // With the default sink: whether the core log front end takes verbose lines of context 0.
    static bool isVerboseEnabled();
    // Replaces where lines go; an empty sink puts the core log front end back.
    static void setSink(Sink sink);
    // Whether a sink set with setSink wants verbose lines.
    static void setVerboseEnabled(bool on);
};

// Masks the values of "token" and "code" keys in any text holding JSON (packet texts, engine
// messages, polling bodies). Works on the text itself, without building a JSON tree.
std::string redactSecrets(std::string_view text);
// Masks the values of "token" and "code" query parameters in a URL or query text.
std::string redactQuery(std::string_view url);

}  // namespace qvt
