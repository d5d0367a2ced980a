// What pages post to the native side and what the native side writes into page scripts: the bridge
// envelope, the red-packet command, and the JSON placed into scripts (which must read back as the same
// value and carry no line terminator or "</" that could break out of a script).

#include "Base/JSON/JSONText.h"
#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"
#include "FuzzSupport.h"
#include "Interact/Model/ZRQVTInteractModels.h"

#include <cmath>
#include <limits>
#include <cstdlib>

namespace {

// Equal as JSON values, numbers within a few units in the last place: the script side reads the text
// exactly, but this Boost.JSON's parser may round a long decimal one unit off when reading it back.
bool sameValue(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_double() && b.is_double()) {
        const double x = a.get_double(), y = b.get_double();
        return x == y || std::fabs(x - y) <= 4 * std::numeric_limits<double>::epsilon() * std::fmax(std::fabs(x), std::fabs(y));
    }
    if (a.kind() != b.kind()) return false;
    if (a.is_array()) {
        const auto &l = a.get_array(), &r = b.get_array();
        if (l.size() != r.size()) return false;
        for (std::size_t i = 0; i < l.size(); ++i)
            if (!sameValue(l[i], r[i])) return false;
        return true;
    }
    if (a.is_object()) {
        const auto &l = a.get_object(), &r = b.get_object();
        if (l.size() != r.size()) return false;
        for (const auto& item : l) {
            const auto it = r.find(item.key());
            if (it == r.end() || !sameValue(item.value(), it->value())) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace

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
    // What cannot be JSON (an infinite number) is written as null.
    boost::json::value expected = clean;
    replaceNonFiniteNumbers(expected);
    if (!back || !sameValue(*back, expected)) std::abort();
    auto body = envelope->find("body");
    if (body != envelope->end() && body->value().is_object()) {
        const auto command = ZRQVTCommandModel::initWithDictionary(body->value().get_object());
        (void)ZRQVTCommandModel::initWithDictionary(command.toDictionary());
    }
    return 0;
}
