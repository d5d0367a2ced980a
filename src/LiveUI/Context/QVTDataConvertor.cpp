/*
 * Translates the host's numbers and records into the room core's, and the core's class status and
 * leave reasons back. The functions are static and keep no state. The room conversion calls the
 * person conversion for the teacher and the number conversions for type, status and playback.
 * Numbers outside the known values become a none, other or zero value instead of passing through.
 */
#include "LiveUI/Context/QVTDataConvertor.h"

namespace qvt {

std::uint64_t QVTDataConvertor::convertLiveUIRoomTypeToLiveCoreRoomType(std::uint64_t hostRoomType) {
    switch (hostRoomType) {
        case QVTHostRoomTypeOneToOne: return QVTCoreRoomTypeOneToOne;
        case QVTHostRoomTypeSmallClass: return QVTCoreRoomTypeSmallClass;
        // Both large-class kinds become one core type, so host types 3 and 4 can't be told apart
        // from the core value afterwards.
        case QVTHostRoomTypeLargeClass:
        case QVTHostRoomTypeLargeCodeClass: return QVTCoreRoomTypeLargeClass;
        case QVTHostRoomTypeGroupedClass: return QVTCoreRoomTypeGroupedClass;
        case QVTHostRoomTypeTwoTeacher: return QVTCoreRoomTypeTwoTeacher;
        default: return QVTCoreRoomTypeNone;
    }
}

std::uint64_t QVTDataConvertor::convertLiveUIClassStatusToLiveCoreRoomStatus(std::uint64_t hostStatus) {
    return hostStatus >= 1 && hostStatus <= 3 ? hostStatus : QVTClassStatusNone;
}

std::uint64_t QVTDataConvertor::convertLiveCoreClassStatusToLiveUIRoomStatus(std::uint64_t coreStatus) {
    return coreStatus >= 1 && coreStatus <= 3 ? coreStatus : QVTHostClassStatusNone;
}

std::uint64_t QVTDataConvertor::convertLiveUIUserRoleToLiveCoreRole(std::uint64_t hostRole) {
    // The range is one wider than in QVTUserInfo::convertUserRoleToUserType, which turns a core
    // role 7 into 0.
    return hostRole >= 1 && hostRole <= 7 ? hostRole : QVTUserRoleNone;
}

std::uint64_t QVTDataConvertor::convertLiveCoreLeaveRoomReasonToLiveUILeaveRoomReason(std::uint64_t coreReason) {
    // Yields only host reasons 0, 1, 2 and 6. Class ended, login elsewhere and class full have no
    // core number here, so code that reports them must choose them itself.
    switch (coreReason) {
        case 1: return QVTHostLeaveRoomReasonUserLeft;
        case 3: return QVTHostLeaveRoomReasonCoreForcedExit;
        case 4: return QVTHostLeaveRoomReasonCoreReason4;
        default: return QVTHostLeaveRoomReasonOther;
    }
}

std::uint64_t QVTDataConvertor::convertLiveUIPlaybackModeToLiveCorePlaybackType(std::int64_t playbackMode) {
    return playbackMode == 1 ? 1 : 0;
}

QVTRoomInfo QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(const QVTClassInfo& classInfo) {
    // Stays empty when the host gave no teacher, so the core's record gets none rather than a
    // blank person.
    std::optional<QVTUser> teacher;
    if (classInfo.teacher) teacher = convertLiveUIUserInfoToLiveCoreUserInfo(*classInfo.teacher);
    QVTRoomInfo info = QVTRoomInfo::initWithRoomID(
        classInfo.roomID, classInfo.appID, classInfo.classTitle, teacher,
        convertLiveUIRoomTypeToLiveCoreRoomType(classInfo.roomType),
        convertLiveUIClassStatusToLiveCoreRoomStatus(classInfo.classStatus), 15);
    // A negative seat count would wrap to a huge unsigned one.
    info.setStreamCount(classInfo.maxStudent > 0 ? static_cast<std::uint64_t>(classInfo.maxStudent) : 0);
    info.setPlaybackType(convertLiveUIPlaybackModeToLiveCorePlaybackType(classInfo.playbackMode));
    return info;
}

QVTUser QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(const QVTUserInfo& userInfo) {
    QVTUser user = QVTUser::initWithUIDToken(userInfo.uid, userInfo.token, userInfo.name, userInfo.avatar,
                                             convertLiveUIUserRoleToLiveCoreRole(userInfo.role));
    user.setPhone(userInfo.phone);
    user.setEmail(userInfo.email);
    // An empty code still counts as given and is set; only a missing one is skipped. The group
    // name and id below are stricter: empty is treated like missing.
    if (userInfo.code) user.setCode(userInfo.code);
    if (userInfo.groupName && !userInfo.groupName->empty()) user.setGroupName(userInfo.groupName);
    if (userInfo.groupId && !userInfo.groupId->empty()) user.setGroupId(userInfo.groupId);
    return user;
}

}  // namespace qvt
