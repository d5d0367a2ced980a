#pragma once

// Who may send what. A stream message names its actor and role inside itself, and any participant
// can write anything there; only the channel's envelope says who really sent it. So the center
// takes the sender from the envelope and checks the message against it:
//
// - an order to the class or about another participant (the catalogue's teacher-side messages)
//   counts only from the class's teacher or an assistant;
// - a presence or stream announcement (join, leave, join acknowledgement, add stream, device
//   state, a raised hand, a permission answer) counts only about the sender itself, and claims the
//   teacher's role only from the teacher's side;
// - the stale-message filter keeps its indexes per envelope sender.
//
// A message with no sender at all comes from a source the room trusts (a recorded class replays
// the teacher's own messages) and is taken as it is. A sender that is present but blank is nobody
// in particular: it may announce nothing and give no orders.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/StringUtils.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qvt {

struct QVTStreamRoute;

class QVTMessageSenderRules {
public:
    // The class's teacher is the one the room information names.
    explicit QVTMessageSenderRules(const QVTRoomInfo& info);

    // Roles of participants as the control server announced them (its join, leave and offline
    // notices). Teachers and assistants announced there may give orders; a later notice of another
    // role takes that back.
    void noteAnnouncedRole(const std::string& uid, std::uint64_t role);

    // The class's teacher as the service named it. Fills in a teacher the room information left
    // out; a different one named there stays teacher-side as well.
    void noteTeacher(const std::string& uid);
    // An assistant the service named.
    void noteAssistant(const std::string& uid);

    // The "data" of the service's class information answer: the teacher under "teacher_id" or
    // "teacher_master_id", assistants under "teacher_assist_id" (one id, or a list of ids); an id is
    // a text or a number. Anything else there is ignored.
    void noteClassInformation(const boost::json::value& data);

    // The "data" of the control server's join acknowledgement: each element of its "users" list
    // reads like the server's join notice ("userid" and the wire "role"), and counts as that
    // notice. Elements that do not read are skipped.
    void noteJoinAcknowledgement(const boost::json::value& data);

    // Whether `uid` is the class's teacher or an announced teacher or assistant.
    bool isTeacherSide(std::string_view uid) const;
    // The same for an envelope sender; no sender is a trusted local source.
    bool isTeacherSide(const std::optional<std::string>& sender) const;

    // Whether a message of this api and cmd may come from `sender` (teacher-side messages only
    // from the teacher's side; anything else from anyone).
    bool mayGive(std::string_view api, std::string_view cmd, const std::optional<std::string>& sender) const;
    // The same for a route already looked up for this api and cmd.
    bool mayGive(const QVTStreamRoute& route, const std::optional<std::string>& sender) const;

    // Whether an announcement about `actorId`, claiming the teacher's role when `claimsTeacher`,
    // may come from `sender`.
    bool mayAnnounce(std::string_view actorId, bool claimsTeacher, const std::optional<std::string>& sender) const;

    const std::string& teacherId() const { return teacherId_; }

private:
    std::string teacherId_;
    std::unordered_map<std::string, std::uint64_t> announced_;
    // Teachers and assistants the service named for this class: no later notice takes them back.
    std::unordered_set<std::string> named_;
};

// The text a peer put under `key`: a text as it is, a number as its decimal digits; none for
// anything else.
std::optional<std::string> QVTMessageTextValue(const boost::json::object& message, std::string_view key);

// Whether an "actorType" value claims the teacher's role: the word "teacher" or the role number 2.
bool QVTActorTypeClaimsTeacher(const boost::json::value* actorType);

// What qvt_isBlankString answers, settled inline where the text starts with an ASCII byte other
// than a space or a tab (never white space), as every received id and word does: a call and a
// decoding step less a message.
inline bool QVTIsBlankText(std::string_view text) {
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        if (first < 0x80 && first != ' ' && first != '\t') return false;
    }
    return qvt_isBlankString(text);
}
inline bool QVTIsBlankText(const boost::json::value* value) {
    if (value) {
        if (const auto* s = value->if_string()) return QVTIsBlankText(std::string_view(s->data(), s->size()));
    }
    return qvt_isBlankString(value);
}

}  // namespace qvt
