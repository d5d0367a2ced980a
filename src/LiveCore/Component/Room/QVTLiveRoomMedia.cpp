// The room's media: the whiteboard connection, the stream module and the signalling that changes
// them.

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHttpDNS.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManagerDelegateProxy.h"
#include "LiveCore/Model/StreamMessage.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"

namespace qvt {

namespace {

constexpr std::uint64_t kServiceZego = 1;
constexpr std::uint64_t kServiceTRTC = 2;
constexpr std::uint64_t kServiceZundra = 3;

}  // namespace

std::uint64_t QVTLiveRoom::serviceType() const {
    if (!classConfig_) return 0;
    const bool large = info_.roomType() == QVTCoreRoomTypeLargeClass;
    return QVTLiveCoreUtils::serviceTypeFromStringType(large ? classConfig_->lianMaiStreamServiceNew
                                                             : classConfig_->streamService);
}

bool QVTLiveRoom::isLargeTRTC() const {
    return info_.roomType() == QVTCoreRoomTypeLargeClass && classConfig_ &&
           classConfig_->lianMaiStreamServiceNew == "trtc";
}

std::string QVTLiveRoom::publishStreamId() const {
    return QVTRecordingVM::publishStreamIdFor(info_, config_.get(), user_.uid());
}

std::shared_ptr<QVTLiveStreamConfig> QVTLiveRoom::liveStreamConfigFromClassConfig() const {
    if (!classConfig_) return nullptr;
    const QVTClassCloudConfig& c = *classConfig_;
    const bool large = info_.roomType() == QVTCoreRoomTypeLargeClass;
    QVTLiveStreamConfig base;
    base.fps = c.seatFps;
    base.appId = large ? c.lianMaiStreamSdkAppId : c.streamSdkAppId;
    base.captureResolution = base.encodeResolution =
        QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(c.seatResolution);
    base.gatherCaptureFps = c.gatherCaptureFps;
    base.gatherCaptureBitrate = c.gatherCaptureBitrate;
    base.gatherResolution = QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(c.gatherEncodedResolution);
    base.enableSoftAEC = true;
    base.rtmpRecordUrl = c.rtmpRecordUrl;
    base.enablePreviewMirror = c.isVideoMirrorMode();
    base.bitRate = c.seatCaptureBitrate;
    base.streamCount = info_.streamCount();
    base.musicmodel = c.musicmode;

    switch (serviceType()) {
        case kServiceZundra: {
            auto config = QVTZundraLiveStreamConfig::configWithLiveStreamConfig(base);
            config->roomId = info_.roomUUID();
            config->userId = user_.uid();
            config->bitRate = c.seatCaptureBitrate / 1000;
            config->businessAppId = info_.lightWeight() ? info_.appID() : std::string();
            config->streamId = publishStreamId();
            return config;
        }
        case kServiceTRTC: {
            auto config = QVTTRTCLiveStreamConfig::configWithLiveStreamConfig(base);
            config->bitRate = c.seatCaptureBitrate / 1000;
            config->appSignKey = c.streamSdkSignKey;
            if (large) {
                config->appId = c.trtcSdkAppId;
                config->appSignKey = c.trtcUserSig;
            }
            const auto logPath = QVTLiveCoreUtils::getTRTCLogpath();
            config->logPath = logPath ? logPath->string() : std::string();
            config->enableCaptureMirror = base.enablePreviewMirror;
            return config;
        }
        case kServiceZego: {
            auto config = QVTZegoLiveStreamConfig::configWithLiveStreamConfig(base);
            config->appSignKey = large ? c.lianMaiStreamSdkSignKey : c.streamSdkSignKey;
            config->businessType = c.streamSdkBusinessType;
            config->hardwareDecoder = true;
            config->hardwareEncoder = false;
            config->enableCaptureMirror = c.isVideoMirrorMode();
            return config;
        }
        default:
            QVT_LOG_ERROR(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom initLiveStreamChannel streamType error:{}",
                          c.streamService);
            return nullptr;
    }
}

void QVTLiveRoom::handleDoodleModule() {
    if (!doodleVM_) return;
    std::optional<std::string> url;
    if (!playback_ && classConfig_) {
        url = classConfig_->isNewScribble() ? classConfig_->doodleNewServerUrl
                                            : QVTHttpDNS::getIpUrlWithOriginUrl(classConfig_->scribbleServerUrl);
        if (qvt_isBlankString(*url)) url.reset();
    }
    doodleVM_->createDoodleWithServerUrl(url, classConfig_ ? classConfig_->doodleServerPort : std::string());
    doodleSyncManager_ = QVTDoodleSyncManager::initWithDoodleVM(doodleVM_, documentVM_);
    if (documentVM_) documentVM_->setDoodleSyncManager(doodleSyncManager_);
    report(QVTDataReportDoodleJoinKeyEvent::initWithMode(1));
}

void QVTLiveRoom::createLiveStreamModule() {
    using D = QVTLiveStreamManagerDelegate;
    liveStreamManager_ = QVTLiveStreamManager::initWithLiveStreamType(serviceType(), liveStreamConfigFromClassConfig(),
                                                                      classConfig_, recordingVM_, playingVM_, roomVM_,
                                                                      documentVM_, reportInfoVM_);
    liveStreamManagerDelegate_ = std::make_shared<QVTLiveStreamManagerDelegateProxy>();
    liveStreamManager_->setDelegate(liveStreamManagerDelegate_);
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    observers_.add(liveStreamManagerDelegate_->signalFor<&D::onLeaveChannelSuccess>().subscribeNext(
        [weak](const std::tuple<>&) {
            auto room = weak.lock();
            if (!room) return;
            if (!room->isLargeTRTC()) return room->leaveRoomComplete();
            if (auto d = room->delegate_.lock()) d->roomDidLeaveForTRTCLargeClass();
        }));
    observers_.add(liveStreamManagerDelegate_->signalFor<&D::onJoinChannel>().subscribeNext(
        [weak](const std::tuple<std::optional<QVTError>>&) {
            auto room = weak.lock();
            if (!room) return;
            if (!room->isLargeTRTC()) return room->roomVM_->fetchMirrorImg();
            if (auto d = room->delegate_.lock()) d->roomDidJoinForTRTCLargeClass();
        }));
    observers_.add(liveStreamManagerDelegate_->signalFor<&D::onRecvMediaSideInfoWithData>().subscribeNext(
        [weak](const std::tuple<std::string, std::string>& call) {
            if (auto room = weak.lock()) room->onMediaSideInfo(std::get<0>(call), std::get<1>(call));
        }));
    liveStreamManager_->joinChannel(info_.roomUUID(), user_.uid(), user_.name(),
                                    info_.roomType() != QVTCoreRoomTypeLargeClass);
}

void QVTLiveRoom::onMediaSideInfo(const std::string& data, const std::string& stream) {
    if (qvt_isBlankString(data) || !messageCenter_) return;
    const std::string sender = QVTStreamIdSender(stream);
    // Side information steers the class like signalling does: only the teacher's stream may carry it.
    const std::string teacher = info_.teacher() ? info_.teacher()->uid() : std::string();
    if (sender.empty() || sender != teacher) {
        QVT_LOG_WARN(QVTLiveCoreLogger::sharedLogger(), "QVTLiveRoom media side info dropped: not the teacher's stream");
        return;
    }
    messageCenter_->handleStreamTypeMessage(std::string_view(data), sender);
}

void QVTLiveRoom::joinChannelForLargeClassAndTRTC() {
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "largeclass {}", "joinChannelForLargeClassAndTRTC");
    if (isLargeTRTC() && liveStreamManager_) liveStreamManager_->joinRoomForLargeClass();
}

void QVTLiveRoom::leaveChannelForLargeClassAndTRTC() {
    QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "largeclass {}", "leaveChannelForLargeClassAndTRTC");
    if (isLargeTRTC() && liveStreamManager_) liveStreamManager_->leaveRoomForLargeClass();
}

void QVTLiveRoom::setGatherMode(bool gather) {
    if (liveStreamManager_) liveStreamManager_->changeRecordStreamPlayMode(gather ? 4 : 2);
}

void QVTLiveRoom::changeStreamService() {
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    Observer<Unit> observer;
    observer.completed = [weak] {
        auto room = weak.lock();
        if (!room || !room->liveStreamManager_) return;
        room->liveStreamManager_->changeLiveStreamType(room->serviceType(), room->liveStreamConfigFromClassConfig());
    };
    // A failed request changes nothing.
    observer.error = [](const SignalError&) {};
    refetchDisposable_.dispose();
    refetchDisposable_ = fetchClassInfo().subscribe(std::move(observer));
}

void QVTLiveRoom::handleChangeStreamMessage(const std::optional<QVTLRChangeStreamMessage>& message) {
    if (!message) {
        QVT_LOG_INFO(QVTLiveCoreLogger::sharedLogger(), "QVTRecordingVM handleChangeStreamMessage changeStreamMessage is nil");
        return;
    }
    if (!recordingVM_ || !liveStreamManager_) return;
    const std::string& own = recordingVM_->recordUser()->streamId;
    if (message->streamUrl == (own.empty() ? recordingVM_->publishStreamId() : own))
        liveStreamManager_->changeRecordStreamPlayMode(message->playMode);
}

void QVTLiveRoom::handleLeaveMessage(const QVTLRLeaveMessage& message) {
    if (!info_.teacher() || message.actorId != info_.teacher()->uid()) return;
    if (documentVM_) documentVM_->resetVM();
    if (liveStreamManager_) liveStreamManager_->changeRecordStreamPlayMode(2);
}

}  // namespace qvt
