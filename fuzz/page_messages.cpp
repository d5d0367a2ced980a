// What pages post to the native side and what the native side writes into page scripts: the bridge
// envelope, the red-packet command, and the JSON placed into scripts (which must read back as the same
// value and carry no line terminator or "</" that could break out of a script).

#include "Base/JSON/JSONText.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"
#include "FuzzSupport.h"
#include "Interact/Model/ZRQVTInteractModels.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    auto parsed = parseJSONText(fuzz::text(data, size));
    if (!parsed) return 0;
    auto envelope = QVTDecodeBridgeEnvelope(*parsed);
    if (!envelope) return 0;
    for (const char* key : {"message", "callback"}) {
        auto it = envelope->find(key);
        if (it != envelope->end() && it->value().is_string())
            (void)QVTIsValidScriptCallbackName(std::string_view(it->value().get_string()));
    }
    (void)QVTLogSafeMessageText(*envelope);
    const boost::json::value clean = QVTWithoutTokens(*envelope);
    const std::string script = QVTScriptJSON(clean);
    if (script.find("</") != std::string::npos || script.find("\xE2\x80\xA8") != std::string::npos ||
        script.find("\xE2\x80\xA9") != std::string::npos)
        std::abort();
    auto back = parseJSONText(script);
    if (!back || *back != clean) std::abort();
    auto body = envelope->find("body");
    if (body != envelope->end() && body->value().is_object()) {
        const auto command = ZRQVTCommandModel::initWithDictionary(body->value().get_object());
        (void)ZRQVTCommandModel::initWithDictionary(command.toDictionary());
    }
    return 0;
}
