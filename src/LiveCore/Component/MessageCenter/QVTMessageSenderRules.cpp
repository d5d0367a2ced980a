/*
 * Decides whether the envelope sender of a stream message may give the order or make the
 * announcement it contains. The note functions gather what is known of the class into three
 * stores: one teacher id, a set of ids that only grows, and a map holding the latest announced
 * role per id. The teacher-side test reads all three, and the permission checks build on it, so an
 * answer reflects only what was noted before the call. The two free functions at the end turn
 * loosely typed JSON values into an id text and a role claim.
 */
#include "LiveCore/Component/MessageCenter/QVTMessageSenderRules.h"

#include "Base/Core/QVTUser.h"
#include "Base/Core/StringUtils.h"
#include "Base/JSON/JSONText.h"
#include "Base/JSON/Record.h"
#include "LiveCore/Model/MessageCatalogue.h"
#include "MessageChannelSDK/QVTMessageChannelRecords.h"

namespace qvt {

// A blank id leaves teacherId_ empty, which lets noteTeacher fill it in later.
QVTMessageSenderRules::QVTMessageSenderRules(const QVTRoomInfo& info) {
    if (info.teacher() && !qvt_isBlankString(info.teacher()->uid())) teacherId_ = info.teacher()->uid();
}

void QVTMessageSenderRules::noteAnnouncedRole(const std::string& uid, std::uint64_t role) {
    if (qvt_isBlankString(uid)) return;
    announced_[uid] = role;
}

// Only the first id settles teacherId_. With "7" already there, noting "9" leaves teacherId() at
// "7", yet both count as teacher-side because "9" is in named_.
void QVTMessageSenderRules::noteTeacher(const std::string& uid) {
    if (qvt_isBlankString(uid)) return;
    if (teacherId_.empty()) teacherId_ = uid;
    named_.insert(uid);
}

void QVTMessageSenderRules::noteAssistant(const std::string& uid) {
    if (qvt_isBlankString(uid)) return;
    named_.insert(uid);
}

namespace {

// An id as the service writes it: a text, or a whole number.
std::optional<std::string> idText(const boost::json::value* v) {
    // The number 42 and the text "42" give the same id; a fraction, boolean or null gives none.
    if (!v) return std::nullopt;
    if (const auto* s = v->if_string()) return std::string(s->data(), s->size());
    if (const auto* i = v->if_int64()) return std::to_string(*i);
    if (const auto* u = v->if_uint64()) return std::to_string(*u);
    return std::nullopt;
}

}  // namespace

void QVTMessageSenderRules::noteClassInformation(const boost::json::value& data) {
    const auto* obj = data.if_object();
    if (!obj) return;
    for (const char* key : {"teacher_id", "teacher_master_id"}) {
        if (auto id = idText(findJSONMember(*obj, key))) noteTeacher(*id);
    }
    const auto* assistants = findJSONMember(*obj, "teacher_assist_id");
    if (!assistants) return;
    if (const auto* list = assistants->if_array()) {
        for (const auto& element : *list) {
            if (auto id = idText(&element)) noteAssistant(*id);
        }
    } else if (auto id = idText(assistants)) {
        noteAssistant(*id);
    }
}

void QVTMessageSenderRules::noteJoinAcknowledgement(const boost::json::value& data) {
    const auto* obj = data.if_object();
    const auto* users = obj ? findJSONMember(*obj, "users") : nullptr;
    if (!users || !users->is_array()) return;
    for (const auto& element : users->get_array()) {
        const auto* user = element.if_object();
        if (!user) continue;
        // If the list repeats a user, the last readable element decides the role.
        if (auto notice = readRecord<QVTMCJoinRoomMessage>(*user)) noteAnnouncedRole(notice->userID, notice->userRole);
    }
}

bool QVTMessageSenderRules::isTeacherSide(std::string_view uid) const {
    // teacherId_ is empty while no teacher is known, so without this check an empty uid would
    // equal it and pass.
    if (QVTIsBlankText(uid)) return false;
    if (uid == teacherId_) return true;
    // Looked up before the announced roles, so a notice calling a named assistant a student
    // changes nothing.
    if (named_.count(std::string(uid))) return true;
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
    // The explicit string_view picks the other overload; a plain std::string would convert equally
    // well to both.
    return !sender || isTeacherSide(std::string_view(*sender));
}

bool QVTMessageSenderRules::mayGive(std::string_view api, std::string_view cmd,
                                    const std::optional<std::string>& sender) const {
    if (!sender) return true;
    return !QVTIsTeacherSideMessage(api, cmd) || isTeacherSide(std::string_view(*sender));
}

bool QVTMessageSenderRules::mayGive(const QVTStreamRoute& route, const std::optional<std::string>& sender) const {
    if (!sender) return true;
    return route.sender != QVTStreamSender::teacherSide || isTeacherSide(std::string_view(*sender));
}

bool QVTMessageSenderRules::mayAnnounce(std::string_view actorId, bool claimsTeacher,
                                        const std::optional<std::string>& sender) const {
    if (!sender) return true;
    // Blank is refused before comparing, since a blank actor would otherwise match a blank sender.
    if (QVTIsBlankText(*sender) || actorId != *sender) return false;
    return !claimsTeacher || isTeacherSide(std::string_view(*sender));
}

std::optional<std::string> QVTMessageTextValue(const boost::json::object& message, std::string_view key) {
    const auto* v = findJSONMember(message, key);
    if (!v) return std::nullopt;
    if (const auto* s = v->if_string()) return std::string(s->data(), s->size());
    if (const auto* i = v->if_int64()) return std::to_string(*i);
    if (const auto* u = v->if_uint64()) return std::to_string(*u);
    return std::nullopt;
}

// A text must match the word exactly, while a number counts in any JSON form, so 2 and 2.0 both
// claim the role.
bool QVTActorTypeClaimsTeacher(const boost::json::value* actorType) {
    if (!actorType) return false;
    if (const auto* s = actorType->if_string()) return *s == "teacher";
    if (const auto* i = actorType->if_int64()) return *i == QVTUserRoleTeacher;
    if (const auto* u = actorType->if_uint64()) return *u == QVTUserRoleTeacher;
    if (const auto* d = actorType->if_double()) return *d == static_cast<double>(QVTUserRoleTeacher);
    return false;
}

}  // namespace qvt
