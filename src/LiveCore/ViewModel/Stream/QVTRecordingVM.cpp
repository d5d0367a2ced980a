#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"

namespace qvt {

namespace {


QVTMessageChannelCallback logResult(std::shared_ptr<QVTLiveCoreLogger> log, std::string what) {
    return [log = std::move(log), what = std::move(what)](std::uint64_t result, const boost::json::array&) {
        QVT_LOG_INFO(log, "QVTRecordingVM {} result {}", what, result);
    };
}

}  // namespace

std::shared_ptr<QVTRecordingVM> QVTRecordingVM::initWithRoomInfo(QVTRoomInfo info,
                                                                 std::shared_ptr<QVTLiveStreamUser> user) {
    return std::make_shared<QVTRecordingVM>(Token{}, std::move(info), std::move(user));
}

QVTRecordingVM::QVTRecordingVM(Token, QVTRoomInfo info, std::shared_ptr<QVTLiveStreamUser> user)
    : roomInfo_(std::move(info)), recordUser_(user ? std::move(user) : QVTLiveStreamUser::initWithUser(QVTUser())) {}

void QVTRecordingVM::setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center) {
    QVT_ASSERT_MAIN_QUEUE();
    messageCenter_ = std::move(center);
}

void QVTRecordingVM::setLiveStream(std::shared_ptr<QVTLiveStream> stream) {
    QVT_ASSERT_MAIN_QUEUE();
    liveStream_ = std::move(stream);
    if (liveStream_) recordUser_->streamId = publishStreamId();
}

std::string QVTRecordingVM::publishStreamId() const {
    QVT_ASSERT_MAIN_QUEUE();
    return publishStreamIdFor(roomInfo_, featureConfig_.get(), recordUser_->user.uid());
}

std::string QVTRecordingVM::publishStreamIdFor(const QVTRoomInfo& info, const QVTFeatureConfig* config,
                                               const std::string& uid) {
    const std::string prefix = info.lightWeight() ? info.appID() : std::string();
    const bool deri51 = config && config->isDeri51();
    const std::string& room = deri51 ? info.roomID() : info.roomUUID();
    if (qvt_isBlankString(prefix)) return prefix + "_" + room + "_" + uid + "_1";
    return prefix + "_" + room + "_" + prefix + "_" + uid + "_1";
}

CGSize QVTRecordingVM::previewResolution() const {
    QVT_ASSERT_MAIN_QUEUE();
    return classConfig_ ? classConfig_->previewResolutionSize() : CGSize{};
}

const std::string& QVTRecordingVM::localStreamId() {
    QVT_ASSERT_MAIN_QUEUE();
    if (recordUser_->streamId.empty()) recordUser_->streamId = publishStreamId();
    return recordUser_->streamId;
}

void QVTRecordingVM::setRecordPreviewMirror(bool previewMirror, bool captureMirror) {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(logger(), "QVTRecordingVM setRecordPreviewMirror preview {} capture {}", previewMirror,
                 captureMirror);
    if (!liveStream_) return;
    liveStream_->setLocalPreviewMirror(previewMirror);
    liveStream_->setEncoderMirror(captureMirror);
}

std::uint64_t QVTRecordingVM::streamService() const { return liveStream_ ? liveStream_->liveStreamType() : 0; }

std::string QVTRecordingVM::groupTargets() const {
    QVT_ASSERT_MAIN_QUEUE();
    std::string out;
    for (const auto& uid : roomInfo_.groupUsersUid()) {
        if (qvt_isBlankString(uid)) continue;
        if (!out.empty()) out += ',';
        out += uid;
    }
    return out;
}

QVTLRAddStreamMessage QVTRecordingVM::addStreamMessage(const std::string& errorCode) const {
    QVT_ASSERT_MAIN_QUEUE();
    QVTLRAddStreamMessage m;
    m.appId = roomInfo_.appID();
    m.roomId = roomInfo_.roomUUID();
    m.actorId = recordUser_->user.uid();
    m.actorType = recordUser_->user.role();
    m.actorName = recordUser_->user.name();
    m.streamUrl = recordUser_->streamId;
    m.playMode = recordUser_->playMode;
    m.streamService = streamService();
    m.errorCode = errorCode;
    return m;
}

void QVTRecordingVM::sendAddStreamMessageTypeNotGroup() { sendAddStreamMessageWithType(QVTAddStreamTargetRoom, ""); }

void QVTRecordingVM::sendAddStreamMessageWithType(std::uint64_t type, const std::string& errorCode) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!messageCenter_) {
        QVT_LOG_WARN(logger(), "QVTRecordingVM sendAddStreamMessage: no message center");
        return;
    }
    localStreamId();
    QVTLRAddStreamMessage m = addStreamMessage(errorCode);
    if (type & QVTAddStreamTargetGroup) {
        // An empty receiver list would not name the group; the group message then has no one to go to.
        if (const std::string to = groupTargets(); !to.empty()) {
            m.api = kQVTLiveRoomStreamMessageGroupAddStream;
            messageCenter_->sendAddStreamMessage(m, to, logResult(logger(), "sendAddStreamMessage group"));
        }
    }
    if (type & QVTAddStreamTargetRoom) {
        m.api = kQVTLiveRoomStreamMessageAddStream;
        messageCenter_->broadcastAddStreamMessage(m, logResult(logger(), "broadcastAddStreamMessage"));
    }
}

void QVTRecordingVM::sendAddStreamMessageWithType(std::uint64_t type, const std::string& errorCode,
                                                  const std::string& toUser) {
    (void)type;
    if (!messageCenter_ || qvt_isBlankString(toUser)) return;
    localStreamId();
    QVTLRAddStreamMessage m = addStreamMessage(errorCode);
    messageCenter_->sendAddStreamMessage(m, toUser, logResult(logger(), "sendAddStreamMessage to user"));
}

void QVTRecordingVM::sendRemoveStreamMessage() {
    QVT_ASSERT_MAIN_QUEUE();
    if (!messageCenter_) return;
    QVTLRRemoveStreamMessage m;
    m.streamUrl = localStreamId();
    m.streamService = streamService();
    m.api = kQVTLiveRoomStreamMessageRemoveStream;
    messageCenter_->broadcastRemoveStreamMessage(m, logResult(logger(), "broadcastRemoveStreamMessage"));
    if (const std::string to = groupTargets(); !to.empty()) {
        m.api = kQVTLiveRoomStreamMessageGroupRemoveStream;
        messageCenter_->sendRemoveStreamMessage(m, to, logResult(logger(), "sendRemoveStreamMessage group"));
    }
}

QVTLRUpdateStreamStatusMessage QVTRecordingVM::updateStreamStatusMessage(std::uint64_t device,
                                                                         std::uint64_t status) const {
    QVTLRUpdateStreamStatusMessage m;
    m.roomId = roomInfo_.roomUUID();
    m.streamType = device;
    m.status = status;
    m.streamUrl = recordUser_->streamId;
    m.appId = roomInfo_.appID();
    m.actorId = recordUser_->user.uid();
    return m;
}

void QVTRecordingVM::sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!messageCenter_) return;
    localStreamId();
    QVTLRUpdateStreamStatusMessage m = updateStreamStatusMessage(device, status);
    m.api = kQVTLiveRoomStreamMessageUpdate;
    messageCenter_->broadcastUpdateStreamStatusMessage(m, logResult(logger(), "broadcastUpdateStreamStatusMessage"));
    if (const std::string to = groupTargets(); !to.empty()) {
        m.api = kQVTLiveRoomStreamMessageGroupUpdate;
        messageCenter_->sendUpdateStreamStatusMessage(m, to, logResult(logger(), "sendUpdateStreamStatusMessage group"));
    }
}

void QVTRecordingVM::sendUpdateStreamDeviceStatusMessageWith(std::uint64_t device, std::uint64_t status,
                                                             const std::string& toUser) {
    if (!messageCenter_ || qvt_isBlankString(toUser)) return;
    localStreamId();
    QVTLRUpdateStreamStatusMessage m = updateStreamStatusMessage(device, status);
    m.api = kQVTLiveRoomStreamMessageUpdate;
    messageCenter_->sendUpdateStreamStatusMessage(m, toUser, logResult(logger(), "sendUpdateStreamStatusMessage to user"));
}

void QVTRecordingVM::sendUpdateStreamAudioAndVidoeWithUserId(const std::string& userId) {
    QVT_ASSERT_MAIN_QUEUE();
    if (qvt_isBlankString(userId)) return;
    sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceMicrophone, recordUser_->audioDeviceStatus, userId);
    sendUpdateStreamDeviceStatusMessageWith(QVTLiveStreamDeviceCamera, recordUser_->videoDeviceStatus, userId);
}

}  // namespace qvt
