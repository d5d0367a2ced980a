// What an exercise page posts to the "QVTDocJSSDK" bridge (the whole input as the posted body, as text
// and, when it parses, as the value itself), and the scripts the native side writes back with what it
// read: no script may carry "</", U+2028 or U+2029, and a callback is only ever a dotted identifier.

#include "Base/JSON/JSONText.h"
#include "FuzzSupport.h"
#include "LiveUI/Courseware/Exercise/QVTExerciseBridge.h"

#include <boost/json/value.hpp>

#include <cstdlib>
#include <string>

namespace {

void checkScript(const std::string& script) {
    if (script.find("</") != std::string::npos || script.find("\xE2\x80\xA8") != std::string::npos ||
        script.find("\xE2\x80\xA9") != std::string::npos)
        std::abort();
}

void exercise(const qvt::QVTExerciseBridgeMessage& message) {
    using namespace qvt;
    if (message.callback) {
        if (!exercisejs::isCallbackName(*message.callback)) std::abort();
        const auto reply = exercisejs::identityReplyScript(*message.callback, {{"student_id", message.text}});
        if (!reply) std::abort();
        checkScript(*reply);
    }
    checkScript(exercisejs::photoUploadCallbackScript(message.url, message.exerciseId));
    checkScript(exercisejs::photoUploadErrorScript(message.text, message.exerciseId));
    (void)exercisejs::appendQuery(message.url, "lang=en");
    (void)exercisejs::originOf(message.url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    const std::string_view text = fuzz::text(data, size);
    exercise(QVTExerciseBridgeMessage::decode(boost::json::value(boost::json::string(text))));
    if (auto parsed = parseJSONText(text)) exercise(QVTExerciseBridgeMessage::decode(*parsed));
    return 0;
}
