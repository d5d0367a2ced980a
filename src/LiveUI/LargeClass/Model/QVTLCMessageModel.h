#pragma once

// The texts a large-class student sends to the class teacher alone: the hand raised and lowered, an
// invitation to the stage refused, and the answer to the stage keep-alive. Each is a JSON object on
// one line; the actor is the current user (empty texts when the context has none).

#include "LiveUI/Context/QVTClassRoomContext.h"

#include <string>
#include <string_view>

namespace qvt {

class QVTLCMessageModel {
public:
    static std::string getStartHandUpMessageWithClassRoomInfo(const QVTClassRoomContext& context);
    static std::string getEndHandUpMessageWithClassRoomInfo(const QVTClassRoomContext& context);
    // `reason`: "manual" the student said no; "busy" another screen was up; "timeout" no answer in time;
    // "joinTimeout" the real-time channel never came.
    static std::string getRejectTalkMessageWithClassRoomInfo(const QVTClassRoomContext& context,
                                                             std::string_view reason = "manual");
    static std::string getStreamTalkerAckMessageWithClassRoomInfo(const QVTClassRoomContext& context, bool isInLianMai);
};

}  // namespace qvt
