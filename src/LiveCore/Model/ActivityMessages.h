#pragma once

// Red packets and classroom activities: red packets, exercises, random roll call, groups, gather
// mode, the mirror switch, screen sharing, the teacher's configuration and the sub-camera. The
// teacher's operation words are carried, not interpreted.

#include "Base/JSON/Record.h"
#include "LiveCore/Model/QVTMessageNames.h"
#include "LiveCore/Model/RoomDataRecords.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// ---- "redPacket" ----

// The teacher's start: the command's members, and the whole command object as `message`.
struct QVTCommonRedEnvelopeStartMessage {
    std::string api;
    std::string version;
    std::string command;          // "command.cmd"
    std::uint64_t mode = 0;       // "command.mode"
    boost::json::object args;     // "command.args"
    boost::json::object message;  // "command"
};
QVT_RECORD_DECLARE(QVTCommonRedEnvelopeStartMessage)

// The student's report, to the teacher alone:
// {"api", "version", "command": {"cmd": "reportRP", "targetid", "args"}}. Leave `message` unset.
struct QVTCommonRedEnvelopeSendMessage {
    std::string api;
    std::string version;
    std::string command;          // "command.cmd"
    std::string targetId;         // "command.targetid"
    boost::json::object args;     // "command.args"
    boost::json::object message;  // "command"

    // The report to a start message: its api and version, "reportRP", the teacher and `args`
    // ({"interactionId", "type", "studentId", "userName", "userImg", "userTime", "score"}).
    static QVTCommonRedEnvelopeSendMessage reportForStart(const QVTCommonRedEnvelopeStartMessage& start,
                                                          std::string teacherId, boost::json::object args);
};
QVT_RECORD_DECLARE(QVTCommonRedEnvelopeSendMessage)

// ---- "redEnvelope" (in-class red packet) ----

struct QVTRedPacketOption {
    std::uint64_t studentId = 0;
    std::uint64_t score = 0;
};
QVT_RECORD_DECLARE(QVTRedPacketOption)

struct QVTRedPacketArgs {
    std::uint64_t type = 0;
    std::uint64_t interactionId = 0;
    std::uint64_t cover = 0;
    std::vector<QVTRedPacketOption> option;
    std::uint64_t studentId = 0;
    std::uint64_t score = 0;
    std::uint64_t rcnt = 0;
};
QVT_RECORD_DECLARE(QVTRedPacketArgs)

struct QVTRedPacketCommand {
    std::string cmd;
    std::optional<QVTRedPacketArgs> args;
};
QVT_RECORD_DECLARE(QVTRedPacketCommand)

struct QVTRedPacketMessage {
    std::string api;
    std::optional<QVTRedPacketCommand> command;
    std::string version;
};
QVT_RECORD_DECLARE(QVTRedPacketMessage)

// ---- "exercises" ----

struct QVTExercisesCommand {
    std::string strcmd;
    std::string cmd;
    bool bimagehave = false;
    std::int64_t add_value = 0;
    std::string ENName;
    std::string CHName;
    std::int64_t needAck = 0;
};
QVT_RECORD_DECLARE(QVTExercisesCommand)

struct QVTExercisesMessage {
    std::string actorId;
    std::string api;
    std::optional<QVTExercisesCommand> command;
    std::string version;
};
QVT_RECORD_DECLARE(QVTExercisesMessage)

// ---- "randomrollcall" ----

struct QVTRandomRollCallStudent {
    std::string avatar;
    std::string name;
    std::string studentId;
    std::string supportRollCall;
};
QVT_RECORD_DECLARE(QVTRandomRollCallStudent)

struct QVTRandomRollCallCommand {
    std::string CHName;
    std::string ENName;
    std::string cmd;
    std::string needAck;
    std::string rollcallid;
    std::vector<QVTRandomRollCallStudent> studentlist;
};
QVT_RECORD_DECLARE(QVTRandomRollCallCommand)

struct QVTRandomRollCallMessage {
    std::string actorId;
    std::string api;
    std::optional<QVTRandomRollCallCommand> command;
    std::string version;
};
QVT_RECORD_DECLARE(QVTRandomRollCallMessage)

// ---- "group" ----

// Also made locally by the online-user list from the group list it loaded.
struct QVTLRGroupMessage {
    std::string api;
    bool first = false;
    std::vector<QVTSmallClassGroupInfo> groupInfos;  // "data"
};
QVT_RECORD_DECLARE(QVTLRGroupMessage)

// ---- "gatherMode" ----

struct QVTGatherMessage {
    std::string api;
    std::uint64_t actorId = 0;
    std::string command;       // "command.cmd"
    std::string url;           // "command.url"
    std::int64_t play = 0;     // "command.play"
    std::int64_t ispause = 0;  // "command.ispause"
    std::string needAck;       // "command.needAck"
    boost::json::value version;  // as sent: a number, a text or an object
};
QVT_RECORD_DECLARE(QVTGatherMessage)

// ---- "bmirror", "screenshare" ----

struct QVTBMirrorMessage {
    std::string api;
    bool value = false;
};
QVT_RECORD_DECLARE(QVTBMirrorMessage)

struct QVTScreenshareMessage {
    std::string api;
    std::string cmd;
    std::string param;
};
QVT_RECORD_DECLARE(QVTScreenshareMessage)

// ---- "teacherconfig" ----

// `on` not 0 allows students to open their microphones.
struct QVTTeacherConfigCommand {
    std::string cmd;
    std::int64_t on = 0;
    std::int64_t needAck = 0;
};
QVT_RECORD_DECLARE(QVTTeacherConfigCommand)

struct QVTTeacherConfigMessage {
    std::string actorId;
    std::string api;
    std::string version;
    std::optional<QVTTeacherConfigCommand> command;
};
QVT_RECORD_DECLARE(QVTTeacherConfigMessage)

// ---- "subcamera": built from "command" by its "cmd" ----

struct QVTSubCameraOpenCommand {
    std::string actorId;
    std::string actorName;
    std::string actorType;
    std::string cmd;
    std::string streamUrl;
    std::int64_t fillMode = 0;
    std::int64_t rotation = 0;
    std::uint64_t streamType = 0;
    std::int64_t needAck = 0;
};
QVT_RECORD_DECLARE(QVTSubCameraOpenCommand)

struct QVTSubCameraCloseCommand {
    std::string actorId;
    std::string cmd;
    std::string streamUrl;
    std::int64_t needAck = 0;
};
QVT_RECORD_DECLARE(QVTSubCameraCloseCommand)

struct QVTSubCameraChangeModeCommand {
    std::string actorId;
    std::string cmd;
    std::int64_t fillMode = 0;
    std::uint64_t streamType = 0;
    std::string streamUrl;
    std::int64_t needAck = 0;
};
QVT_RECORD_DECLARE(QVTSubCameraChangeModeCommand)

// The sub-camera's rectangle in the sender's container `cw` x `ch`.
struct QVTSubCameraGeometryCommand {
    std::string actorId;
    std::string cmd;
    std::string streamUrl;
    std::int64_t needAck = 0;
    double ch = 0;
    double cw = 0;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double showmax = 0;
};
QVT_RECORD_DECLARE(QVTSubCameraGeometryCommand)

}  // namespace qvt
