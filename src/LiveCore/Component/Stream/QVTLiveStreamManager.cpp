#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "Platform/Runtime/MainQueueCheck.h"

#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Model/StreamMessage.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {


constexpr std::string_view kManagerErrorTexts[] = {"no media back-end for the stream service"};
constexpr QVTErrorCategory kManagerErrors{QVTErrorDomain::LiveStreamManager, kManagerErrorTexts};

}  // namespace

std::shared_ptr<QVTLiveStreamManager> QVTLiveStreamManager::initWithLiveStreamType(
    std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> streamConfig,
    std::shared_ptr<QVTClassCloudConfig> classConfig, const std::shared_ptr<QVTRecordingVM>& recordingVM,
    const std::shared_ptr<QVTPlayingVM>& playingVM, const std::shared_ptr<QVTRoomVM>& roomVM,
    const std::shared_ptr<QVTDocumentVM>& documentVM, std::shared_ptr<QVTDataReportInfoVM> reportInfoVM) {
    return std::make_shared<QVTLiveStreamManager>(Token{}, type, std::move(streamConfig), std::move(classConfig),
                                                  recordingVM, playingVM, roomVM, documentVM,
                                                  std::move(reportInfoVM));
}

QVTLiveStreamManager::QVTLiveStreamManager(Token, std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> streamConfig,
                                           std::shared_ptr<QVTClassCloudConfig> classConfig,
                                           const std::shared_ptr<QVTRecordingVM>& recordingVM,
                                           const std::shared_ptr<QVTPlayingVM>& playingVM,
                                           const std::shared_ptr<QVTRoomVM>& roomVM,
                                           const std::shared_ptr<QVTDocumentVM>& documentVM,
                                           std::shared_ptr<QVTDataReportInfoVM> reportInfoVM)
    : targetType_(type),
      streamConfig_(std::move(streamConfig)),
      classConfig_(std::move(classConfig)),
      recordingVM_(recordingVM),
      playingVM_(playingVM),
      roomVM_(roomVM),
      documentVM_(documentVM),
      reportInfoVM_(std::move(reportInfoVM)),
      playMode_(recordingVM ? recordingVM->recordUser()->playMode : QVTLiveStreamPlayModeSeat) {}

QVTLiveStreamManager::~QVTLiveStreamManager() {
    rejoin_.cancel();
    if (stream_) stream_->setDelegate({});
}

void QVTLiveStreamManager::setStatus(std::uint64_t status) {
    QVT_ASSERT_MAIN_QUEUE();
    if (auto roomVM = roomVM_.lock()) roomVM->setLiveStreamStatus(status);
}

bool QVTLiveStreamManager::isLargeTRTC() const { return !enterRoom_ && targetType_ == QVTStreamServiceTypeTRTC; }

std::string QVTLiveStreamManager::teacherId() const {
    QVT_ASSERT_MAIN_QUEUE();
    if (auto recording = recordingVM_.lock()) {
        if (recording->roomInfo().teacher()) return recording->roomInfo().teacher()->uid();
    } else if (auto playing = playingVM_.lock()) {
        if (playing->info().teacher()) return playing->info().teacher()->uid();
    }
    return {};
}

void QVTLiveStreamManager::joinChannel(const std::string& channelId, const std::string& userId,
                                       const std::string& userName, bool enterRoom) {
    if (wantChannel_) {
        QVT_LOG_INFO(logger(), "QVTLiveStreamManager joinChannel: already in the channel");
        return;
    }
    if (qvt_isBlankString(channelId) || qvt_isBlankString(userId)) {
        QVT_LOG_ERROR(logger(), "QVTLiveStreamManager joinChannel: blank channel or user id");
        return;
    }
    channelId_ = channelId;
    userId_ = userId;
    userName_ = userName;
    enterRoom_ = enterRoom;
    wantChannel_ = true;
    failedJoins_ = 0;
    if (reportInfoVM_) {
        reportInfoVM_->reportKeyEvent(QVTDataReportAVJoinKeyEvent::initWithMode(1, targetType_));
        // Stall samples of the remote streams are collected while the student is in the media channel.
        reportInfoVM_->startCatonCollectAndReportWithUid(userId_);
    }
    setUpAndJoin();
}

void QVTLiveStreamManager::setUpAndJoin() {
    QVT_ASSERT_MAIN_QUEUE();
    stream_ = QVTLiveStream::liveStreamWithType(targetType_, streamConfig_);
    if (!stream_) {
        QVT_LOG_ERROR(logger(), "QVTLiveStreamManager no back-end for stream type {}", targetType_);
        dispatchMain([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || !self->wantChannel_ || self->stream_) return;
            if (auto d = self->delegate_.lock()) d->onJoinChannel(kManagerErrors.errorWithCode(1));
        });
        return;
    }
    QVT_LOG_INFO(logger(), "QVTLiveStreamManager set up back-end {}", targetType_);
    stream_->setDelegate(weak_from_this());
    setStatus(QVTLiveStreamStatusSetUp);
    setStatus(QVTLiveStreamStatusJoining);
    stream_->joinChannel(channelId_, userId_, userName_, enterRoom_);
}

void QVTLiveStreamManager::enter() {
    QVT_ASSERT_MAIN_QUEUE();
    if (enterRoom_) stream_->joinChannel(channelId_, userId_, userName_, true);
    else stream_->joinRoomForLargeClass();
}

void QVTLiveStreamManager::scheduleRejoin() {
    QVT_ASSERT_MAIN_QUEUE();
    rejoin_.cancel();
    const TimeInterval delay =
        std::min(kRejoinMaxDelay, kRejoinFirstDelay * std::pow(2.0, std::max(0, failedJoins_ - 1)));
    QVT_LOG_WARN(logger(), "QVTLiveStreamManager joins again in {} s", delay);
    rejoin_ = dispatchAfter(delay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->wantChannel_ || self->leavingForSwitch_ || !self->stream_) return;
        self->setStatus(QVTLiveStreamStatusRejoining);
        self->enter();
    });
}

void QVTLiveStreamManager::liveStreamDidJoinChannel(QVTLiveStream& stream, const std::optional<QVTError>& error) {
    QVT_ASSERT_MAIN_QUEUE();
    if (&stream != stream_.get() || leavingForSwitch_) return;
    if (error) {
        ++failedJoins_;
        QVT_LOG_ERROR(logger(), "QVTLiveStreamManager join failed: {} {}", error->domain(), error->code());
        if (wantChannel_) scheduleRejoin();
        if (auto d = delegate_.lock()) d->onJoinChannel(error);
        return;
    }
    if (stream.liveStreamType() != targetType_) {
        setStatus(QVTLiveStreamStatusSwitching);
        leaveForSwitch();
        return;
    }
    failedJoins_ = 0;
    if (auto recording = recordingVM_.lock()) recording->setLiveStream(stream_);
    if (auto playing = playingVM_.lock()) playing->setLiveStream(stream_);
    setStatus(QVTLiveStreamStatusJoined);
    if (auto d = delegate_.lock()) d->onJoinChannel(std::nullopt);
}

void QVTLiveStreamManager::leaveChannel() {
    QVT_ASSERT_MAIN_QUEUE();
    if (reportInfoVM_) {
        reportInfoVM_->reportKeyEvent(QVTDataReportAVLeaveKeyEvent::initWithSdkType(targetType_));
        reportInfoVM_->endCatonCollectAndReport();
    }
    setStatus(QVTLiveStreamStatusLeaving);
    rejoin_.cancel();
    wantChannel_ = false;
    leavingForSwitch_ = false;
    if (!stream_) {
        dispatchMain([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate_.lock()) d->onLeaveChannelSuccess();
        });
        return;
    }
    if (stream_->isServerRecording()) stream_->stopServerRecording();
    stream_->stopPublish();
    stream_->leaveChannel();
}

void QVTLiveStreamManager::leaveForSwitch() {
    QVT_ASSERT_MAIN_QUEUE();
    setStatus(QVTLiveStreamStatusLeaving);
    rejoin_.cancel();
    leavingForSwitch_ = true;
    if (stream_->isServerRecording()) stream_->stopServerRecording();
    stream_->stopPublish();
    stream_->leaveChannel();
}

void QVTLiveStreamManager::dropStream() {
    QVT_ASSERT_MAIN_QUEUE();
    if (auto recording = recordingVM_.lock()) recording->setLiveStream(nullptr);
    if (auto playing = playingVM_.lock()) playing->setLiveStream(nullptr);
    if (!stream_) return;
    stream_->setDelegate({});
    // The back-end may still be inside its own call to us: release it on the next turn.
    dispatchMain([old = std::move(stream_)] {});
    stream_.reset();
}

void QVTLiveStreamManager::liveStreamDidLeaveChannel(QVTLiveStream& stream) {
    QVT_ASSERT_MAIN_QUEUE();
    if (&stream != stream_.get()) return;
    auto keepAlive = shared_from_this();
    if (leavingForSwitch_) {
        leavingForSwitch_ = false;
        dropStream();
        if (wantChannel_) setUpAndJoin();
        return;
    }
    if (!wantChannel_) {
        dropStream();
        if (auto d = delegate_.lock()) d->onLeaveChannelSuccess();
        return;
    }
    if (isLargeTRTC()) {
        // The RTC room of the large class was left; the engine stays prepared.
        if (auto d = delegate_.lock()) d->onLeaveChannelSuccess();
        return;
    }
    // The channel was lost while the class still wants it.
    ++failedJoins_;
    scheduleRejoin();
}

void QVTLiveStreamManager::changeLiveStreamType(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) {
    QVT_ASSERT_MAIN_QUEUE();
    if (type == targetType_) return;
    const std::uint64_t from = targetType_;
    QVT_LOG_INFO(logger(), "QVTLiveStreamManager changeLiveStreamType {} -> {}", from, type);
    if (reportInfoVM_) reportInfoVM_->reportKeyEvent(QVTDataReportChangeLine::initWithFromLine(std::to_string(from), std::to_string(type)));
    targetType_ = type;
    streamConfig_ = std::move(config);
    setStatus(QVTLiveStreamStatusSwitching);
    auto keepAlive = shared_from_this();
    if (auto d = delegate_.lock()) d->onChangeLiveStreamTypeFrom(from, type);
    if (!wantChannel_) return;
    failedJoins_ = 0;
    if (stream_) leaveForSwitch();
    else setUpAndJoin();
}

void QVTLiveStreamManager::joinRoomForLargeClass() {
    QVT_ASSERT_MAIN_QUEUE();
    if (stream_) stream_->joinRoomForLargeClass();
}

void QVTLiveStreamManager::leaveRoomForLargeClass() {
    QVT_ASSERT_MAIN_QUEUE();
    if (stream_) stream_->leaveRoomForLargeClass();
}

void QVTLiveStreamManager::changeRecordStreamPlayMode(std::uint64_t playMode) {
    QVT_ASSERT_MAIN_QUEUE();
    if (playMode == playMode_) return;
    if (!classConfig_ || !streamConfig_) {
        QVT_LOG_ERROR(logger(), "QVTLiveStreamManager changeRecordStreamPlayMode {}: no configuration", playMode);
        return;
    }
    const QVTClassCloudConfig& c = *classConfig_;
    CGSize size;
    std::uint64_t fps = 0;
    std::uint64_t bitrate = 0;
    switch (playMode) {
        case QVTLiveStreamPlayModeHighQuality:
            size = c.highQualityResolutionSize();
            fps = c.highQualityCaptureFps;
            bitrate = c.highQualityCaptureBitrate;
            break;
        case QVTLiveStreamPlayModePreview:
            size = c.previewResolutionSize();
            fps = c.previewCaptureFps;
            bitrate = c.previewCaptureBitrate;
            break;
        case QVTLiveStreamPlayModeGather:
            size = c.gatherEncodedResolutionSize();
            fps = c.gatherCaptureFps;
            bitrate = c.gatherCaptureBitrate;
            break;
        default:
            size = c.seatResolutionSize();
            fps = c.seatFps;
            bitrate = c.seatCaptureBitrate;
            break;
    }
    // TRTC and Zundra take kilobits.
    if (targetType_ == QVTStreamServiceTypeTRTC || targetType_ == QVTStreamServiceTypeZundra) bitrate /= 1000;
    streamConfig_->captureResolution = size;
    streamConfig_->encodeResolution = size;
    streamConfig_->fps = fps;
    streamConfig_->bitRate = bitrate;
    playMode_ = playMode;
    if (auto recording = recordingVM_.lock()) recording->recordUser()->playMode = playMode;
    QVT_LOG_INFO(logger(), "QVTLiveStreamManager play mode {}: {}", playMode, streamConfig_->description());
    if (stream_) stream_->switchPublishConfig(streamConfig_);
}

void QVTLiveStreamManager::liveStreamDidReceiveMediaSideInfo(QVTLiveStream& stream, const std::string& data,
                                                            const std::string& streamId) {
    if (&stream != stream_.get()) return;
    const std::string teacher = teacherId();
    if (qvt_isBlankString(teacher) || QVTStreamIdSender(streamId) != teacher) {
        QVT_LOG_WARN(logger(), "QVTLiveStreamManager side information dropped: stream {} is not the teacher's",
                     streamId);
        return;
    }
    if (auto d = delegate_.lock()) d->onRecvMediaSideInfoWithData(data, streamId);
}

}  // namespace qvt
