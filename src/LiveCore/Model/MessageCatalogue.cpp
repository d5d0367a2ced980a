#include "LiveCore/Model/MessageCatalogue.h"

#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/QVTMessageNames.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/Model/SmartBlackboardMessages.h"
#include "LiveCore/Model/StreamMessage.h"
#include "LiveCore/Model/UserStateMessages.h"

#include <unordered_map>

namespace qvt {

namespace {

template <class R>
RecordResult<UntypedValue> readAs(const boost::json::object& source) {
    auto r = readRecord<R>(source);
    if (!r) return RecordResult<UntypedValue>::failure(r.error());
    return UntypedValue(std::move(*r));
}

using At = QVTStreamCmdAt;
using Src = QVTStreamSource;
using Rec = QVTStreamRecord;
constexpr auto anyone = QVTStreamSender::anyone;
constexpr auto teacher = QVTStreamSender::teacherSide;

constexpr QVTStreamApi kApis[] = {
    {kQVTLiveRoomStreamMessageJoin, At::none, anyone},
    {kQVTLiveRoomStreamMessageGroupJoin, At::none, anyone},
    {kQVTLiveRoomStreamMessageJoinAck, At::none, anyone},
    {kQVTLiveRoomStreamMessageLeave, At::none, anyone},
    {kQVTLiveRoomStreamMessageAddStream, At::none, anyone},
    {kQVTLiveRoomStreamMessageGroupAddStream, At::none, anyone},
    {kQVTLiveRoomStreamMessageRemoveStream, At::none, anyone},
    {kQVTLiveRoomStreamMessageGroupRemoveStream, At::none, anyone},
    {kQVTLiveRoomStreamMessageUpdate, At::none, anyone},
    {kQVTLiveRoomStreamMessageGroupUpdate, At::none, anyone},
    {kQVTLiveRoomStreamMessageChangeStream, At::none, teacher},
    {kQVTLiveRoomStreamMessageMuteVideo, At::none, teacher},
    {kQVTLiveRoomStreamMessageMuteAudio, At::none, teacher},
    {kQVTLiveRoomStreamMessageMuteAudioForUser, At::none, teacher},
    {kQVTLiveRoomStreamCtrl, At::none, teacher},
    {kQVTLiveRoomStreamSync, At::none, teacher},
    {kQVTLiveRoomStreamMessageZegoPublishStream, At::none, anyone},
    {kQVTLiveRoomStreamApiOnlineDoc, At::command, teacher},
    {kQVTLiveRoomStreamApiWorkingspace, At::none, teacher},
    {kQVTLiveRoomStreamMessageDocStream, At::command, teacher},
    {kQVTLiveRoomStreamMessageFloatstreamMessage, At::command, teacher},
    {kQVTLiveRoomStreamMessageJSPenetrate, At::none, anyone},
    {kQVTLiveRoomStreamMessageAuthorizeCoursware, At::none, teacher},
    {kQVTPlaybackRoomStreamMessageAVControl, At::none, teacher},
    {kQVTLiveRoomStreamMessageBdcommand, At::command, teacher},
    {kQVTLiveRoomStreamMessageUserState, At::states, teacher},
    {kQVTLiveRoomStreamMessageAllUserState, At::command, teacher},
    {kQVTLiveRoomStreamMessageOnlineTest, At::none, teacher},
    {kQVTLiveRoomStreamMessageAnswer, At::none, teacher},
    {kQVTLiveRoomStreamMessageRollCallShow, At::none, teacher},
    {kQVTLiveRoomStreamMessageRollCallHidden, At::none, teacher},
    {kQVTLiveRoomInteractiveOnlineReadMessage, At::none, teacher},
    {kQVTLiveRoomCommonRedEnvelopMessage, At::none, teacher},
    {kQVTLiveRoomCommonClassInRedEnvelopMessage, At::none, teacher},
    {kQVTLiveRoomExercisesMessage, At::none, teacher},
    {kQVTLiveRoomRandomRollCallMessage, At::none, teacher},
    {kQVTLiveRoomStreamMessageGroup, At::none, teacher},
    {kQVTLiveRoomStreamMessageGather, At::none, teacher},
    {kQVTLiveRoomStreamMessageBMirror, At::none, teacher},
    {kQVTLiveRoomStreamMessageScreenshare, At::none, teacher},
    {kQVTLiveRoomTeacherConfigMessage, At::none, teacher},
    {kQVTLiveRoomStreamMessageSubCamera, At::command, teacher},
};

#define QVT_ROUTE(api, cmd, source, record, Type, sender) \
    QVTStreamRoute { api, cmd, source, record, #Type, &readAs<Type>, sender }
#define QVT_ROUTE_NO_RECORD(api, cmd, source, record, sender) \
    QVTStreamRoute { api, cmd, source, record, {}, nullptr, sender }

constexpr QVTStreamRoute kRoutes[] = {
    // Presence and streams: whole messages.
    QVT_ROUTE(kQVTLiveRoomStreamMessageJoin, "", Src::message, Rec::join, QVTLRJoinMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageGroupJoin, "", Src::message, Rec::join, QVTLRJoinMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageJoinAck, "", Src::message, Rec::joinAck, QVTLRJoinACKMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageLeave, "", Src::message, Rec::leave, QVTLRLeaveMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageAddStream, "", Src::message, Rec::addStream, QVTLRAddStreamMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageGroupAddStream, "", Src::message, Rec::addStream, QVTLRAddStreamMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageRemoveStream, "", Src::message, Rec::removeStream, QVTLRRemoveStreamMessage,
              anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageGroupRemoveStream, "", Src::message, Rec::removeStream,
              QVTLRRemoveStreamMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageUpdate, "", Src::message, Rec::updateStreamStatus,
              QVTLRUpdateStreamStatusMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageGroupUpdate, "", Src::message, Rec::updateStreamStatus,
              QVTLRUpdateStreamStatusMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageChangeStream, "", Src::message, Rec::changeStream, QVTLRChangeStreamMessage,
              teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageMuteVideo, "", Src::message, Rec::muteVideo, QVTLRMuteVideoMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageMuteAudio, "", Src::message, Rec::muteAudio, QVTLRMuteAudioMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageMuteAudioForUser, "", Src::message, Rec::muteAudioForUser,
              QVTLRMuteAudioForUserMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamCtrl, "", Src::message, Rec::streamCtrl, QVTLRStreamCtrl, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamSync, "", Src::message, Rec::streamSync, QVTLRStreamSync, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageZegoPublishStream, "", Src::message, Rec::publishStream,
              QVTLRPublishStreamMessage, anyone),

    // Documents: the commands of "onlineDoc". Page turns, courseware messages and clicks also come
    // from students allowed to operate the courseware.
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageOpenDoc, Src::command, Rec::openDoc,
              QVTLROpenDocMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageRemoveDoc, Src::command, Rec::removeDoc,
              QVTLRRemoveDocMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageMinDoc, Src::command, Rec::minDoc,
              QVTLRMinDocMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageActivateDoc, Src::command, Rec::activateDoc,
              QVTLRActicvateDocMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageGotoDocPage, Src::command, Rec::gotoPage,
              QVTLRGotoPageMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageUpdateDocGeometry, Src::command,
              Rec::updateDocGeometry, QVTLRUpdateDocGeometry, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageUpdateAVDocControl, Src::command,
              Rec::updateAVDocControl, QVTLRUpdateAVDocControl, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageRequestAVDocProgress, Src::command,
              Rec::requestAVDocProgress, QVTLRRequestAVDocProgressMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageDocSendMessage, Src::command,
              Rec::docSendMessage, QVTLRDocSendMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageScrollPageMessage, Src::command,
              Rec::scrollPage, QVTLRScrollPageMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageChangePreviewToFloatMessage, Src::command,
              Rec::changePreviewToFloat, QVTLRChangePreviewToFloatMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageFloatPreviewGeometryChangedMessage,
              Src::command, Rec::floatPreviewGeometryChanged, QVTLRFloatPreviewGeometryChangedMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageChangeFloatToPreviewMessage, Src::command,
              Rec::changeFloatToPreview, QVTLRChangeFloatToPreviewMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageFloatPreviewLayoutModeMessage, Src::command,
              Rec::floatPreviewLayoutMode, QVTLRFloatPreviewLayoutModeMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageMouseEvent, Src::command, Rec::mouseEvent,
              QVTLRMouseEventMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageChangePageDocAuthorize, Src::command,
              Rec::docAuthorize, QVTLRDocAuthorizeMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageKPHAnimation, Src::command, Rec::kphAnimation,
              QVTLRKPHAnimationMessage, teacher),

    // Other document apis.
    QVT_ROUTE(kQVTLiveRoomStreamApiWorkingspace, "", Src::message, Rec::workingSpace, QVTLRWorkingSpaceMessage,
              teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageDocStream, cmdword::docStreamChangeMode, Src::command,
              Rec::docStreamChangeMode, QVTLRDocStreamChangeModeCommand, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageDocStream, cmdword::docStreamStart, Src::command, Rec::docStream,
              QVTLRDocstreamCommand, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageDocStream, cmdword::docStreamStop, Src::command, Rec::docStream,
              QVTLRDocstreamCommand, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageFloatstreamMessage, kQVTLiveRoomStreamMessageFloatPreviewListMessage,
              Src::command, Rec::floatStreamList, QVTFloatstreamCmdMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageAuthorizeCoursware, "", Src::message, Rec::courseWareAuthorize,
              QVTCourseWareAuthorizeMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageJSPenetrate, "", Src::message, Rec::jsPenetrate, QVTJSPenetrateMessage, anyone),
    QVT_ROUTE(kQVTPlaybackRoomStreamMessageAVControl, "", Src::message, Rec::avControl, QVTPRAVControlMessage,
              teacher),

    // Smart blackboard.
    QVT_ROUTE(kQVTLiveRoomStreamMessageBdcommand, kQVTLiveRoomStreamMessageBdcommandCmdBdinfo, Src::command,
              Rec::bdInfo, QVTLRBdInfoMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageBdcommand, kQVTLiveRoomStreamMessageBdcommandCmdBdgotoPage, Src::command,
              Rec::bdGotoPage, QVTLRBdGotoPageMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageBdcommand, kQVTLiveRoomStreamMessageBdcommandCmdBdpause, Src::command,
              Rec::bdPause, QVTLRBdPauseMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageBdcommand, kQVTLiveRoomStreamMessageBdcommandCmdBdclose, Src::command,
              Rec::bdClose, QVTLRBdCloseMessage, teacher),

    // User states: the whole message first, then its "states" by their cmd. Acknowledgements and
    // raised hands come from students.
    QVT_ROUTE(kQVTLiveRoomStreamMessageUserState, "", Src::message, Rec::userState, QVTLRUserStateMessage, anyone),
    QVT_ROUTE_NO_RECORD(kQVTLiveRoomStreamMessageUserState, cmdword::stateSync, Src::states, Rec::userStateSync,
                        teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageUserState, cmdword::stateAuthorize, Src::states, Rec::authorize,
              QVTLRAuthorizeMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageUserState, cmdword::stateAuthorizeAck, Src::states, Rec::authorize,
              QVTLRAuthorizeMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageUserState, cmdword::stateAnswerState, Src::states, Rec::answerState,
              QVTLRAnswerStateMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageUserState, cmdword::stateHandup, Src::states, Rec::handupState,
              QVTLRHandupStateMessage, anyone),
    QVT_ROUTE(kQVTLiveRoomStreamMessageUserState, cmdword::stateSubAuthorize, Src::states, Rec::subAuthorize,
              QVTSubAuthorizeMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageAllUserState, "", Src::message, Rec::allUserState, QVTLRAllUserStateMessage,
              teacher),
    QVT_ROUTE_NO_RECORD(kQVTLiveRoomStreamMessageAllUserState, cmdword::stateSync, Src::command,
                        Rec::allUserStateSync, teacher),

    // Quiz, roll call, reading.
    QVT_ROUTE(kQVTLiveRoomStreamMessageOnlineTest, "", Src::message, Rec::onlineTest, QVTLROnlineTestMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageAnswer, "", Src::message, Rec::answer, QVTLRAnswerMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageRollCallShow, "", Src::message, Rec::rollCall, QVTLRRollCallMessage, teacher),
    QVT_ROUTE_NO_RECORD(kQVTLiveRoomStreamMessageRollCallHidden, "", Src::message, Rec::none, teacher),
    QVT_ROUTE(kQVTLiveRoomInteractiveOnlineReadMessage, "", Src::message, Rec::onlineRead, QVTLROnlineReadMessage,
              teacher),

    // Red packets and classroom activities.
    QVT_ROUTE(kQVTLiveRoomCommonRedEnvelopMessage, "", Src::message, Rec::commonRedEnvelopeStart,
              QVTCommonRedEnvelopeStartMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomCommonClassInRedEnvelopMessage, "", Src::message, Rec::redPacket, QVTRedPacketMessage,
              teacher),
    QVT_ROUTE(kQVTLiveRoomExercisesMessage, "", Src::message, Rec::exercises, QVTExercisesMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomRandomRollCallMessage, "", Src::message, Rec::randomRollCall, QVTRandomRollCallMessage,
              teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageGroup, "", Src::message, Rec::group, QVTLRGroupMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageGather, "", Src::message, Rec::gather, QVTGatherMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageBMirror, "", Src::message, Rec::bMirror, QVTBMirrorMessage, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageScreenshare, "", Src::message, Rec::screenshare, QVTScreenshareMessage,
              teacher),
    QVT_ROUTE(kQVTLiveRoomTeacherConfigMessage, "", Src::message, Rec::teacherConfig, QVTTeacherConfigMessage,
              teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageSubCamera, cmdword::subCameraOpen, Src::command, Rec::subCameraOpen,
              QVTSubCameraOpenCommand, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageSubCamera, cmdword::subCameraClose, Src::command, Rec::subCameraClose,
              QVTSubCameraCloseCommand, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageSubCamera, cmdword::subCameraChangeMode, Src::command,
              Rec::subCameraChangeMode, QVTSubCameraChangeModeCommand, teacher),
    QVT_ROUTE(kQVTLiveRoomStreamMessageSubCamera, cmdword::subCameraGeometry, Src::command, Rec::subCameraGeometry,
              QVTSubCameraGeometryCommand, teacher),
};

#undef QVT_ROUTE
#undef QVT_ROUTE_NO_RECORD

// Built once from the tables; the table strings are literals, so views into them stay valid.
struct Index {
    struct PerApi {
        const QVTStreamApi* api = nullptr;
        std::unordered_map<std::string_view, const QVTStreamRoute*> routes;
    };
    std::unordered_map<std::string_view, PerApi> byApi;

    Index() {
        for (const auto& a : kApis) byApi[a.api].api = &a;
        for (const auto& r : kRoutes) byApi[r.api].routes.emplace(r.cmd, &r);
    }
};

const Index& index() {
    static const Index i;
    return i;
}

}  // namespace

std::span<const QVTStreamApi> QVTStreamApis() { return kApis; }
std::span<const QVTStreamRoute> QVTStreamRoutes() { return kRoutes; }

const QVTStreamApi* QVTFindStreamApi(std::string_view api) {
    const auto& byApi = index().byApi;
    const auto it = byApi.find(api);
    return it == byApi.end() ? nullptr : it->second.api;
}

const QVTStreamRoute* QVTFindStreamRoute(std::string_view api, std::string_view cmd) {
    const auto& byApi = index().byApi;
    const auto it = byApi.find(api);
    if (it == byApi.end()) return nullptr;
    const auto r = it->second.routes.find(cmd);
    return r == it->second.routes.end() ? nullptr : r->second;
}

const QVTStreamRoute* QVTFindStreamRoute(const QVTLRStreamEnvelope& envelope) {
    const QVTStreamApi* api = QVTFindStreamApi(envelope.api);
    if (!api) return nullptr;
    switch (api->cmdAt) {
        case QVTStreamCmdAt::none: return QVTFindStreamRoute(envelope.api);
        case QVTStreamCmdAt::command: return QVTFindStreamRoute(envelope.api, envelope.cmd);
        case QVTStreamCmdAt::states: return QVTFindStreamRoute(envelope.api, envelope.statesCmd);
    }
    return nullptr;
}

RecordResult<UntypedValue> QVTReadStreamRecord(const QVTStreamRoute& route, const boost::json::object& message) {
    const std::string name(route.api);
    if (!route.read)
        return RecordResult<UntypedValue>::failure(name + ": no single record for cmd \"" + std::string(route.cmd) + "\"");
    const char* key = nullptr;
    switch (route.source) {
        case QVTStreamSource::message: return route.read(message);
        case QVTStreamSource::command: key = "command"; break;
        case QVTStreamSource::states: key = "states"; break;
    }
    const auto* member = message.if_contains(key);
    if (!member) return RecordResult<UntypedValue>::failure(name + ": no \"" + key + "\"");
    const auto* object = member->if_object();
    if (!object) return RecordResult<UntypedValue>::failure(name + ": \"" + key + "\" is not an object");
    return route.read(*object);
}

bool QVTIsTeacherSideMessage(std::string_view api, std::string_view cmd) {
    if (const auto* route = QVTFindStreamRoute(api, cmd)) return route->sender == QVTStreamSender::teacherSide;
    const auto* entry = QVTFindStreamApi(api);
    return entry && entry->sender == QVTStreamSender::teacherSide;
}

}  // namespace qvt
