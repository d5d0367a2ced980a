// Signalling messages as the live room screen reads them (the update toast, the pen colour) and the
// watermark text as it goes into the courseware's script: the script holds exactly one string literal
// that reads back as the (repaired) text, with no raw line terminator.

#include "Base/JSON/JSONText.h"
#include "FuzzSupport.h"
#include "LiveUI/Shell/Controller/QVTLiveRoomMessageRules.h"
#include "Platform/Graphics/Utf8.h"

#include <boost/json/parse.hpp>

namespace {

void checkScript(std::string_view text, std::uint64_t randomTime) {
    const std::string script = qvt::QVTLiveRoomMessageRules::watermarkScript(text, randomTime);
    const std::string head = "window.sendWatermarkInfo(";
    const std::string tail = "," + std::to_string(randomTime) + ");";
    if (!script.starts_with(head) || !script.ends_with(tail)) __builtin_trap();
    const std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
    if (literal.find_first_of("\n\r") != std::string::npos || literal.find("\xE2\x80\xA8") != std::string::npos ||
        literal.find("\xE2\x80\xA9") != std::string::npos)
        __builtin_trap();
    boost::system::error_code ec;
    const auto back = boost::json::parse(literal, ec);
    if (ec || !back.is_string() || back.get_string() != qvt::utf8::sanitize(text)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = qvt::fuzz::text(data, size);
    checkScript(input, size);
    const auto value = qvt::parseJSONText(input);
    if (!value || !value->is_object()) return 0;
    const auto& message = value->get_object();
    for (std::string_view language : {"zh-CN", "en", ""}) {
        const std::string toast = qvt::QVTLiveRoomMessageRules::unsupportedMessageText(message, language);
        // A toast is shown as text: it must be valid UTF-8.
        if (qvt::utf8::sanitize(toast) != toast) __builtin_trap();
    }
    (void)qvt::QVTLiveRoomMessageRules::penColor(message);
    return 0;
}
