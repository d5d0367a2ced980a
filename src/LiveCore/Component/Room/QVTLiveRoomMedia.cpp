// The room's media: the whiteboard connection, the stream module and the signalling that changes
// them.

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHttpDNS.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Room/QVTLiveRoomParts.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManagerDelegateProxy.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "Platform/Runtime/MainQueueCheck.h"

namespace qvt {

namespace {

// The switch in liveStreamConfigFromClassConfig compares these numbers with the result of
// QVTLiveRoomAssembly::serviceType, so they must stay equal to the values returned there. A number
// without a case falls to the default branch and gives no configuration.
constexpr std::uint64_t kServiceZego = 1;
constexpr std::uint64_t kServiceTRTC = 2;
constexpr std::uint64_t kServiceZundra = 3;

}  // namespace

// False until the class configuration has arrived, because classConfig_ is tested before it is
// read. The join and leave calls for large classes below both depend on this test, so before that
// point they only write their log line.
bool QVTLiveRoom::isLargeTRTC() const {
    QVT_ASSERT_MAIN_QUEUE();
    return info_.roomType() == QVTCoreRoomTypeLargeClass && classConfig_ &&
           classConfig_->lianMaiStreamServiceNew == "trtc";
}

// The id is derived from the room information, the configuration and the user on each call, not
// stored. The Zundra configuration below carries the same id as its streamId.
std::string QVTLiveRoom::publishStreamId() const {
    QVT_ASSERT_MAIN_QUEUE();
    return QVTRecordingVM::publishStreamIdFor(info_, config_.get(), user_.uid(), kServiceZundra);
}

// Fills a common base from the class configuration, then turns it into the configuration type of
// the current stream service and overrides what that service takes differently. Returns null when
// there is no class configuration or the service is not one of the three above.
// changeStreamService passes the result straight on, so a null reaches changeLiveStreamType too.
std::shared_ptr<QVTLiveStreamConfig> QVTLiveRoom::liveStreamConfigFromClassConfig() const {
    QVT_ASSERT_MAIN_QUEUE();
    if (!classConfig_) return nullptr;
    const QVTClassCloudConfig& c = *classConfig_;
    const bool large = info_.roomType() == QVTCoreRoomTypeLargeClass;
    QVTLiveStreamConfig base;
    base.fps = c.seatFps;
    // Large classes have their own app id. The signing key chosen in the service branches has to
    // belong to the same id, so a change here needs a matching change there.
    base.appId = large ? c.lianMaiStreamSdkAppId : c.streamSdkAppId;
    base.captureResolution = base.encodeResolution =
        QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(c.seatResolution);
    base.gatherCaptureFps = c.gatherCaptureFps;
    base.gatherCaptureBitrate = c.gatherCaptureBitrate;
    base.gatherResolution = QVTLiveCoreUtils::sizeVideoResolutionWithStringVideoResolution(c.gatherEncodedResolution);
    base.enableSoftAEC = true;
    base.rtmpRecordUrl = c.rtmpRecordUrl;
    base.enablePreviewMirror = c.isVideoMirrorMode();
    // Each service starts from this undivided value. Zundra and TRTC replace it with a thousandth,
    // so 300000 becomes 300 for them, while Zego keeps 300000.
    base.bitRate = c.seatCaptureBitrate;
    base.streamCount = info_.streamCount();
    base.musicmodel = c.musicmode;

    switch (QVTLiveRoomAssembly::serviceType(*this)) {
        case kServiceZundra: {
            auto config = QVTZundraLiveStreamConfig::configWithLiveStreamConfig(base);
            config->roomId = info_.roomUUID();
            config->userId = user_.uid();
            config->bitRate = c.seatCaptureBitrate / 1000;
            // Only a lightweight room passes its app id; other rooms leave the field empty.
            config->businessAppId = info_.lightWeight() ? info_.appID() : std::string();
            config->streamId = publishStreamId();
            // The in-house engine's joins carry the class's media token (the media service checks it).
            config->joinToken = c.streamSdkSignKey;
            return config;
        }
        case kServiceTRTC: {
            auto config = QVTTRTCLiveStreamConfig::configWithLiveStreamConfig(base);
            config->bitRate = c.seatCaptureBitrate / 1000;
            config->appSignKey = c.streamSdkSignKey;
            // In a large class both halves of the credentials are replaced together: the app id
            // set in the base and the key set just above give way to trtcSdkAppId and trtcUserSig.
            if (large) {
                config->appId = c.trtcSdkAppId;
                config->appSignKey = c.trtcUserSig;
            }
            const auto logPath = QVTLiveCoreUtils::getTRTCLogpath(services_.cachesFolder);
            // Without a log folder the path is an empty string, so the missing value is never
            // dereferenced.
            config->logPath = logPath ? logPath->string() : std::string();
            config->enableCaptureMirror = base.enablePreviewMirror;
            return config;
        }
        case kServiceZego: {
            auto config = QVTZegoLiveStreamConfig::configWithLiveStreamConfig(base);
            // Follows the same large-class choice as the app id in the base, so that id and key
            // come from one pair.
            config->appSignKey = large ? c.lianMaiStreamSdkSignKey : c.streamSdkSignKey;
            config->businessType = c.streamSdkBusinessType;
            config->hardwareDecoder = true;
            config->hardwareEncoder = false;
            config->enableCaptureMirror = c.isVideoMirrorMode();
            return config;
        }
        default:
            QVT_LOG_ERROR(services_.logger, "QVTLiveRoom initLiveStreamChannel streamType error:{}",
                          c.streamService);
            return nullptr;
    }
}

// Does nothing but log unless the class is a large TRTC one and the stream manager exists.
// leaveChannelForLargeClassAndTRTC has the same guard, so the two calls stay a pair.
void QVTLiveRoom::joinChannelForLargeClassAndTRTC() {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(services_.logger, "largeclass {}", "joinChannelForLargeClassAndTRTC");
    if (isLargeTRTC() && liveStreamManager_) liveStreamManager_->joinRoomForLargeClass();
}

void QVTLiveRoom::leaveChannelForLargeClassAndTRTC() {
    QVT_ASSERT_MAIN_QUEUE();
    QVT_LOG_INFO(services_.logger, "largeclass {}", "leaveChannelForLargeClassAndTRTC");
    if (isLargeTRTC() && liveStreamManager_) liveStreamManager_->leaveRoomForLargeClass();
}

// Gathering selects play mode 4 and its end selects mode 2. Mode 2 is also what handleLeaveMessage
// returns to when the teacher leaves.
void QVTLiveRoom::setGatherMode(bool gather) { changeRecordStreamPlayMode(gather ? 4 : 2); }

void QVTLiveRoom::changeRecordStreamPlayMode(std::uint64_t mode) {
    QVT_ASSERT_MAIN_QUEUE();
    if (liveStreamManager_) liveStreamManager_->changeRecordStreamPlayMode(mode);
}

// Fetches the class information again and switches only once that request has completed, so
// service type and configuration are both read at that moment and agree with each other. The room
// is held weakly, so a pending request does not keep it alive.
void QVTLiveRoom::changeStreamService() {
    QVT_ASSERT_MAIN_QUEUE();
    std::weak_ptr<QVTLiveRoom> weak = shared_from_this();
    Observer<Unit> observer;
    observer.completed = [weak] {
        auto room = weak.lock();
        if (!room || !room->liveStreamManager_) return;
        room->liveStreamManager_->changeLiveStreamType(QVTLiveRoomAssembly::serviceType(*room),
                                                      room->liveStreamConfigFromClassConfig());
    };
    // A failed request changes nothing.
    observer.error = [](const SignalError&) {};
    // A second call drops the subscription of the first, so two quick calls lead to one switch,
    // made by the later request. Ending a join attempt disposes it as well.
    refetchDisposable_.dispose();
    refetchDisposable_ = fetchClassInfo().subscribe(std::move(observer));
}

void QVTLiveRoom::handleChangeStreamMessage(const std::optional<QVTLRChangeStreamMessage>& message) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!message) {
        QVT_LOG_INFO(services_.logger, "QVTRecordingVM handleChangeStreamMessage changeStreamMessage is nil");
        return;
    }
    if (!recordingVM_ || !liveStreamManager_) return;
    const std::string& own = recordingVM_->recordUser()->streamId;
    // The message acts only when it names this user's own recording stream. The empty check
    // matters because an unset id would otherwise equal an empty streamUrl and change the mode by
    // accident.
    if (!own.empty() && message->streamUrl == own)
        liveStreamManager_->changeRecordStreamPlayMode(message->playMode);
}

void QVTLiveRoom::handleLeaveMessage(const QVTLRLeaveMessage& message) {
    QVT_ASSERT_MAIN_QUEUE();
    // Only the teacher's departure resets the documents and the play mode. A leave message from
    // another user, or one that comes while no teacher is known, is ignored.
    if (!info_.teacher() || message.actorId != info_.teacher()->uid()) return;
    if (documentVM_) documentVM_->resetVM();
    if (liveStreamManager_) liveStreamManager_->changeRecordStreamPlayMode(2);
}

}  // namespace qvt
