#pragma once

// The signalling catalogue as data: which record a received stream message is read into, keyed by
// its "api" and, for apis that carry a sub-operation, its "cmd"; where the record is read from;
// and whether only the class's teacher (or an assistant) may send it. A dispatcher looks a
// message up here instead of comparing words one by one.

#include "Base/JSON/Record.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace qvt {

struct QVTLRStreamEnvelope;

// Where the "cmd" word of an api stands.
enum class QVTStreamCmdAt : std::uint8_t {
    none,     // flat or whole-message api: the api alone decides
    command,  // "command.cmd"
    states,   // "states.cmd" ("userState")
};

// The object a record is read from.
enum class QVTStreamSource : std::uint8_t {
    message,  // the whole message
    command,  // its "command" object
    states,   // its "states" object
};

enum class QVTStreamSender : std::uint8_t {
    anyone,
    teacherSide,  // only the class's teacher or an assistant sends it
};

// One value per received record class, plus the entries that yield no record or several.
enum class QVTStreamRecord : std::uint8_t {
    none,  // published without a record ("signOut")
    // Presence and streams
    join, joinAck, leave, addStream, removeStream, updateStreamStatus, changeStream, muteVideo, muteAudio,
    muteAudioForUser, publishStream, streamCtrl, streamSync,
    // Documents and courseware
    openDoc, removeDoc, minDoc, activateDoc, gotoPage, updateDocGeometry, updateAVDocControl, requestAVDocProgress,
    docSendMessage, scrollPage, changePreviewToFloat, floatPreviewGeometryChanged, changeFloatToPreview,
    floatPreviewLayoutMode, mouseEvent, docAuthorize, kphAnimation, workingSpace, docStreamChangeMode, docStream,
    floatStreamList, courseWareAuthorize, jsPenetrate, avControl,
    // Smart blackboard ("bdinfo" is then split by its "subcmd")
    bdInfo, bdGotoPage, bdPause, bdClose,
    // User states and interactions
    userState, authorize, answerState, handupState, subAuthorize,
    userStateSync,     // several records: QVTLRSyncStatesFromUserStates
    allUserState,
    allUserStateSync,  // several records per element: QVTLRSyncStatesFromAllUserStatesElement
    onlineTest, answer, rollCall, onlineRead,
    // Red packets and classroom activities
    commonRedEnvelopeStart, redPacket, exercises, randomRollCall, group, gather, bMirror, screenshare, teacherConfig,
    subCameraOpen, subCameraClose, subCameraChangeMode, subCameraGeometry,
};

// Reads the record of a route from its source object; the held record is the route's class.
using QVTStreamRecordReader = RecordResult<UntypedValue> (*)(const boost::json::object& source);

struct QVTStreamApi {
    std::string_view api;
    QVTStreamCmdAt cmdAt;
    QVTStreamSender sender;  // for a cmd the catalogue does not list
};

struct QVTStreamRoute {
    std::string_view api;
    std::string_view cmd;  // empty: the api's whole-message record
    QVTStreamSource source;
    QVTStreamRecord record;
    std::string_view recordName;   // the record's class name; empty for none and the fan-outs
    QVTStreamRecordReader read;    // nullptr for none and the fan-outs
    QVTStreamSender sender;
};

// Every api a received stream message may carry, with where its "cmd" stands.
std::span<const QVTStreamApi> QVTStreamApis();
// Every route, grouped by api.
std::span<const QVTStreamRoute> QVTStreamRoutes();

// nullptr for an api outside the catalogue.
const QVTStreamApi* QVTFindStreamApi(std::string_view api);
// The route of an api and cmd (an empty cmd: the whole-message route); nullptr when there is none.
const QVTStreamRoute* QVTFindStreamRoute(std::string_view api, std::string_view cmd = {});
// The route of a read envelope: its api, and its "cmd" from where that api keeps it.
const QVTStreamRoute* QVTFindStreamRoute(const QVTLRStreamEnvelope& envelope);

// Reads the route's record from `message`, taking "command" or "states" as the route says.
// Fails when that member is missing or not an object, when the route has no reader, or when the
// record's own check fails.
RecordResult<UntypedValue> QVTReadStreamRecord(const QVTStreamRoute& route, const boost::json::object& message);

// Whether only the teacher or an assistant may send this api and cmd: the route's rule, else the
// api's own. False outside the catalogue.
bool QVTIsTeacherSideMessage(std::string_view api, std::string_view cmd = {});

}  // namespace qvt
