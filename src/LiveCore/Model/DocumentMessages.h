#pragma once

// Document and courseware messages. The "onlineDoc" commands are built from the message's
// "command" object; senders wrap a command record in one of the envelope records below.

#include "Base/JSON/Record.h"
#include "LiveCore/Model/QVTMessageNames.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// ---- Commands of "onlineDoc" ----

// "openDoc". `realyDocType` is the kind the document view model uses, derived from "docType":
// 1..4, 7 and 8 as they are, 5 as 1, 6 as 3, 9 as 7, anything else (or no number) 0.
struct QVTLROpenDocMessage {
    std::uint64_t requestID = 0;
    std::string docUrl;
    bool needAck = false;
    std::string docName;
    std::string command{kQVTLiveRoomStreamMessageOpenDoc};
    std::string docID;
    std::uint64_t type = 0;
    std::uint64_t docType = 0;
    std::vector<std::string> backupUrls;
    std::uint64_t realyDocType = 0;
    std::string playMode;
};
QVT_RECORD_DECLARE(QVTLROpenDocMessage)

// The document kind the document view model uses for a sent "docType".
std::uint64_t QVTRealyDocType(std::int64_t docType);

struct QVTLRRemoveDocMessage {
    std::uint64_t requestID = 0;
    bool needAck = false;
    std::string docID;
    std::string command{kQVTLiveRoomStreamMessageRemoveDoc};
};
QVT_RECORD_DECLARE(QVTLRRemoveDocMessage)

struct QVTLRMinDocMessage {
    std::uint64_t requestID = 0;
    bool needAck = false;
    std::string docID;
    std::string command{kQVTLiveRoomStreamMessageMinDoc};
};
QVT_RECORD_DECLARE(QVTLRMinDocMessage)

struct QVTLRActicvateDocMessage {
    std::uint64_t requestID = 0;
    bool needAck = false;
    std::string docID;
    std::string command{kQVTLiveRoomStreamMessageActivateDoc};
};
QVT_RECORD_DECLARE(QVTLRActicvateDocMessage)

// "gotoDocPage": received from the teacher, and sent for our own page turns.
struct QVTLRGotoPageMessage {
    std::string docID;
    bool needAck = false;
    std::int64_t requestID = 0;
    std::int64_t pageIndex = 0;
    std::string command{kQVTLiveRoomStreamMessageGotoDocPage};
    std::int64_t stepIndex = 0;
};
QVT_RECORD_DECLARE(QVTLRGotoPageMessage)

// "scrollPage": `rate` is the scroll position from 0 to 1.
struct QVTLRScrollPageMessage {
    std::int64_t requestID = 0;
    bool needAck = false;
    std::string command{kQVTLiveRoomStreamMessageScrollPageMessage};
    std::string docID;
    std::int64_t pageIndex = 0;
    double rate = 0;
};
QVT_RECORD_DECLARE(QVTLRScrollPageMessage)

// "updateDocGeometry": a rectangle in the sender's container `cw` x `ch`.
struct QVTLRUpdateDocGeometry {
    std::uint64_t requestID = 0;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double cw = 0;
    double ch = 0;
    double th = 0;
    bool needAck = false;
    std::string command{kQVTLiveRoomStreamMessageUpdateDocGeometry};
    std::string docID;
    bool fullScreen = false;
    std::int64_t fixed = 0;
};
QVT_RECORD_DECLARE(QVTLRUpdateDocGeometry)

// "updateAVDocControl": `playRate` ("playbackRate") is 1 when the teacher sends none.
struct QVTLRUpdateAVDocControl {
    std::string docID;
    bool needAck = false;
    std::uint64_t requestID = 0;
    std::string command{kQVTLiveRoomStreamMessageUpdateAVDocControl};
    double position = 0;
    double playRate = 0;
    std::uint64_t playState = 0;
};
QVT_RECORD_DECLARE(QVTLRUpdateAVDocControl)

struct QVTLRRequestAVDocProgressMessage {
    std::string command{kQVTLiveRoomStreamMessageRequestAVDocProgress};
};
QVT_RECORD_DECLARE(QVTLRRequestAVDocProgressMessage)

// "docSendMessage": `content` is {"msg": name, "body": body}. Always written with its cmd word.
struct QVTLRDocSendMessage {
    std::string command;
    std::string docID;
    bool needAck = false;
    boost::json::object content;
};
QVT_RECORD_DECLARE(QVTLRDocSendMessage)

// "requestDocSync", sent to the teacher; always written with its cmd word.
struct QVTLRRequestDocumentSyncMessage {
    bool needAck = false;
    std::string command;
    std::string docID;
    std::string aspects;
    std::string from;
};
QVT_RECORD_DECLARE(QVTLRRequestDocumentSyncMessage)

// "docChangePageAuthorize".
struct QVTLRDocAuthorizeMessage {
    std::string cmd;
    std::string status;
    std::string userId;
    std::string docID;
    std::uint64_t docMaxPage = 0;
    std::uint64_t currentDocPage = 0;
};
QVT_RECORD_DECLARE(QVTLRDocAuthorizeMessage)

// "kphanimation". Its word stands under "cmd" like every other document command.
struct QVTLRKPHAnimationMessage {
    std::string docID;
    std::int64_t pageIndex = 0;
    boost::json::array animations;
    bool needAck = false;
    std::int64_t requestID = 0;
    std::string command;
};
QVT_RECORD_DECLARE(QVTLRKPHAnimationMessage)

// "mouseEvent": a click (`type` 1) at `x`, `y` in a courseware view `w` x `h`, by `uid`/`name`.
struct QVTLRMouseEventMessage {
    bool needAck = false;
    std::int64_t requestID = 0;
    std::int64_t type = 0;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::string name;
    std::string uid;
    std::string command;
};
QVT_RECORD_DECLARE(QVTLRMouseEventMessage)

struct QVTLRChangePreviewToFloatMessage {
    std::string userId;  // "actor"
    std::string muteAudio;
};
QVT_RECORD_DECLARE(QVTLRChangePreviewToFloatMessage)

struct QVTLRFloatPreviewGeometryChangedMessage {
    std::string userId;  // "actor"
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double cw = 0;
    double ch = 0;
};
QVT_RECORD_DECLARE(QVTLRFloatPreviewGeometryChangedMessage)

struct QVTLRChangeFloatToPreviewMessage {
    std::string userId;  // "actor"
    std::string muteAudio;
};
QVT_RECORD_DECLARE(QVTLRChangeFloatToPreviewMessage)

// "floatPreviewLayoutMode": `isAdaptiveMode` is the truth value of "mode".
struct QVTLRFloatPreviewLayoutModeMessage {
    std::string seats;
    bool isAdaptiveMode = false;
};
QVT_RECORD_DECLARE(QVTLRFloatPreviewLayoutModeMessage)

// ---- Envelopes the senders wrap a command record in ----

// "onlineDoc" with any command record (or raw JSON) as its "command".
struct QVTLRDocumentMessage {
    std::string api{kQVTLiveRoomStreamApiOnlineDoc};
    UntypedValue command;
    std::string version = "1.0";
    std::int64_t nosevercache = 0;
};
QVT_RECORD_DECLARE(QVTLRDocumentMessage)

// "onlineDoc" carrying our own page turn.
struct QVTLRGotoPageMessageSend {
    std::string api{kQVTLiveRoomStreamApiOnlineDoc};
    QVTLRGotoPageMessage command;
    std::string version = "1.0";
};
QVT_RECORD_DECLARE(QVTLRGotoPageMessageSend)

// "onlineDocFastAPI": a courseware message that waits for an answer.
struct QVTLRFastApiMessage {
    std::string api{kQVTLiveRoomStreamApiOnlineDocFastAPI};
    UntypedValue command;
    std::string version = "1.0";
};
QVT_RECORD_DECLARE(QVTLRFastApiMessage)

// ---- Other apis of the family ----

// "workingspace": the teacher's working area.
struct QVTLRWorkingSpaceMessage {
    std::string api{kQVTLiveRoomStreamApiWorkingspace};
    std::int64_t version = 1;
    double width = 0;
    double height = 0;
};
QVT_RECORD_DECLARE(QVTLRWorkingSpaceMessage)

// "docstream" cmd "changmode", from "command".
struct QVTLRDocStreamChangeModeCommand {
    std::string actorId;
    std::string actorName;
    std::string actorType;
    std::string cmd;
    std::string playmode;
    std::string streamType;
    std::string streamUrl;
    std::string docID;
    std::string docUrl;
    std::string docName;
    std::int32_t pageIndex = 0;
    std::int32_t stepIndex = 0;
    double scrollrate = 0;
    std::int64_t needAck = 0;
};
QVT_RECORD_DECLARE(QVTLRDocStreamChangeModeCommand)

// "docstream" cmd "start" or "stop", from "command".
struct QVTLRDocstreamCommand {
    std::string actorId;
    std::string actorName;
    std::string actorType;
    std::string cmd;
    std::int64_t needAck = 0;
    std::uint64_t streamType = 0;
    std::string streamUrl;
    std::string docID;
    std::int64_t pageIndex = 0;
    std::int64_t stepIndex = 0;
    std::int64_t scrollrate = 0;
    std::int64_t stopLoading = 0;
};
QVT_RECORD_DECLARE(QVTLRDocstreamCommand)

// "floatstream" cmd "floatPreviewList", from "command": `seats` the on-stage user ids joined by ",".
struct QVTFloatstreamCmdMessage {
    std::string cmd;
    std::string seats;
    std::string requestID;
    std::string needAck;
};
QVT_RECORD_DECLARE(QVTFloatstreamCmdMessage)

// The "command" of "jspenetrate": a courseware script command passed between clients.
struct QVTJSPenetrateCommand {
    std::string cmd{cmdword::jsPenetrate};
    std::string jsCmd;     // "jscmd"
    std::string strDocId;  // "strdocid"
    std::int64_t ipageId = 0;
    std::int64_t istepId = 0;
    std::int64_t needAck = 0;
    std::string roles;
};
QVT_RECORD_DECLARE(QVTJSPenetrateCommand)

struct QVTJSPenetrateMessage {
    std::string actorId;
    std::string api{kQVTLiveRoomStreamMessageJSPenetrate};
    std::string version = "1.0";
    std::optional<QVTJSPenetrateCommand> command;
};
QVT_RECORD_DECLARE(QVTJSPenetrateMessage)

// The "command" of "authorizeCoursware": the students allowed to operate the courseware.
struct QVTCourseWareAuthorizeCommand {
    std::string cmd;
    bool needAck = false;
    std::vector<std::string> studentIdList;  // "studentidlist"
};
QVT_RECORD_DECLARE(QVTCourseWareAuthorizeCommand)

struct QVTCourseWareAuthorizeMessage {
    std::string api;
    std::string actorId;
    std::string version;
    std::optional<QVTCourseWareAuthorizeCommand> command;
};
QVT_RECORD_DECLARE(QVTCourseWareAuthorizeMessage)

// "replayControl": play (true) or pause of a recorded class.
struct QVTPRAVControlMessage {
    std::string api;
    bool state = false;
};
QVT_RECORD_DECLARE(QVTPRAVControlMessage)

}  // namespace qvt
