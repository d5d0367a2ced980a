/*
 * Builds two courseware messages as JSON text from the arguments alone, without keeping state or
 * sending anything. Callers must check for the empty text, which stands for both a blank id and a
 * failed conversion to JSON.
 */
#include "LiveUI/Courseware/QVTSCMessageModel.h"

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include <boost/json/object.hpp>

namespace qvt {

std::string QVTSCMessageModel::getMouseClickCoursWareMessageWithActorId(const std::string& actorId,
                                                                        const std::string& name, const std::string&,
                                                                        CGPoint point, CGSize courseSize) {
    if (QVTLiveUIUtil::isBlankString(actorId)) return {};
    // The point is sent as given, next to the courseware size, not as a fraction: (50, 20) on 400
    // by 300 becomes x 50, y 20, w 400, h 300.
    boost::json::object message{{"cmd", "mouseEvent"}, {"uid", actorId}, {"name", name}, {"type", 1},
                                {"needAck", 0},        {"requestID", ""}, {"x", point.x}, {"y", point.y},
                                {"w", courseSize.width}, {"h", courseSize.height}};
    return QVTLiveUIUtil::jsonWithData(message).value_or(std::string());
}

std::string QVTSCMessageModel::getAuthorizeCoursWareMessageWithActorId(const std::string& actorId,
                                                                       const std::string& docId,
                                                                       std::int64_t targetPageIndex) {
    if (QVTLiveUIUtil::isBlankString(actorId) || QVTLiveUIUtil::isBlankString(docId)) return {};
    // The page index is held at 0 or above: -1 is sent as 0 and 3 as 3. Both ids must be non-blank
    // to get here.
    boost::json::object message{{"actorId", actorId},
                                {"roles", "student"},
                                {"docID", docId},
                                {"needAck", 0},
                                {"requestID", ""},
                                {"pageIndex", targetPageIndex > 0 ? targetPageIndex : 0},
                                {"command", "gotoPage"},
                                {"stepIndex", 0}};
    return QVTLiveUIUtil::jsonWithData(message).value_or(std::string());
}

}  // namespace qvt
