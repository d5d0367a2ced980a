/*
 * Builds the per-student state records from JSON and lists the members of the user-state, quiz,
 * roll-call, reading and class-state messages. Synchronised states come in two shapes, the long
 * keys of a "userState" message and the short keys of an "alluserstates" element, and both end as
 * one QVTLRSyncStates whose parts exist only when their key was sent. Each part is first filled by
 * the record reader, then corrected by hand where the key or the user id differs.
 */
#include "LiveCore/Model/UserStateMessages.h"

#include "Base/JSON/JSONText.h"
#include "Base/JSON/RecordDefine.h"
#include "LiveCore/Model/StreamMessage.h"

namespace qvt {

namespace {

// These records have no after-read hook, so reading an object always gives one: read in place.
template <class R>
void build(std::optional<R>& out, const boost::json::object& source) {
    records::ReadContext ctx;
    // The record is created empty inside the optional and filled there, which saves a copy;
    // members the source lacks keep their defaults.
    records::readRecordInto(out.emplace(), source, ctx);
}

void takeId(const boost::json::object& element, std::string& userId) {
    // Without an "id" member, `userId` keeps what it had, such as a "userId" the record reader
    // found.
    if (const auto* id = findJSONMember(element, "id")) userId = records::readValue<std::string>(*id, userId);
}

}  // namespace

QVTLRSyncStates QVTLRSyncStatesFromUserStates(const boost::json::object& states, const std::string& userId) {
    QVTLRSyncStates out;
    if (states.contains("authorize") || states.contains("authorizeAck")) {
        build(out.authorize, states);
        // Must come after build, which also reads a "userId" member from the states; the message's
        // own sender has to win.
        out.authorize->userId = userId;
    }
    if (const auto* star = findJSONMember(states, "starNum")) {
        // Filled directly, because the key "starNum" differs from the member name the record
        // reader would look for.
        out.starNumber = QVTLRSyncUserStarNumberMessage{userId, records::readValue<std::int64_t>(*star)};
    }
    if (states.contains("answerState")) {
        build(out.answerState, states);
        out.answerState->userId = userId;
    }
    if (states.contains("handup")) {
        build(out.handup, states);
        out.handup->userId = userId;
    }
    return out;
}

// Takes the short keys, so the values are set after build, which knows only the long names. For
// {"id": "7", "au": 0, "authorizeAck": 1} the result is one permission part, for user "7", with
// `authorize` true; the other three parts stay absent.
QVTLRSyncStates QVTLRSyncStatesFromAllUserStatesElement(const boost::json::object& element) {
    QVTLRSyncStates out;
    const auto* au = findJSONMember(element, "au");
    const auto* ack = findJSONMember(element, "authorizeAck");
    if (au || ack) {
        // Supplies "showBar" and "docMode", which have no short form; the next two statements
        // replace the id and the permission.
        build(out.authorize, element);
        takeId(element, out.authorize->userId);
        // The presence of "authorizeAck" decides, not its truth: an acknowledgement of 0 beats an
        // "au" of 1.
        out.authorize->authorize = QVTJSONBoolValue(ack ? ack : au);
    }
    if (const auto* sn = findJSONMember(element, "sn")) {
        // Starts with 0 stars and an empty user id, so an element without "id" still yields a
        // part.
        out.starNumber = QVTLRSyncUserStarNumberMessage{};
        takeId(element, out.starNumber->userId);
        out.starNumber->starNumber = records::readValue<std::int64_t>(*sn);
    }
    if (const auto* as = findJSONMember(element, "as")) {
        build(out.answerState, element);
        takeId(element, out.answerState->userId);
        // Read as a loose flag, so 1, true and "1" all grant the permission.
        out.answerState->answerState = QVTJSONBoolValue(as);
    }
    if (const auto* hp = findJSONMember(element, "hp")) {
        build(out.handup, element);
        takeId(element, out.handup->userId);
        // A present "hp" of 0 still yields a part, with `handup` false, so receivers can tell a
        // lowered hand from no news.
        out.handup->handup = QVTJSONBoolValue(hp);
    }
    return out;
}

// Sets only what varies; the api name, the command word and version 1 come from the defaults of
// the structs.
QVTLRAuthorizeAckMessage QVTLRAuthorizeAckMessage::initWithUserId(std::string userId, std::int64_t authorize) {
    QVTLRAuthorizeAckMessage m;
    m.actorId = std::move(userId);
    m.states.result = authorize;
    return m;
}

// Works like the acknowledgement above, with `needAck` left at 0.
QVTLRHandUpMessage QVTLRHandUpMessage::initWithUserId(std::string userId, std::uint64_t handUp) {
    QVTLRHandUpMessage m;
    m.actorId = std::move(userId);
    m.states.result = handUp;
    return m;
}

// field(...) binds a member to a key of another name, here `userId` to "actorId". In the records
// below, "result" feeds `authorize`, `answerState` and `handup`, while their Sync counterparts use
// the long names as keys; keep the two families apart when changing one.
QVT_RECORD_DEFINE(QVTLRUserStateMessage, QVT_FIELD(api), field(&Self::userId, "actorId"), QVT_FIELD(states),
                  QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRAuthorizeMessage, field(&Self::authorize, "result"), QVT_FIELD(showBar), QVT_FIELD(docMode),
                  QVT_FIELD(userId))

QVT_RECORD_DEFINE(QVTLRAnswerStateMessage, field(&Self::answerState, "result"), QVT_FIELD(userId))

QVT_RECORD_DEFINE(QVTLRHandupStateMessage, field(&Self::handup, "result"), QVT_FIELD(userId))

QVT_RECORD_DEFINE(QVTSubAuthorizeMessage, QVT_FIELD(scribbleMode), QVT_FIELD(docMode), QVT_FIELD(needAck),
                  QVT_FIELD(version), field(&Self::userId, "actorId"))

QVT_RECORD_DEFINE(QVTLRSyncAuthorizeMessage, QVT_FIELD(authorize), QVT_FIELD(showBar), QVT_FIELD(docMode),
                  QVT_FIELD(userId))

QVT_RECORD_DEFINE(QVTLRSyncAnswerStateMessage, QVT_FIELD(answerState), QVT_FIELD(userId))

QVT_RECORD_DEFINE(QVTLRSyncHandupStateMessage, QVT_FIELD(handup), QVT_FIELD(userId))

QVT_RECORD_DEFINE(QVTLRSyncUserStarNumberMessage, QVT_FIELD(userId), QVT_FIELD(starNumber))

QVT_RECORD_DEFINE(QVTLRAuthorizeAckStatesMessage, field(&Self::command, "cmd"), QVT_FIELD(result))

QVT_RECORD_DEFINE(QVTLRAuthorizeAckMessage, QVT_FIELD(api), QVT_FIELD(actorId), QVT_FIELD(states), QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRHandUpStates, field(&Self::command, "cmd"), QVT_FIELD(result), QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTLRHandUpMessage, QVT_FIELD(api), QVT_FIELD(actorId), QVT_FIELD(states))

QVT_RECORD_DEFINE(QVTLRAllUserStateCommand, QVT_FIELD(states), QVT_FIELD(cmd), QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTLRAllUserStateMessage, QVT_FIELD(api), field(&Self::userId, "actorId"), QVT_FIELD(command),
                  QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLROnlineTestCommand, field(&Self::index, "id"), QVT_FIELD(mode), QVT_FIELD(args), QVT_FIELD(cmd),
                  QVT_FIELD(url), QVT_FIELD(add_value))

QVT_RECORD_DEFINE(QVTLROnlineTestMessage, QVT_FIELD(api), field(&Self::userId, "actorId"), QVT_FIELD(command),
                  QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRReportSubmitCommand, field(&Self::command, "cmd"), field(&Self::index, "id"), QVT_FIELD(mode),
                  QVT_FIELD(args))

QVT_RECORD_DEFINE(QVTLRReportSubmitMessage, QVT_FIELD(api), QVT_FIELD(version), QVT_FIELD(command))

QVT_RECORD_DEFINE(QVTLRAnswerCommand, QVT_FIELD(args), QVT_FIELD(cmd), QVT_FIELD(add_value))

QVT_RECORD_DEFINE(QVTLRAnswerMessage, QVT_FIELD(api), QVT_FIELD(command), QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRRollCallCommand, field(&Self::command, "cmd"), field(&Self::index, "id"), QVT_FIELD(teacherId),
                  QVT_FIELD(duration))

QVT_RECORD_DEFINE(QVTLRRollCallMessage, QVT_FIELD(api), QVT_FIELD(version), QVT_FIELD(command))

QVT_RECORD_DEFINE(QVTLROnlineReadMessage, QVT_FIELD(api), field(&Self::index, "command.id"),
                  field(&Self::command, "command.cmd"), field(&Self::args, "command.args"),
                  field(&Self::message, "command"))

QVT_RECORD_DEFINE(QVTLRClassMessage, QVT_FIELD(appid), QVT_FIELD(className), QVT_FIELD(classType),
                  field(&Self::cmdType, "cmdtype"), QVT_FIELD(roomId), QVT_FIELD(userId), QVT_FIELD(time))

}  // namespace qvt
