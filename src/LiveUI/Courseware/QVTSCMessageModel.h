#pragma once

// The JSON texts of two courseware messages: the student's click on the courseware and a page-turn
// authorisation request. Each is one line of JSON, or the empty text when an id it needs is blank.

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <string>

namespace qvt {

class QVTSCMessageModel {
public:
    // {"cmd": "mouseEvent", "uid", "name", "type": 1, "needAck": 0, "requestID": "", "x", "y", "w", "h"}.
    // The document id is not part of the message. A user without a name sends the empty name.
    static std::string getMouseClickCoursWareMessageWithActorId(const std::string& actorId, const std::string& name,
                                                                const std::string& docId, CGPoint point,
                                                                CGSize courseSize);
    // {"actorId", "roles": "student", "docID", "needAck": 0, "requestID": "", "pageIndex" (0 for a
    // negative index), "command": "gotoPage", "stepIndex": 0}.
    static std::string getAuthorizeCoursWareMessageWithActorId(const std::string& actorId, const std::string& docId,
                                                               std::int64_t targetPageIndex);
};

}  // namespace qvt
