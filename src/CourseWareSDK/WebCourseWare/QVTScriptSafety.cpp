// Building script text and URLs from values that come from outside (pages, signalling).

#include "Base/JSON/JSONText.h"
#include "Base/Logging/LogRedactor.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cctype>

namespace qvt {

namespace {

// The cast is needed because the ctype functions are undefined for a negative char, which a byte
// above 0x7F can be.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isIdentifierPart(char c) { return isIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The test ignores case and also takes keys that merely end in "token": "accessToken" becomes
// "accesstoken" and matches.
bool isTokenKey(std::string_view key) {
    const std::string k = lower(key);
    return k == "token" || k == "authorization" || (k.size() > 6 && k.ends_with("_token")) ||
           (k.size() > 5 && k.ends_with("token") && k != "token");
}

// Keys whose values a log line never carries: a student's answers, and credentials.
bool isSecretForLog(std::string_view key) {
    const std::string k = lower(key);
    return isTokenKey(k) || LogRedactor::isCredentialKey(k) || k == "answer" || k == "answers" || k == "option" ||
           k == "options" || k == "useranswer" || k == "user_answer";
}

// Builds a copy by recursion. A secret key loses its whole value, nested parts included:
// {"answers":[1,2],"page":3} becomes {"answers":"***","page":3}.
boost::json::value masked(const boost::json::value& value) {
    if (value.is_object()) {
        boost::json::object out;
        for (const auto& [k, v] : value.get_object()) {
            if (isSecretForLog(k))
                out[k] = "***";
            else
                out[k] = masked(v);
        }
        return out;
    }
    if (value.is_array()) {
        boost::json::array out;
        for (const auto& v : value.get_array()) out.push_back(masked(v));
        return out;
    }
    return value;
}

}  // namespace

// atStart is true at the beginning and after each dot, where only an identifier start may follow.
// So "a..b" fails at the second dot, "a.1b" fails at the digit, and "cb." fails at the end because
// atStart is still true.
bool QVTIsValidScriptCallbackName(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    bool atStart = true;
    for (char c : name) {
        if (atStart) {
            if (!isIdentifierStart(c)) return false;
            atStart = false;
        } else if (c == '.') {
            atStart = true;
        } else if (!isIdentifierPart(c)) {
            return false;
        }
    }
    return !atStart;
}

// The sequences replaced here can occur only inside JSON strings, where the escaped form decodes
// to the same characters, so the value the script reads is unchanged.
std::string QVTScriptJSON(const boost::json::value& value) {
    const std::string text = serializeJSON(value);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // U+2028 and U+2029 end a line in older script engines; "</" could close a script element.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Skips the two remaining bytes of the three-byte UTF-8 character; the loop's own step
            // passes the first.
            i += 2;
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            out += "<\\/";
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string QVTURLByAddingQueryItem(const std::string& url, std::string_view name, std::string_view value) {
    auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return url;
    // The parse result is a view into the text of url, so an owning copy is made before it is
    // changed. Appending keeps an existing item of the same name: "/a?x=1#p" with x and 2 gives
    // "/a?x=1&x=2#p".
    boost::urls::url u(*parsed);
    u.params().append({name, value});
    return std::string(u.buffer());
}

std::string QVTOriginString(const WKSecurityOrigin& origin) {
    std::string out = lower(origin.protocol) + "://" + lower(origin.host);
    // A default port is left out so that https on 443 equals an origin written without a port. For
    // other protocols the default is 0, so a non-zero port is kept.
    const int defaultPort = origin.protocol == "https" ? 443 : origin.protocol == "http" ? 80 : 0;
    if (origin.port != 0 && origin.port != defaultPort) out += ":" + std::to_string(origin.port);
    return out;
}

// Masking goes by key and so must run while the value is still a tree; the redactor then works on
// the finished text.
std::string QVTLogSafeMessageText(const boost::json::value& value) {
    std::string text = serializeJSON(masked(value));
    // serializeJSON escapes control characters inside strings; none remain raw, but strip defensively.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](unsigned char c) { return c < 0x20 || c == 0x7F; }),
               text.end());
    LogRedactor::redact(text);
    return text;
}

// Unlike masked, this drops the key itself: {"userToken":"a","info":{"token":"b","id":1}} becomes
// {"info":{"id":1}}. Answers stay, and the input is not changed.
boost::json::value QVTWithoutTokens(const boost::json::value& value) {
    if (value.is_object()) {
        boost::json::object out;
        for (const auto& [k, v] : value.get_object())
            if (!isTokenKey(k)) out[k] = QVTWithoutTokens(v);
        return out;
    }
    if (value.is_array()) {
        boost::json::array out;
        for (const auto& v : value.get_array()) out.push_back(QVTWithoutTokens(v));
        return out;
    }
    return value;
}

}  // namespace qvt
