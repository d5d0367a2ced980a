/*
 * Turns loosely typed signalling messages into the few values the room screen needs, and builds
 * the watermark call for a web page. The functions keep no state apart from one constant set of
 * api names, and wrong or missing fields lead to an empty text or 0 rather than an error. Text
 * that comes from outside goes through utf8::sanitize() before it enters a toast or a script.
 */
#include "LiveUI/Shell/Controller/QVTLiveRoomMessageRules.h"

#include "Platform/Graphics/Utf8.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace qvt {

namespace {

// Whole numbers become decimal text, so 12 gives "12"; a missing key or another kind of value
// gives "".
std::string textOf(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return {};
    if (v->is_string()) return std::string(v->get_string());
    if (v->is_int64()) return std::to_string(v->get_int64());
    if (v->is_uint64()) return std::to_string(v->get_uint64());
    return {};
}

// Replaces the first "%@" only, and does not scan the inserted value, so a "%@" inside a name
// stays as it is.
std::string fill(std::string format, const std::string& value) {
    const auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

const QVTLiveRoomMessageRules::ApiSet& QVTLiveRoomMessageRules::handledApis() {
    static const ApiSet apis{"removeStream", "authorizeStream", "repushStream", "pingStreamTalker", "enableTalk",
                             "dice",         "responder",       "timer",        "onlineDoc",        "setScribbleColor"};
    return apis;
}

std::string QVTLiveRoomMessageRules::unsupportedMessageText(const boost::json::object& message,
                                                            std::string_view preferredLanguage, const ApiSet& handled) {
    // A message without an api reads as "", which is not in the default set, so it can still lead
    // to a toast.
    if (handled.count(textOf(message, "api"))) return {};
    const auto* command = message.if_contains("command");
    if (!command || !command->is_object()) return {};
    const auto& cmd = command->get_object();
    std::string language(preferredLanguage);
    for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Any Chinese ("zh-Hans", "zh-CN", "zh-Hant-TW") reads the Chinese name.
    const bool chinese = language.starts_with("zh");
    // A Chinese device whose message lacks "CHName" falls through to the English text.
    if (chinese && cmd.contains("CHName"))
        return fill("当前版本不支持展示%@，下课后赶快更新客户端吧", utf8::sanitize(textOf(cmd, "CHName")));
    if (cmd.contains("ENName"))
        return fill("The current version does not support displaying %@ , update after class",
                    utf8::sanitize(textOf(cmd, "ENName")));
    return {};
}

std::int64_t QVTLiveRoomMessageRules::penColor(const boost::json::object& message) {
    const auto* v = message.if_contains("color");
    if (!v) return 0;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
    if (v->is_bool()) return v->get_bool() ? 1 : 0;
    if (v->is_double()) {
        // The bounds lie just inside the int64 range (about 9.22e18), because casting a double
        // beyond that range is undefined. Fractions are cut: 3.9 gives 3.
        const double d = v->get_double();
        // Out of range or not a number is no colour at all.
        if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18) return 0;
        return static_cast<std::int64_t>(d);
    }
    if (v->is_string()) {
        const std::string_view s = v->get_string();
        std::int64_t n = 0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
        // Leading digits are enough: "12ab" gives 12, while "ab", "" and a number too big for
        // int64 give 0.
        return error == std::errc() && end != s.data() ? n : 0;
    }
    return 0;
}

std::string QVTLiveRoomMessageRules::watermarkScript(std::string_view text, std::uint64_t randomTime) {
    // Serializing adds the quotes and escapes those inside: a"b with time 5 ends as
    // window.sendWatermarkInfo("a\"b",5);
    std::string literal = boost::json::serialize(boost::json::string(utf8::sanitize(text)));
    for (const auto& [raw, escaped] : {std::pair<std::string_view, std::string_view>{"\xE2\x80\xA8", "\\u2028"},
                                       std::pair<std::string_view, std::string_view>{"\xE2\x80\xA9", "\\u2029"}}) {
        // JSON allows these two separators unescaped, but older JavaScript engines end a line at
        // them inside a string literal. The search resumes after each replacement.
        for (std::size_t at = literal.find(raw); at != std::string::npos; at = literal.find(raw, at + escaped.size()))
            literal.replace(at, raw.size(), escaped);
    }
    return "window.sendWatermarkInfo(" + literal + "," + std::to_string(randomTime) + ");";
}

}  // namespace qvt
