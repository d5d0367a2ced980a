/*
 * Builds the student's red packet report and ties each activity message struct to its JSON keys.
 * QVT_FIELD uses the member's own name as the key, while field gives a key by hand, with a dotted
 * path where the value sits inside a nested object. Messages with a command record of their own,
 * such as QVTExercisesMessage, take its keys from that record's own list. Member names, spelling
 * and case included, are therefore part of the wire format: renaming one listed with QVT_FIELD
 * changes its key.
 */
#include "LiveCore/Model/ActivityMessages.h"

#include "Base/JSON/RecordDefine.h"

namespace qvt {

// Echoes only the start's api and version; its mode, args and message are not carried over. The
// args go in unchecked, so the caller must have filled in the members the report needs.
QVTCommonRedEnvelopeSendMessage QVTCommonRedEnvelopeSendMessage::reportForStart(
    const QVTCommonRedEnvelopeStartMessage& start, std::string teacherId, boost::json::object args) {
    QVTCommonRedEnvelopeSendMessage m;
    m.api = start.api;
    m.version = start.version;
    // A fixed word, not start.command: the report names its own operation whatever word opened the
    // red packet.
    m.command = cmdword::redPacketReport;
    m.targetId = std::move(teacherId);
    m.args = std::move(args);
    // The message member is still empty here. It maps to the same "command" key that the command,
    // targetId and args paths reach into, so a value there would compete with them.
    return m;
}

// The "command" object is mapped twice, by parts and whole. From {"command": {"cmd": "a", "mode":
// 2, "args": {}}} come command "a", mode 2 and empty args, while message holds the object with its
// three entries, along with others the struct has no member for.
QVT_RECORD_DEFINE(QVTCommonRedEnvelopeStartMessage, QVT_FIELD(api), QVT_FIELD(version),
                  field(&Self::command, "command.cmd"), field(&Self::mode, "command.mode"),
                  field(&Self::args, "command.args"), field(&Self::message, "command"))

QVT_RECORD_DEFINE(QVTCommonRedEnvelopeSendMessage, QVT_FIELD(api), QVT_FIELD(version),
                  field(&Self::command, "command.cmd"), field(&Self::targetId, "command.targetid"),
                  field(&Self::args, "command.args"), field(&Self::message, "command"))

QVT_RECORD_DEFINE(QVTRedPacketOption, QVT_FIELD(studentId), QVT_FIELD(score))

QVT_RECORD_DEFINE(QVTRedPacketArgs, QVT_FIELD(type), QVT_FIELD(interactionId), QVT_FIELD(cover), QVT_FIELD(option),
                  QVT_FIELD(studentId), QVT_FIELD(score), QVT_FIELD(rcnt))

QVT_RECORD_DEFINE(QVTRedPacketCommand, QVT_FIELD(cmd), QVT_FIELD(args))

QVT_RECORD_DEFINE(QVTRedPacketMessage, QVT_FIELD(api), QVT_FIELD(command), QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTExercisesCommand, QVT_FIELD(strcmd), QVT_FIELD(cmd), QVT_FIELD(bimagehave), QVT_FIELD(add_value),
                  QVT_FIELD(ENName), QVT_FIELD(CHName), QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTExercisesMessage, QVT_FIELD(actorId), QVT_FIELD(api), QVT_FIELD(command), QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTRandomRollCallStudent, QVT_FIELD(avatar), QVT_FIELD(name), QVT_FIELD(studentId),
                  QVT_FIELD(supportRollCall))

QVT_RECORD_DEFINE(QVTRandomRollCallCommand, QVT_FIELD(CHName), QVT_FIELD(ENName), QVT_FIELD(cmd), QVT_FIELD(needAck),
                  QVT_FIELD(rollcallid), QVT_FIELD(studentlist))

QVT_RECORD_DEFINE(QVTRandomRollCallMessage, QVT_FIELD(actorId), QVT_FIELD(api), QVT_FIELD(command),
                  QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRGroupMessage, QVT_FIELD(api), QVT_FIELD(first), field(&Self::groupInfos, "data"))

QVT_RECORD_DEFINE(QVTGatherMessage, QVT_FIELD(api), QVT_FIELD(actorId), field(&Self::command, "command.cmd"),
                  field(&Self::url, "command.url"), field(&Self::play, "command.play"),
                  field(&Self::ispause, "command.ispause"), field(&Self::needAck, "command.needAck"),
                  QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTBMirrorMessage, QVT_FIELD(api), QVT_FIELD(value))

QVT_RECORD_DEFINE(QVTScreenshareMessage, QVT_FIELD(api), QVT_FIELD(cmd), QVT_FIELD(param))

QVT_RECORD_DEFINE(QVTTeacherConfigCommand, QVT_FIELD(cmd), QVT_FIELD(on), QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTTeacherConfigMessage, QVT_FIELD(actorId), QVT_FIELD(api), QVT_FIELD(version), QVT_FIELD(command))

QVT_RECORD_DEFINE(QVTSubCameraOpenCommand, QVT_FIELD(actorId), QVT_FIELD(actorName), QVT_FIELD(actorType),
                  QVT_FIELD(cmd), QVT_FIELD(streamUrl), QVT_FIELD(fillMode), QVT_FIELD(rotation),
                  QVT_FIELD(streamType), QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTSubCameraCloseCommand, QVT_FIELD(actorId), QVT_FIELD(cmd), QVT_FIELD(streamUrl),
                  QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTSubCameraChangeModeCommand, QVT_FIELD(actorId), QVT_FIELD(cmd), QVT_FIELD(fillMode),
                  QVT_FIELD(streamType), QVT_FIELD(streamUrl), QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTSubCameraGeometryCommand, QVT_FIELD(actorId), QVT_FIELD(cmd), QVT_FIELD(streamUrl),
                  QVT_FIELD(needAck), QVT_FIELD(ch), QVT_FIELD(cw), QVT_FIELD(x), QVT_FIELD(y), QVT_FIELD(w),
                  QVT_FIELD(h), QVT_FIELD(showmax))

}  // namespace qvt
