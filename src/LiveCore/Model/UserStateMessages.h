#pragma once

// Per-student states (permissions, answer permission, raised hands, stars), the all-states
// synchronisation, the quiz, the roll call, online reading and the class-state record.

#include "Base/JSON/Record.h"
#include "LiveCore/Model/QVTMessageNames.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// ---- "userState": the whole message; its "states" object holds "cmd" ----

struct QVTLRUserStateMessage {
    std::string api;
    std::string userId;  // "actorId"
    boost::json::object states;
    std::int64_t version = 0;
};
QVT_RECORD_DECLARE(QVTLRUserStateMessage)

// The state records below are built from "states"; the receiver then sets `userId` to the
// message's "actorId", whatever "states" holds.

// cmd "authorize" / "authorizeAck": `authorize` is "result".
struct QVTLRAuthorizeMessage {
    bool authorize = false;
    bool showBar = false;
    std::int64_t docMode = 0;
    std::string userId;
};
QVT_RECORD_DECLARE(QVTLRAuthorizeMessage)

// cmd "answerState": `answerState` is "result".
struct QVTLRAnswerStateMessage {
    bool answerState = false;
    std::string userId;
};
QVT_RECORD_DECLARE(QVTLRAnswerStateMessage)

// cmd "handup": `handup` is "result".
struct QVTLRHandupStateMessage {
    bool handup = false;
    std::string userId;
};
QVT_RECORD_DECLARE(QVTLRHandupStateMessage)

// cmd "subAuthorize".
struct QVTSubAuthorizeMessage {
    std::int64_t scribbleMode = 0;
    std::int64_t docMode = 0;
    bool needAck = false;
    std::int64_t version = 0;
    std::string userId;  // "actorId"
};
QVT_RECORD_DECLARE(QVTSubAuthorizeMessage)

// cmd "sync", or one element of "alluserstates".
struct QVTLRSyncAuthorizeMessage {
    bool authorize = false;
    bool showBar = false;
    std::int64_t docMode = 0;
    std::string userId;
};
QVT_RECORD_DECLARE(QVTLRSyncAuthorizeMessage)

struct QVTLRSyncAnswerStateMessage {
    bool answerState = false;
    std::string userId;
};
QVT_RECORD_DECLARE(QVTLRSyncAnswerStateMessage)

struct QVTLRSyncHandupStateMessage {
    bool handup = false;
    std::string userId;
};
QVT_RECORD_DECLARE(QVTLRSyncHandupStateMessage)

struct QVTLRSyncUserStarNumberMessage {
    std::string userId;
    std::int64_t starNumber = 0;
};
QVT_RECORD_DECLARE(QVTLRSyncUserStarNumberMessage)

// What one synchronised state set holds, in the order receivers publish it: permission, stars,
// answer permission, raised hand. A part is absent when its key is.
struct QVTLRSyncStates {
    std::optional<QVTLRSyncAuthorizeMessage> authorize;
    std::optional<QVTLRSyncUserStarNumberMessage> starNumber;
    std::optional<QVTLRSyncAnswerStateMessage> answerState;
    std::optional<QVTLRSyncHandupStateMessage> handup;
};

// The "states" of a "userState" "sync" (keys "authorize"/"authorizeAck", "starNum",
// "answerState", "handup"), each part carrying `userId`.
QVTLRSyncStates QVTLRSyncStatesFromUserStates(const boost::json::object& states, const std::string& userId);

// One element of "alluserstates" in its short keys: "id", "au"/"authorizeAck" ("authorizeAck"
// wins), "sn", "as", "hp".
QVTLRSyncStates QVTLRSyncStatesFromAllUserStatesElement(const boost::json::object& element);

// Our answer to a permission grant that asks for one, broadcast as
// {"api": "userState", "actorId", "version": 1, "states": {"cmd": "authorizeAck", "result"}}.
struct QVTLRAuthorizeAckStatesMessage {
    std::string command{cmdword::stateAuthorizeAck};
    std::int64_t result = 0;
};
QVT_RECORD_DECLARE(QVTLRAuthorizeAckStatesMessage)

struct QVTLRAuthorizeAckMessage {
    std::string api{kQVTLiveRoomStreamMessageUserState};
    std::string actorId;
    QVTLRAuthorizeAckStatesMessage states;
    std::int64_t version = 1;

    static QVTLRAuthorizeAckMessage initWithUserId(std::string userId, std::int64_t authorize);
};
QVT_RECORD_DECLARE(QVTLRAuthorizeAckMessage)

// Our raised (1) or lowered (0) hand; it carries no "version".
struct QVTLRHandUpStates {
    std::string command{cmdword::stateHandup};
    std::uint64_t result = 0;
    std::uint64_t needAck = 0;
};
QVT_RECORD_DECLARE(QVTLRHandUpStates)

struct QVTLRHandUpMessage {
    std::string api{kQVTLiveRoomStreamMessageUserState};
    std::string actorId;
    QVTLRHandUpStates states;

    static QVTLRHandUpMessage initWithUserId(std::string userId, std::uint64_t handUp);
};
QVT_RECORD_DECLARE(QVTLRHandUpMessage)

// ---- "alluserstates" ----

struct QVTLRAllUserStateCommand {
    std::vector<boost::json::object> states;  // short-key elements; non-objects are dropped
    std::string cmd;
    std::int32_t needAck = 0;
};
QVT_RECORD_DECLARE(QVTLRAllUserStateCommand)

struct QVTLRAllUserStateMessage {
    std::string api;
    std::string userId;  // "actorId"
    std::optional<QVTLRAllUserStateCommand> command;
    std::int64_t version = 0;
};
QVT_RECORD_DECLARE(QVTLRAllUserStateMessage)

// ---- Quiz ----

// "onlineTest" from the teacher.
struct QVTLROnlineTestCommand {
    std::uint64_t index = 0;  // "id"
    std::uint64_t mode = 0;
    boost::json::object args;
    std::string cmd;
    std::string url;
    std::int64_t add_value = 0;
};
QVT_RECORD_DECLARE(QVTLROnlineTestCommand)

struct QVTLROnlineTestMessage {
    std::string api;
    std::string userId;  // "actorId"
    std::optional<QVTLROnlineTestCommand> command;
    std::int64_t version = 0;
};
QVT_RECORD_DECLARE(QVTLROnlineTestMessage)

// Our quiz answer, to the teacher: `args` is {"qid", "qoption"}.
struct QVTLRReportSubmitCommand {
    std::string command{cmdword::onlineTestReport};
    std::uint64_t index = 0;  // "id"
    std::uint64_t mode = 0;
    boost::json::object args;
};
QVT_RECORD_DECLARE(QVTLRReportSubmitCommand)

struct QVTLRReportSubmitMessage {
    std::string api{kQVTLiveRoomStreamMessageOnlineTest};
    std::int64_t version = 1;
    QVTLRReportSubmitCommand command;
};
QVT_RECORD_DECLARE(QVTLRReportSubmitMessage)

// "answer".
struct QVTLRAnswerCommand {
    boost::json::object args;
    std::string cmd;
    std::int64_t add_value = 0;
};
QVT_RECORD_DECLARE(QVTLRAnswerCommand)

struct QVTLRAnswerMessage {
    std::string api;
    std::optional<QVTLRAnswerCommand> command;
    std::int64_t version = 0;
};
QVT_RECORD_DECLARE(QVTLRAnswerMessage)

// ---- Roll call and reading ----

// "signIn": who called the roll and for how long.
struct QVTLRRollCallCommand {
    std::string command;  // "cmd"
    std::string index;    // "id"
    std::string teacherId;
    std::uint64_t duration = 0;
};
QVT_RECORD_DECLARE(QVTLRRollCallCommand)

struct QVTLRRollCallMessage {
    std::string api{kQVTLiveRoomStreamMessageRollCallShow};
    std::int64_t version = 1;
    std::optional<QVTLRRollCallCommand> command;
};
QVT_RECORD_DECLARE(QVTLRRollCallMessage)

// "onlineRead": the command's members, and the whole command object as `message`.
struct QVTLROnlineReadMessage {
    std::string api;
    std::uint64_t index = 0;  // "command.id"
    std::string command;      // "command.cmd"
    boost::json::object args; // "command.args"
    boost::json::object message;  // "command"
};
QVT_RECORD_DECLARE(QVTLROnlineReadMessage)

// ---- Class state (not a stream message: the control channel's class-state sub-message) ----

// `cmdType` "start" or "end"; `time` in seconds since 1970.
struct QVTLRClassMessage {
    std::string appid;
    std::string className;
    std::string classType;
    std::string cmdType;  // "cmdtype"
    std::string roomId;
    std::string userId;
    double time = 0;
};
QVT_RECORD_DECLARE(QVTLRClassMessage)

}  // namespace qvt
