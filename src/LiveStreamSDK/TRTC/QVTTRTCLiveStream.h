#pragma once

// The back-end of line type 2 ("trtc") over the Tencent kit's room engine: one kit room per class, the
// student's camera and microphone as the kit's main stream, others' cameras (main streams, ids ending
// "_1") and screen shares (sub streams, "_4") played into views by user id.

#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Core/QVTLiveStreamConfig.h"
#include "LiveStreamSDK/Core/QVTLiveStreamNetworkInfo.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/TRTC/TRTCCloud.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qvt {

// One stream of the back-end: the own one, or a played one (filed under its id).
struct QVTTRTCLiveStreamModel {
    std::uint64_t viewIndex = 0;
    std::string userId;
    std::string streamId;
    std::weak_ptr<UIView> remoteView;
    std::int64_t renderMode = 0;
    bool enableAudio = false;
    bool enableVideo = false;
    std::shared_ptr<QVTTRTCLiveStreamNetworkInfo> netWotkInfo = std::make_shared<QVTTRTCLiveStreamNetworkInfo>();
    std::uint64_t volume = 0;
};

class QVTTRTCLiveStream final : public QVTLiveStream {
public:
    // What the back-end runs on; each defaults to the process's own (the kit's shared instance, the
    // current clock, the main queue).
    struct Services {
        std::shared_ptr<TRTCCloud> kit;
        ClockPtr clock;
        ExecutorPtr main;
    };
    // A publish not confirmed by a first local frame within this many seconds has failed.
    static constexpr double kPublishTimeout = 5.0;
    // The error code of that failure (the kit has none for it).
    static constexpr std::int64_t kPublishTimeoutCode = -1;

    static std::shared_ptr<QVTTRTCLiveStream> initWithConfig(std::shared_ptr<QVTLiveStreamConfig> config);
    static std::shared_ptr<QVTTRTCLiveStream> initWithConfig(std::shared_ptr<QVTLiveStreamConfig> config,
                                                             Services services);
    ~QVTTRTCLiveStream() override;

    void switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) override;
    void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName) override;
    void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName,
                     bool enterRoom) override;
    void joinRoomForLargeClass() override;
    void leaveRoomForLargeClass() override;
    void leaveChannel() override;
    void startAudioRecordWithSampleRate(std::int64_t sampleRate, std::int64_t channel) override;
    void stopAudioRecord() override;
    bool startPublish(const std::string& streamId) override;
    void stopPublish() override;
    void startPreview(std::shared_ptr<UIView> view, std::int64_t contentMode) override;
    void stopPreview() override;
    bool startPlayStream(const std::string& streamId, std::shared_ptr<UIView> inView, std::int64_t contentMode) override;
    void stopPlayStream(const std::string& streamId) override;
    void setAudioVolume(const std::string& streamId, std::int32_t voluem) override;
    void setStreamAudioMute(const std::string& streamId, bool audioMute) override;
    void setStreamVideoMute(const std::string& streamId, bool videoMute) override;
    bool isEnableMicrophone() const override;
    bool isEnableCamera() const override;
    void enableMicrophone(bool enable) override;
    void enableCamera(bool enable) override;
    bool rotateCaptureWithOrientation(std::int64_t orientation) override;
    bool setCameraPosition(std::int64_t position) override;
    void changeMirrorMode() override;

    // ---- the stream-id rules
    // The user id of a played stream: the first "_" part, or the second-to-last when the first is blank.
    static std::string convertStreamIdtoUid(const std::string& streamId);
    // The first played record of the user whose id ends with `suffix` (any when blank); none for a blank user.
    std::shared_ptr<QVTTRTCLiveStreamModel> getStreamModelDictWithUserId(const std::string& userId,
                                                                          const std::string& suffix) const;
    // Whether a played stream's id belongs to a kit user id (exactly: the id, or the id followed by "_").
    static bool streamIdBelongsToUser(const std::string& streamId, const std::string& userId);

    // ---- state, for tests and the demo
    const std::string& currentChannel() const { return currentChannel_; }
    const TRTCParams& tRTCParams() const { return params_; }
    bool isFrontCamera() const { return isFrontCamera_; }
    const std::shared_ptr<QVTTRTCLiveStreamModel>& publishModel() const { return publishModel_; }
    std::map<std::string, std::shared_ptr<QVTTRTCLiveStreamModel>> streamModels() const;
    const std::shared_ptr<TRTCCloud>& kit() const { return kit_; }
    bool publishPending() const { return publishTimer_ != 0; }

    // The kit's reports (main queue; a report from elsewhere is moved there first).
    class KitEvents;

private:
    QVTTRTCLiveStream(std::shared_ptr<QVTTRTCLiveStreamConfig> config, Services services);
    void setUp();
    void startTimers();
    bool onMain() const;
    void post(std::function<void(QVTTRTCLiveStream&)> step);

    // Kit callbacks.
    void onEnterRoom(std::int64_t result);
    void onExitRoom(int reason);
    void onFirstVideoFrame(const std::string& userId, TRTCVideoStreamType streamType);
    void onRemoteUserLeaveRoom(const std::string& userId);
    void onSendFirstLocalFrame(bool video, TRTCVideoStreamType streamType);
    void onError(int code, const std::string& message);
    void onStatistics(const TRTCStatistics& statistics);
    void onNetworkQuality(const TRTCQualityInfo& local, const std::vector<TRTCQualityInfo>& remote);
    void onUserVoiceVolume(const std::vector<TRTCVolumeInfo>& volumes);
    void onUserAudioAvailable(const std::string& userId, bool available);
    void onUserVideoAvailable(const std::string& userId, bool available);
    void onUserSubStreamAvailable(const std::string& userId, bool available);
    void onCapturedAudioFrame(const TRTCAudioFrame& frame);

    void publishSucceeded();
    void publishFailed(const QVTError& error);
    void cancelPendingPublish();
    void reportStatistics();
    void reportVolumes();
    std::shared_ptr<QVTTRTCLiveStreamModel> played(const std::string& streamId) const;
    void fileStream(const std::string& streamId, std::shared_ptr<QVTTRTCLiveStreamModel> model);
    void removeStream(const std::string& streamId);

    std::shared_ptr<QVTTRTCLiveStreamConfig> trtcConfig_;
    std::shared_ptr<TRTCCloud> kit_;
    bool sharedKit_ = false;
    ClockPtr clock_;
    ExecutorPtr main_;
    std::shared_ptr<KitEvents> events_;
    std::string currentChannel_;
    TRTCParams params_;
    bool isFrontCamera_ = false;
    std::shared_ptr<QVTTRTCLiveStreamModel> publishModel_;
    std::map<std::string, std::shared_ptr<QVTTRTCLiveStreamModel>> streamModelDict_;
    mutable std::mutex streamModelDictLock_;
    std::uint64_t playRetryTime_ = 1;
    std::uint64_t publishRetryTime_ = 1;
    Clock::TimerId statisticsTimer_ = 0;
    Clock::TimerId volumeTimer_ = 0;
    Clock::TimerId publishTimer_ = 0;
};

}  // namespace qvt
