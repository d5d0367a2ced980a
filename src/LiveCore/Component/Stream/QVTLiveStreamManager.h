#pragma once

// Owns the class's real-time back-end: makes it for the target line, joins, joins again after a
// failure with a growing delay on the clock, switches lines, changes the publish settings with the
// student's play mode, and hands the joined back-end to the recording and playing view models.
// Main thread only.

#include "Base/Core/QVTError.h"
#include "LiveCore/Model/ClassCloudConfig.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Core/QVTLiveStreamConfig.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Dispatch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>

namespace qvt {

class QVTDataReportInfoVM;
class QVTDocumentVM;
class QVTLiveStreamEventHub;
class QVTLiveStreamSideInfoHub;
class QVTPlayingVM;
class QVTRecordingVM;
class QVTRoomVM;
class QVTStreamReporting;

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

// Error codes of the manager's domain.
enum QVTLiveStreamManagerErrorCode : std::int64_t {
    QVTLiveStreamManagerErrorParameter = 1,   // blank channel or user id
    QVTLiveStreamManagerErrorInChannel = 2,   // already in the channel
    QVTLiveStreamManagerErrorUnknown = 3,
};

class QVTLiveStreamManagerDelegate {
public:
    virtual ~QVTLiveStreamManagerDelegate() = default;
    // After every completed leave that was asked for (own leave or a line change's).
    virtual void onLeaveChannelSuccess() {}
    // After every join result (no error: joined).
    virtual void onJoinChannel(const std::optional<QVTError>& error) { (void)error; }
    virtual void onChangeLiveStreamTypeFrom(std::uint64_t from, std::uint64_t to) { (void)from, (void)to; }
    // Side information carried in the teacher's stream.
    virtual void onRecvMediaSideInfoWithData(const std::string& data, const std::string& stream) {
        (void)data, (void)stream;
    }
};

class QVTLiveStreamManager : public std::enable_shared_from_this<QVTLiveStreamManager> {
    struct Token {};

public:
    // Delay before the join that follows a line change's leave.
    static constexpr TimeInterval kSwitchJoinDelay = 0.1;
    // Longest rejoin delay.
    static constexpr TimeInterval kRejoinMaxDelay = 8;
    // Device failures that lead to leaving and joining again, at most this many in a row.
    static constexpr int kDeviceRejoinLimit = 3;

    // Whose stream an id names: the part before the kind ("U_1", a TRTC id) or the second to last
    // part of the longer forms ("A_R_U_1"); empty when the id names no one.
    static std::string streamOwner(std::string_view streamId);

    static std::string errorDescriptionWithCode(std::int64_t code);
    static QVTError liveStreamErrorWithCode(std::int64_t code);

    // The view models are held weakly, the configurations and the reports strongly. Back-ends come
    // from the live-stream factory of `services` (a line type without a maker there gets none); logs
    // go to its logger; rejoins wait on its clock and run on its main executor.
    static std::shared_ptr<QVTLiveStreamManager> initWithLiveStreamType(
        std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> streamConfig,
        std::shared_ptr<QVTClassCloudConfig> classConfig, const std::shared_ptr<QVTRecordingVM>& recordingVM,
        const std::shared_ptr<QVTPlayingVM>& playingVM, const std::shared_ptr<QVTRoomVM>& roomVM,
        const std::shared_ptr<QVTDocumentVM>& documentVM, std::shared_ptr<QVTDataReportInfoVM> reportInfoVM,
        const QVTLiveServices& services);
    QVTLiveStreamManager(Token, std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> streamConfig,
                         std::shared_ptr<QVTClassCloudConfig> classConfig,
                         const std::shared_ptr<QVTRecordingVM>& recordingVM,
                         const std::shared_ptr<QVTPlayingVM>& playingVM, const std::shared_ptr<QVTRoomVM>& roomVM,
                         const std::shared_ptr<QVTDocumentVM>& documentVM,
                         std::shared_ptr<QVTDataReportInfoVM> reportInfoVM);
    ~QVTLiveStreamManager();

    // Another logger than the one made with.
    void setLogger(std::shared_ptr<QVTLiveCoreLogger> logger) {
        if (logger) logger_ = std::move(logger);
    }
    const std::shared_ptr<QVTLiveCoreLogger>& logger() const { return logger_; }
    // Another source of back-ends than the one made with.
    void setLiveStreamFactory(std::shared_ptr<QVTLiveStreamFactory> factory) {
        if (factory) factory_ = std::move(factory);
    }
    // Where key events and the stall collection go (made over the report view model by default).
    void setReporting(std::shared_ptr<QVTStreamReporting> reporting) { reporting_ = std::move(reporting); }

    void setDelegate(std::weak_ptr<QVTLiveStreamManagerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::weak_ptr<QVTLiveStreamManagerDelegate> delegate() const { return delegate_; }

    // Error 2 when already in the channel, 1 for a blank channel or user id; otherwise none, and the
    // outcome arrives through onJoinChannel.
    std::optional<QVTError> joinChannel(const std::string& channel, const std::string& userId,
                                        const std::string& userName, bool enterRoom);
    // Stops the server recording and the publish, leaves, and drops any pending rejoin.
    void leaveChannel();
    void changeLiveStreamType(std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config);
    void joinRoomForLargeClass();
    void leaveRoomForLargeClass();
    // 1 high quality, 2 seat (and any unknown value), 3 preview, 4 gather.
    void changeRecordStreamPlayMode(std::uint64_t mode);

    std::uint64_t targetLiveStreamType() const { return targetLiveStreamType_; }
    const std::shared_ptr<QVTLiveStream>& liveStream() const { return liveStream_; }
    const std::shared_ptr<QVTLiveStreamEventHub>& liveStreamDelegateProxy() const { return hub_; }
    const std::shared_ptr<QVTLiveStreamConfig>& streamConfig() const { return streamConfig_; }
    const std::shared_ptr<QVTClassCloudConfig>& classConfig() const { return classConfig_; }
    std::shared_ptr<QVTRecordingVM> recordingVM() const { return recordingVM_.lock(); }
    std::shared_ptr<QVTPlayingVM> playingVM() const { return playingVM_.lock(); }
    std::shared_ptr<QVTRoomVM> roomVM() const { return roomVM_.lock(); }
    std::shared_ptr<QVTDocumentVM> documentVM() const { return documentVM_.lock(); }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    std::uint64_t currentRecordPlayMode() const { return currentRecordPlayMode_; }
    // Whether the current back-end is in its channel.
    bool isInChannel() const { return liveStream_ && liveStream_->isInChannel(); }
    bool needSwitchStreamService() const { return needSwitchStreamService_; }
    // Whether a join is waiting on the clock (a rejoin or the join after a line change).
    bool hasPendingJoin() const { return pendingJoin_.isPending(); }

    // Reads and advances the rejoin delay: 0, 1, 2, 4, 8, 8, ... seconds.
    TimeInterval nextRejoinInterval();

private:
    std::shared_ptr<QVTLiveStream> setUpLiveStream();
    void handleJoin(const std::string& channel, const std::optional<QVTError>& error);
    void handleLeave(const std::string& channel);
    void handleDeviceError(std::int64_t kind, const QVTError& error);
    void handleSideInfo(const std::string& data, const std::string& stream);
    void doChangeLiveStream();
    void handOver();
    void dropLiveStream();
    void scheduleJoin(TimeInterval delay, bool rejoinSameBackEnd);
    void setStatus(std::uint64_t status);
    void report(const class QVTDataReportKeyEvent& event);
    std::uint64_t roomType() const;
    std::string teacherId() const;

    std::shared_ptr<QVTLiveStreamFactory> factory_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    ClockPtr clock_;
    ExecutorPtr mainExecutor_;
    QVTLiveDevice device_;
    std::uint64_t targetLiveStreamType_;
    std::shared_ptr<QVTLiveStreamConfig> streamConfig_;
    std::shared_ptr<QVTClassCloudConfig> classConfig_;
    std::weak_ptr<QVTRecordingVM> recordingVM_;
    std::weak_ptr<QVTPlayingVM> playingVM_;
    std::weak_ptr<QVTRoomVM> roomVM_;
    std::weak_ptr<QVTDocumentVM> documentVM_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::shared_ptr<QVTStreamReporting> reporting_;
    std::weak_ptr<QVTLiveStreamManagerDelegate> delegate_;

    std::shared_ptr<QVTLiveStream> liveStream_;
    std::shared_ptr<QVTLiveStreamEventHub> hub_;
    std::shared_ptr<QVTLiveStreamSideInfoHub> sideHub_;
    DisposeBag hubSubscriptions_;
    bool needSwitchStreamService_ = false;
    // Delay of the join that follows the switching leave.
    TimeInterval switchJoinDelay_ = kSwitchJoinDelay;
    bool firstJoin_ = true;
    bool handedOver_ = false;  // the current back-end went to the view models
    bool leaving_ = false;     // an own leave is under way or done
    TimeInterval reJoinTimeInterval_ = -1;
    int deviceRejoins_ = 0;
    std::uint64_t currentRecordPlayMode_ = 2;
    std::string channel_;
    std::string userId_;
    std::string userName_;
    bool enterRoom_ = false;
    DelayedCall pendingJoin_;
};

}  // namespace qvt
