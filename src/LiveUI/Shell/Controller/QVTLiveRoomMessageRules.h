#pragma once

// What the live room screen reads out of signalling messages and writes into page scripts, as plain
// functions of their inputs (the messages come from peers; the texts from the service and the host).

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace qvt {

struct QVTLiveRoomMessageRules {
    using ApiSet = std::set<std::string, std::less<>>;

    // The signalling apis the room screens handle.
    static const ApiSet& handledApis();

    // The toast that asks for a newer client for a message with an api outside `handled` and a
    // "command" object naming the feature: the Chinese text when `preferredLanguage` (lower-cased)
    // contains "cn" and the command has "CHName", else the English one with "ENName"; "" otherwise.
    static std::string unsupportedMessageText(const boost::json::object& message, std::string_view preferredLanguage,
                                              const ApiSet& handled = handledApis());

    // The pen colour of a "setScribbleColor" message: its "color" as a whole number (a number, or a
    // text holding one), 0 for anything else.
    static std::int64_t penColor(const boost::json::object& message);

    // "window.sendWatermarkInfo(<text>,<randomTime>);" with the text as a JSON string literal (line
    // separators escaped too), so no text can end the literal or add script of its own.
    static std::string watermarkScript(std::string_view text, std::uint64_t randomTime);
};

}  // namespace qvt
