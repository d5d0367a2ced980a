/*
 * Writes a class as one log line in which a missing id or teacher reads "(null)", while room type,
 * status and environment appear as their raw numbers.
 */
#include "LiveUI/Context/QVTClassInfo.h"

namespace qvt {

std::string QVTClassInfo::description() const {
    const auto text = [](const std::optional<std::string>& t) { return t ? *t : std::string("(null)"); };
    return "{roomID:" + text(roomID) + ", appID:" + text(appID) + ", roomType:" + std::to_string(roomType) +
           ", teacher:" + (teacher ? teacher->description() : std::string("(null)")) +
           " classStatus:" + std::to_string(classStatus) + ", maxStudent:" + std::to_string(maxStudent) +
           " env:" + std::to_string(env) + " }";
}

}  // namespace qvt
