/*
 * Turns presence and stream records into JSON objects and back. Each record lists the members that
 * convert under their own names, and hooks handle what a plain copy can't: roles and stream
 * services travel as words, and some numbers leave as decimal text. A write hook works on the
 * object the field list has already filled, so it can replace or erase members there; a read hook
 * gets the source object and corrects the record. A hook that returns a failure refuses the whole
 * conversion, which is how a role without a word stops a message.
 */
#include "LiveCore/Model/PresenceMessages.h"

#include "Base/JSON/JSONText.h"
#include "Base/JSON/RecordDefine.h"
#include "LiveCore/Model/StreamMessage.h"

namespace qvt {

namespace {

// Roles 1..6 go out as their word (none for 5); any other role means the message can't be sent.
HookResult writeActorType(std::uint64_t role, boost::json::object& out) {
    // Starts empty and may stay empty after a successful lookup, which is how a role that has no
    // word is told apart from a role that is refused.
    std::string word;
    // The range test comes first, so the role table is not asked about 0, the default of a record
    // whose role was never set, or about 7 and above.
    if (role < 1 || role > 6 || !QVTTransformActorTypeFromUserRole(role, word))
        return HookResult::failure("no actor type for role " + std::to_string(role));
    // Erasing matters for the leave record, whose field list includes `actorType`: with role 5 the
    // number 5 would otherwise stay in the object. For records that don't list the member, the
    // erase does nothing.
    if (word.empty()) out.erase("actorType");
    else out["actorType"] = word;
    return true;
}

// Asks the role table first and looks for the cause only after it refuses. The pointer is null
// when the member is absent and is passed on like that, so the table lookup has to accept null.
// The three failures differ only in their text.
HookResult readActorType(const boost::json::object& source, std::uint64_t& role) {
    const auto* value = findJSONMember(source, "actorType");
    if (QVTTransformUserRoleFromActorType(value, role)) return true;
    if (!value) return HookResult::failure("no actorType");
    // Quotes the received word, so a log shows which spelling the table lacked.
    if (value->is_string()) return HookResult::failure("unknown actorType \"" + std::string(value->get_string()) + "\"");
    return HookResult::failure("actorType is not a word");
}

// Assigning through the key replaces a value the field list already wrote, so the member appears
// once, as text: 3 becomes "3".
void writeDecimal(boost::json::object& out, std::string_view key, std::uint64_t n) {
    out[key] = std::to_string(n);
}

}  // namespace

QVT_RECORD_DEFINE(QVTLRJoinMessage, QVT_FIELD(api), QVT_FIELD(actorId), QVT_FIELD(actorName), QVT_FIELD(appId),
                  QVT_FIELD(roomId), QVT_FIELD(streamService), QVT_FIELD(version), QVT_FIELD(canTalk),
                  QVT_FIELD(groupId), QVT_FIELD(groupName), QVT_FIELD(largeclasssdk),
                  afterRead([](QVTLRJoinMessage& m, const boost::json::object& source) {
                      // `actorType` is not in the field list, so this hook alone sets it, and a
                      // join without a known role word is refused.
                      return readActorType(source, m.actorType);
                  }),
                  afterWrite([](const QVTLRJoinMessage& m, boost::json::object& out) {
                      return writeActorType(m.actorType, out);
                  }))

QVT_RECORD_DEFINE(QVTLRJoinACKMessage, QVT_FIELD(api), QVT_FIELD(actorId), QVT_FIELD(actorName), QVT_FIELD(appId),
                  QVT_FIELD(roomId), QVT_FIELD(version), QVT_FIELD(groupId), QVT_FIELD(groupName),
                  QVT_FIELD(largeclasssdk),
                  afterRead([](QVTLRJoinACKMessage& m, const boost::json::object& source) {
                      return readActorType(source, m.actorType);
                  }),
                  afterWrite([](const QVTLRJoinACKMessage& m, boost::json::object& out) {
                      return writeActorType(m.actorType, out);
                  }))

// A leave is read from whatever the sender put under "actorType": a word the role table knows,
// else the number the ordinary reading gave.
QVT_RECORD_DEFINE(QVTLRLeaveMessage, QVT_FIELD(api), QVT_FIELD(appId), QVT_FIELD(roomId), QVT_FIELD(actorId),
                  QVT_FIELD(actorType), QVT_FIELD(version),
                  afterRead([](QVTLRLeaveMessage& m, const boost::json::object& source) {
                      // The result is ignored on purpose of the rule above: an unknown or missing
                      // word leaves the listed field's value in place and the leave is still
                      // accepted.
                      QVTTransformUserRoleFromActorType(findJSONMember(source, "actorType"), m.actorType);
                      return true;
                  }),
                  afterWrite([](const QVTLRLeaveMessage& m, boost::json::object& out) {
                      // Writing is stricter than reading. A leave that was read with role 0 is a
                      // valid record, yet it can't be written out again.
                      return writeActorType(m.actorType, out);
                  }))

QVT_RECORD_DEFINE(QVTLRAddStreamMessage, QVT_FIELD(api), QVT_FIELD(appId), QVT_FIELD(roomId), QVT_FIELD(actorId),
                  QVT_FIELD(streamUrl), QVT_FIELD(screenStreamUrl), QVT_FIELD(teacherStreamUrl),
                  QVT_FIELD(streamType), QVT_FIELD(playMode), QVT_FIELD(teacherstreamfillmode),
                  QVT_FIELD(actorName), QVT_FIELD(version), QVT_FIELD(newScreenShare), QVT_FIELD(errorCode),
                  afterRead([](QVTLRAddStreamMessage& m, const boost::json::object& source) -> HookResult {
                      // The role decides whether the message is accepted; the service word is
                      // looked up only once the role has passed, and `r` carries the refusal
                      // reason out unchanged.
                      HookResult r = readActorType(source, m.actorType);
                      if (r) m.streamService = QVTStreamServiceFromWord(findJSONMember(source, "streamService"));
                      return r;
                  }),
                  afterWrite([](const QVTLRAddStreamMessage& m, boost::json::object& out) -> HookResult {
                      // Checked before the other members are rewritten, so a bad role ends the
                      // write at once with its own reason.
                      HookResult r = writeActorType(m.actorType, out);
                      if (!r) return r;
                      out["streamService"] = QVTStreamServiceWord(m.streamService);
                      // Replaces the listed number with text; a default record sends
                      // "playMode":"2" and "streamType":"3".
                      writeDecimal(out, "playMode", m.playMode);
                      writeDecimal(out, "streamType", m.streamType);
                      out["newScreenShare"] = m.newScreenShare ? 1 : 0;
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTLRRemoveStreamMessage, QVT_FIELD(api), QVT_FIELD(streamUrl), QVT_FIELD(streamType),
                  afterRead([](QVTLRRemoveStreamMessage& m, const boost::json::object& source) {
                      // No role is involved here, so this hook never refuses a message.
                      // `streamService` is missing from the field list and gets its value from
                      // this lookup.
                      m.streamService = QVTStreamServiceFromWord(findJSONMember(source, "streamService"));
                      return true;
                  }),
                  afterWrite([](const QVTLRRemoveStreamMessage& m, boost::json::object& out) {
                      out["streamService"] = QVTStreamServiceWord(m.streamService);
                      writeDecimal(out, "streamType", m.streamType);
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTLRUpdateStreamStatusMessage, QVT_FIELD(roomId), QVT_FIELD(streamType), QVT_FIELD(status),
                  QVT_FIELD(api), QVT_FIELD(streamUrl), QVT_FIELD(appId), QVT_FIELD(version), QVT_FIELD(actorId),
                  afterWrite([](const QVTLRUpdateStreamStatusMessage& m, boost::json::object& out) {
                      // There is no matching read hook, so reading such a message back depends on
                      // the ordinary field reading to accept "5" for the number 5.
                      writeDecimal(out, "status", m.status);
                      writeDecimal(out, "streamType", m.streamType);
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTLRChangeStreamMessage, QVT_FIELD(api), QVT_FIELD(streamUrl), QVT_FIELD(streamType),
                  QVT_FIELD(playMode))

QVT_RECORD_DEFINE(QVTLRMuteVideoMessage, QVT_FIELD(api), QVT_FIELD(muted), QVT_FIELD(actorId), QVT_FIELD(allUser))

QVT_RECORD_DEFINE(QVTLRMuteAudioMessage, QVT_FIELD(api), QVT_FIELD(muted), QVT_FIELD(forAll), QVT_FIELD(actorId),
                  QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRMuteAudioForUserMessage, QVT_FIELD(api), QVT_FIELD(muted), QVT_FIELD(actorId),
                  QVT_FIELD(allUser))

QVT_RECORD_DEFINE(QVTLRRequestStreamGeometry, QVT_FIELD(actorId), QVT_FIELD(api), QVT_FIELD(streamType),
                  QVT_FIELD(streamUrl), QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRPublishStreamMessage, QVT_FIELD(api), QVT_FIELD(channelId), QVT_FIELD(streamId),
                  QVT_FIELD(actorId), QVT_FIELD(actorType))

}  // namespace qvt
