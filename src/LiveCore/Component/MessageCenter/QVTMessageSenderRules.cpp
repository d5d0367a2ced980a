#include "LiveCore/Component/MessageCenter/QVTMessageSenderRules.h"

#include "Base/Core/QVTUser.h"
#include "Base/Core/StringUtils.h"
#include "LiveCore/Model/MessageCatalogue.h"

namespace qvt {

QVTMessageSenderRules::QVTMessageSenderRules(const QVTRoomInfo& info) {
    if (info.teacher() && !qvt_isBlankString(info.teacher()->uid())) teacherId_ = info.teacher()->uid();
}

void QVTMessageSenderRules::noteAnnouncedRole(const std::string& uid, std::uint64_t role) {
    if (qvt_isBlankString(uid)) return;
    announced_[uid] = role;
}

bool QVTMessageSenderRules::isTeacherSide(std::string_view uid) const {
    if (qvt_isBlankString(uid)) return false;
    if (uid == teacherId_) return true;
    const auto it = announced_.find(std::string(uid));
    if (it == announced_.end()) return false;
    switch (it->second) {
        case QVTUserRoleTeacher:
        case QVTUserRoleAssistant:
        case QVTUserRolePowerAssistant: return true;
        default: return false;
    }
}

bool QVTMessageSenderRules::isTeacherSide(const std::optional<std::string>& sender) const {
    return !sender || isTeacherSide(std::string_view(*sender));
}

bool QVTMessageSenderRules::mayGive(std::string_view api, std::string_view cmd,
                                    const std::optional<std::string>& sender) const {
    if (!sender) return true;
    return !QVTIsTeacherSideMessage(api, cmd) || isTeacherSide(std::string_view(*sender));
}

bool QVTMessageSenderRules::mayAnnounce(std::string_view actorId, bool claimsTeacher,
                                        const std::optional<std::string>& sender) const {
    if (!sender) return true;
    if (qvt_isBlankString(*sender) || actorId != *sender) return false;
    return !claimsTeacher || isTeacherSide(std::string_view(*sender));
}

std::optional<std::string> QVTMessageTextValue(const boost::json::object& message, std::string_view key) {
    const auto* v = message.if_contains(key);
    if (!v) return std::nullopt;
    if (const auto* s = v->if_string()) return std::string(s->data(), s->size());
    if (const auto* i = v->if_int64()) return std::to_string(*i);
    if (const auto* u = v->if_uint64()) return std::to_string(*u);
    return std::nullopt;
}

bool QVTActorTypeClaimsTeacher(const boost::json::value* actorType) {
    if (!actorType) return false;
    if (const auto* s = actorType->if_string()) return *s == "teacher";
    if (const auto* i = actorType->if_int64()) return *i == QVTUserRoleTeacher;
    if (const auto* u = actorType->if_uint64()) return *u == QVTUserRoleTeacher;
    if (const auto* d = actorType->if_double()) return *d == static_cast<double>(QVTUserRoleTeacher);
    return false;
}

}  // namespace qvt
