#pragma once

// Chooses the media back-end of the class's stream service, joins its stream channel (again, with
// back-off, after a failed join or a lost channel), switches engines, changes the published stream's
// play mode, and tells the room and the view models how the media stands. Main thread only.

#include "LiveCore/QVTLiveServices.h"
#include "Base/Core/QVTError.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Core/QVTLiveStreamConfig.h"
#include "Platform/Runtime/Dispatch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTDataReportInfoVM;
class QVTDocumentVM;
class QVTPlayingVM;
class QVTRecordingVM;
class QVTRoomVM;

// The media status written to the room view model's liveStreamStatus.
enum QVTLiveStreamStatus : std::uint64_t {
    QVTLiveStreamStatusNone = 0,
    QVTLiveStreamStatusSetUp = 1,
    QVTLiveStreamStatusJoining = 2,
    QVTLiveStreamStatusRejoining = 3,
    QVTLiveStreamStatusSwitching = 4,
    QVTLiveStreamStatusLeaving = 5,
    QVTLiveStreamStatusJoined = 6,
};

class QVTLiveStreamManagerDelegate {
public:
    virtual ~QVTLiveStreamManagerDelegate() = default;
    virtual void onLeaveChannelSuccess() {}
    // The stream channel was joined (no error) or a join failed (it is tried again).
    virtual void onJoinChannel(const std::optional<QVTError>& error) { (void)error; }
    virtual void onChangeLiveStreamTypeFrom(std::uint64_t from, std::uint64_t to) { (void)from, (void)to; }
    // Side information carried in the teacher's stream.
    virtual void onRecvMediaSideInfoWithData(const std::string& data, const std::string& stream) {
        (void)data, (void)stream;
    }
};

class QVTLiveStreamManager : public QVTLiveStreamDelegate, public std::enable_shared_from_this<QVTLiveStreamManager> {
    struct Token {};

public:
    // The logger the room hands down; the process's shared one until then.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }

    // Rejoin delays: 1 s after the first failure, doubling, at most 30 s.
    static constexpr TimeInterval kRejoinFirstDelay = 1;
    static constexpr TimeInterval kRejoinMaxDelay = 30;

    // The view models are held weakly, the rest strongly.
    static std::shared_ptr<QVTLiveStreamManager> initWithLiveStreamType(
        std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> streamConfig,
        std::shared_ptr<QVTClassCloudConfig> classConfig, const std::shared_ptr<QVTRecordingVM>& recordingVM,
        const std::shared_ptr<QVTPlayingVM>& playingVM, const std::shared_ptr<QVTRoomVM>& roomVM,
        const std::shared_ptr<QVTDocumentVM>& documentVM, std::shared_ptr<QVTDataReportInfoVM> reportInfoVM);
    QVTLiveStreamManager(Token, std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> streamConfig,
                         std::shared_ptr<QVTClassCloudConfig> classConfig,
                         const std::shared_ptr<QVTRecordingVM>& recordingVM,
                         const std::shared_ptr<QVTPlayingVM>& playingVM, const std::shared_ptr<QVTRoomVM>& roomVM,
                         const std::shared_ptr<QVTDocumentVM>& documentVM,
                         std::shared_ptr<QVTDataReportInfoVM> reportInfoVM);
    ~QVTLiveStreamManager() override;

    void setDelegate(std::weak_ptr<QVTLiveStreamManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::weak_ptr<QVTLiveStreamManagerDelegate> delegate() const { return delegate_; }

    // Nothing when already in the channel, or when the channel or user id is blank.
    void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName,
                     bool enterRoom);
    void leaveChannel();
    // Nothing for the target type itself; otherwise leaves the current engine and joins with the new one.
    void changeLiveStreamType(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config);
    void joinRoomForLargeClass();
    void leaveRoomForLargeClass();
    // 1 high quality, 2 seat, 3 preview, 4 gather (any other value: the seat settings).
    void changeRecordStreamPlayMode(std::uint64_t playMode);

    std::uint64_t targetLiveStreamType() const { return targetType_; }
    const std::shared_ptr<QVTLiveStream>& liveStream() const { return stream_; }
    const std::shared_ptr<QVTLiveStreamConfig>& streamConfig() const { return streamConfig_; }
    const std::shared_ptr<QVTClassCloudConfig>& classConfig() const { return classConfig_; }
    bool inChannel() const { return wantChannel_; }
    std::uint64_t currentPlayMode() const { return playMode_; }

    // QVTLiveStreamDelegate
    void liveStreamDidJoinChannel(QVTLiveStream& stream, const std::optional<QVTError>& error) override;
    void liveStreamDidLeaveChannel(QVTLiveStream& stream) override;
    void liveStreamDidReceiveMediaSideInfo(QVTLiveStream& stream, const std::string& data,
                                           const std::string& streamId) override;

private:
    std::shared_ptr<QVTLiveCoreLogger> logger_ = QVTLiveServices::defaultLogger();
    void setUpAndJoin();
    void enter();
    void scheduleRejoin();
    void leaveForSwitch();
    void dropStream();
    void setStatus(std::uint64_t status);
    bool isLargeTRTC() const;
    std::string teacherId() const;

    std::uint64_t targetType_;
    std::shared_ptr<QVTLiveStreamConfig> streamConfig_;
    std::shared_ptr<QVTClassCloudConfig> classConfig_;
    std::weak_ptr<QVTRecordingVM> recordingVM_;
    std::weak_ptr<QVTPlayingVM> playingVM_;
    std::weak_ptr<QVTRoomVM> roomVM_;
    std::weak_ptr<QVTDocumentVM> documentVM_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::weak_ptr<QVTLiveStreamManagerDelegate> delegate_;

    std::shared_ptr<QVTLiveStream> stream_;
    std::string channelId_;
    std::string userId_;
    std::string userName_;
    bool enterRoom_ = true;
    bool wantChannel_ = false;
    bool leavingForSwitch_ = false;
    std::uint64_t playMode_;
    int failedJoins_ = 0;
    DelayedCall rejoin_;
};

}  // namespace qvt
