/*
 * Builds the core's room value, derives its UUID and supplies fallbacks for texts that may be
 * missing. The UUID is stored rather than worked out on reading, so order matters: set the room id
 * and app id first, then call setLightWeight.
 */
#include "Base/Core/QVTRoomInfo.h"

#include "Base/Core/StringUtils.h"

namespace qvt {

namespace {

const std::string& orEmpty(const std::optional<std::string>& t) {
    // The getters hand out references, so the fallback has to outlive the call.
    static const std::string empty;
    return t ? *t : empty;
}

}  // namespace

QVTRoomInfo QVTRoomInfo::initWithRoomID(Text roomID, Text appID, Text roomName, std::optional<QVTUser> teacher,
                                        std::uint64_t type, std::uint64_t status, std::uint64_t module) {
    QVTRoomInfo info;
    info.roomID_ = roomID.value_or("");
    info.appID_ = appID.value_or("");
    info.roomName_ = roomName.value_or("");
    info.teacher_ = std::move(teacher);
    info.roomType_ = type;
    info.roomStatus_ = status;
    info.module_ = module;
    info.roomUUID_ = info.roomID_;
    return info;
}

void QVTRoomInfo::setLightWeight(bool lightWeight) {
    lightWeight_ = lightWeight;
    // Room "r1" with app "a1" gives "r1_a1" when light-weight; a value given through setRoomUUID
    // is overwritten.
    roomUUID_ = lightWeight ? roomID_ + "_" + appID_ : roomID_;
}

const std::string& QVTRoomInfo::groupId() const { return orEmpty(groupId_); }
const std::string& QVTRoomInfo::grougName() const { return orEmpty(grougName_); }

const std::string& QVTRoomInfo::innerInstId() const {
    // The dereference relies on qvt_isBlankString counting a missing text as blank.
    return qvt_isBlankString(innerInstId_) ? appID_ : *innerInstId_;
}

std::string QVTRoomInfo::description() const {
    return "{roomID:" + roomID_ + ", appID:" + appID_ + ", status: " + std::to_string(roomStatus_) +
           " roomName:" + roomName_ + ", teacher:" + (teacher_ ? teacher_->description() : std::string("(null)")) +
           " module:" + std::to_string(module_) + ", playbackType:" + std::to_string(playbackType_) +
           ", streamCount:" + std::to_string(streamCount_) + "}";
}

}  // namespace qvt
