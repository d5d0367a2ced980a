/*
 * Formats socket log lines as "[type] message" and hands each to a custom sink or to the core
 * logger, and masks credentials in JSON and query text. Verbose lines first pass isVerboseEnabled,
 * while errors go straight to deliver. The sink and its flag live in one shared state, where the
 * calls lock is taken before the mutex. Masking is a separate step: log and error write their text
 * as given, so callers run redactSecrets or redactQuery beforehand.
 */
#include "SocketIO/SocketLogger.h"

#include "Base/Logging/LogFlags.h"
#include "Base/Logging/QVTLogger.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace qvt {

namespace {

struct LoggerState {
    std::mutex mutex;
    // Held shared while a custom sink runs, so replacing the sink waits for lines already in it: its
    // owner may go away as soon as setSink returns.
    std::shared_mutex calls;
    QVTSocketLogger::Sink sink;
    bool customSink = false;
};

LoggerState& state() {
    // Allocated once and never freed, so a line logged during static destruction still finds live
    // mutexes.
    static auto* s = new LoggerState();
    return *s;
}

std::atomic<bool> gLogOption{false};
std::atomic<bool> gVerbose{false};
// Mirrors customSink, so that lines for the default sink take neither lock.
std::atomic<bool> gCustomSink{false};

// The shared logger is never destroyed; holding it by pointer spares every message a reference count
// touched from several threads.
QVTLogger& coreLogger() {
    static QVTLogger* const logger = QVTLogger::sharedLogger().get();
    return *logger;
}

// The core's log front end: context 0 reaches only its console. Errors are written before the
// statement returns, verbose lines asynchronously.
void defaultSink(int flag, int context, const std::string& line) {
    auto& logger = coreLogger();
    if (!logger.wouldLog(static_cast<std::uint32_t>(flag), context)) return;
    logger.log(flag != QVTSocketLogger::kErrorFlag, kLogLevelAll, static_cast<std::uint32_t>(flag), context,
                __FILE__, __func__, __LINE__, std::string(), line);
}

void deliver(int flag, std::string_view message, std::string_view type) {
    std::string line;
    line.reserve(message.size() + type.size() + 3);
    line += '[';
    line += type;
    line += "] ";
    line += message;
    auto& s = state();
    if (gCustomSink) {
        std::shared_lock calling(s.calls);
        QVTSocketLogger::Sink sink;
        {
            // The sink is copied under the mutex but called after its release; only the shared
            // lock spans the call. A sink must therefore not call setSink, which would wait for
            // that same call to end.
            std::lock_guard lock(s.mutex);
            if (s.customSink) sink = s.sink;
        }
        // Empty when setSink removed the sink after the check of gCustomSink; the line then goes
        // to the default sink.
        if (sink) return sink(flag, QVTSocketLogger::context, line);
    }
    defaultSink(flag, QVTSocketLogger::context, line);
}

bool isSecretKey(std::string_view key) { return key == "token" || key == "code"; }

// Index just past the JSON string that starts at `i` (text[i] == '"').
std::size_t skipString(std::string_view text, std::size_t i) {
    ++i;
    while (i < text.size()) {
        if (text[i] == '\\') {
            // Steps over the escaped character too, so \" does not end the string. This can pass
            // the end of the text, hence the return of text.size() below.
            i += 2;
            continue;
        }
        if (text[i] == '"') return i + 1;
        ++i;
    }
    return text.size();
}

// Index just past the JSON value that starts at `i`.
std::size_t skipValue(std::string_view text, std::size_t i) {
    if (i >= text.size()) return i;
    const char c = text[i];
    if (c == '"') return skipString(text, i);
    if (c == '{' || c == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char d = text[i];
            // Strings are skipped whole, so a bracket inside one does not change the depth:
            // {"a":"}"} ends at its last brace.
            if (d == '"') {
                i = skipString(text, i);
                continue;
            }
            if (d == '{' || d == '[') ++depth;
            if (d == '}' || d == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return i;
    }
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != ' ' &&
           text[i] != '\n' && text[i] != '\r' && text[i] != '\t')
        ++i;
    return i;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

void QVTSocketLogger::setLog(bool on) { gLogOption = on; }
bool QVTSocketLogger::log() { return gLogOption; }

void QVTSocketLogger::log(std::string_view message, std::string_view type) {
    if (!isVerboseEnabled()) return;
    deliver(QVTSocketLogger::kVerboseFlag, message, type);
}

void QVTSocketLogger::error(std::string_view message, std::string_view type) { deliver(QVTSocketLogger::kErrorFlag, message, type); }

bool QVTSocketLogger::isVerboseEnabled() {
    if (gCustomSink) return gVerbose;
    return coreLogger().wouldLog(kLogFlagVerbose, context);
}

void QVTSocketLogger::setSink(Sink sink) {
    auto& s = state();
    // Waits until running sink calls have returned and holds off new ones until the swap is done.
    std::unique_lock waitForCalls(s.calls);
    std::lock_guard lock(s.mutex);
    // Read before the move below, which leaves the parameter unspecified.
    s.customSink = static_cast<bool>(sink);
    gCustomSink = s.customSink;
    s.sink = std::move(sink);
}

void QVTSocketLogger::setVerboseEnabled(bool on) { gVerbose = on; }

std::string redactSecrets(std::string_view text) {
    static constexpr std::string_view mask = "\"<redacted>\"";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t end = skipString(text, i);
        const std::string_view token = text.substr(i, end - i);
        out += token;
        i = end;
        // A lone quote at the end of the text gives a token of size 1, for which size() - 2 would
        // wrap.
        if (token.size() < 2 || !isSecretKey(token.substr(1, token.size() - 2))) continue;
        std::size_t j = i;
        while (j < text.size() && isSpace(text[j])) ++j;
        // Only a string followed by a colon is a key, so {"type":"code"} is copied unchanged.
        if (j >= text.size() || text[j] != ':') continue;
        ++j;
        while (j < text.size() && isSpace(text[j])) ++j;
        out += ':';
        out += mask;
        // Continues after the old value, whatever its type: {"token" : 12,"n":1} becomes
        // {"token":"<redacted>","n":1}, without the spaces around the colon.
        i = skipValue(text, j);
    }
    return out;
}

std::string redactQuery(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    const auto q = url.find('?');
    std::size_t i = 0;
    if (q != std::string_view::npos) {
        out.append(url.substr(0, q + 1));
        i = q + 1;
    } else if (url.find("://") != std::string_view::npos) {
        // An absolute URL without '?' has no query; other text without one is read as a bare
        // query.
        return std::string(url);
    }
    while (i <= url.size()) {
        std::size_t amp = url.find('&', i);
        if (amp == std::string_view::npos) amp = url.size();
        const std::string_view pair = url.substr(i, amp - i);
        const auto eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        // Without '=', the key is the whole pair, so a bare "token" is copied as it is.
        // "/p?token=abc&x=1" becomes "/p?token=<redacted>&x=1".
        if (eq != std::string_view::npos && isSecretKey(key)) {
            out.append(key);
            out += "=<redacted>";
        } else {
            out.append(pair);
        }
        if (amp < url.size()) out += '&';
        // After the last pair this is size() + 1, which ends the loop.
        i = amp + 1;
    }
    return out;
}

}  // namespace qvt
