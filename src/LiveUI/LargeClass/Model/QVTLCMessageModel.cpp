/*
 * Builds the JSON texts of a large-class student's stage signalling from the current user in the
 * class room context. Each public builder assembles an object and passes it through one shared
 * serializer; the two hand messages also share a helper and differ only in a result number.
 * Nothing is stored or sent here, so the builders can be called in any order.
 */
#include "LiveUI/LargeClass/Model/QVTLCMessageModel.h"

#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include <boost/json.hpp>

namespace qvt {

namespace {

std::string actorId(const QVTClassRoomContext& context) {
    return context.currentUserInfo && context.currentUserInfo->uid ? *context.currentUserInfo->uid : std::string();
}

std::string actorName(const QVTClassRoomContext& context) {
    return context.currentUserInfo && context.currentUserInfo->name ? *context.currentUserInfo->name : std::string();
}

// If serialization yields nothing, the result is an empty string, so callers get no separate
// failure signal.
std::string lcText(const boost::json::object& object) {
    return QVTLiveUIUtil::jsonWithData(object).value_or(std::string());
}

// The command sits in a nested "states" object: raising gives result 1 and lowering gives result
// 0, both with needAck 0.
std::string handUp(const QVTClassRoomContext& context, int result) {
    boost::json::object states{{"cmd", "handup"}, {"result", result}, {"needAck", 0}};
    return lcText({{"api", "userState"}, {"actorId", actorId(context)}, {"states", std::move(states)}});
}

}  // namespace

std::string QVTLCMessageModel::getStartHandUpMessageWithClassRoomInfo(const QVTClassRoomContext& context) {
    return handUp(context, 1);
}

std::string QVTLCMessageModel::getEndHandUpMessageWithClassRoomInfo(const QVTClassRoomContext& context) {
    return handUp(context, 0);
}

std::string QVTLCMessageModel::getRejectTalkMessageWithClassRoomInfo(const QVTClassRoomContext& context,
                                                                      std::string_view reason) {
    return lcText({{"api", "rejectTalk"},
                   {"actorId", actorId(context)},
                   {"actorName", actorName(context)},
                   {"reason", reason},
                   {"version", "1.0"}});
}

std::string QVTLCMessageModel::getStreamTalkerAckMessageWithClassRoomInfo(const QVTClassRoomContext& context,
                                                                          bool isInLianMai) {
    // "talking" goes out as the number 1 or 0, not as a JSON boolean.
    return lcText({{"api", "streamTalkerAck"},
                   {"actorId", actorId(context)},
                   {"talking", isInLianMai ? 1 : 0},
                   {"version", "1.0"}});
}

}  // namespace qvt
