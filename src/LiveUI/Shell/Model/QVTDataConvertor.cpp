/*
 * Translates the host's description of a class and its users into the core's room and user
 * objects. Converting a class also converts its teacher, if there is one, through the same user
 * conversion. Numeric codes outside the known ranges become the core's "none" values instead of
 * being passed through.
 */
#include "LiveUI/Shell/QVTDataConvertor.h"

namespace qvt {

// Both large class types map to one core type, so code that must tell them apart has to keep the
// host's value.
std::uint64_t QVTDataConvertor::coreRoomTypeFromHostRoomType(std::int64_t hostRoomType) {
    switch (hostRoomType) {
        case QVTHostRoomTypeOneToOne: return QVTCoreRoomTypeOneToOne;
        case QVTHostRoomTypeSmallClass: return QVTCoreRoomTypeSmallClass;
        case QVTHostRoomTypeLargeClass:
        case QVTHostRoomTypeLargeCodeClass: return QVTCoreRoomTypeLargeClass;
        case QVTHostRoomTypeGroupedClass: return QVTCoreRoomTypeGroupedClass;
        case QVTHostRoomTypeTwoTeacher: return QVTCoreRoomTypeTwoTeacher;
        default: return QVTCoreRoomTypeNone;
    }
}

QVTRoomInfo QVTDataConvertor::convertLiveUIRoomInfoToLiveCoreRoomInfo(const QVTClassInfo& classInfo) {
    std::optional<QVTUser> teacher;
    if (classInfo.teacher) teacher = convertLiveUIUserInfoToLiveCoreUserInfo(*classInfo.teacher);
    // The range is checked before the cast, since a negative number would wrap to a huge unsigned
    // one. A status of 0 or 4 becomes none.
    const std::uint64_t status = classInfo.classStatus >= 1 && classInfo.classStatus <= 3
                                     ? static_cast<std::uint64_t>(classInfo.classStatus)
                                     : QVTClassStatusNone;
    QVTRoomInfo info = QVTRoomInfo::initWithRoomID(classInfo.roomId, classInfo.appId, classInfo.classTitle, teacher,
                                                   coreRoomTypeFromHostRoomType(classInfo.roomType), status, 15);
    // Zero and negative limits both become 0.
    info.setStreamCount(classInfo.maxStudentCount > 0 ? static_cast<std::uint64_t>(classInfo.maxStudentCount) : 0);
    info.setPlaybackType(classInfo.playbackMode == 1 ? 1 : 0);
    return info;
}

QVTUser QVTDataConvertor::convertLiveUIUserInfoToLiveCoreUserInfo(const QVTUserInfo& userInfo) {
    const std::uint64_t role =
        userInfo.role >= 1 && userInfo.role <= 7 ? static_cast<std::uint64_t>(userInfo.role) : QVTUserRoleNone;
    QVTUser user = QVTUser::initWithUIDToken(userInfo.userId, userInfo.token, userInfo.userName, userInfo.avatar, role);
    user.setPhone(userInfo.phone);
    user.setEmail(userInfo.email);
    if (userInfo.code) user.setCode(userInfo.code);
    // An empty group name or id counts as absent and leaves the user's field untouched.
    if (userInfo.groupName && !userInfo.groupName->empty()) user.setGroupName(userInfo.groupName);
    if (userInfo.groupId && !userInfo.groupId->empty()) user.setGroupId(userInfo.groupId);
    return user;
}

}  // namespace qvt
