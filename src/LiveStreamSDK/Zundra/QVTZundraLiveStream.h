#pragma once

// The back-end of line type 3 over Quellon: one engine and one channel per back-end, made at creation
// and destroyed at leave, so one back-end serves one join.
//
// Quellon calls back on its engine queue; every callback is moved to the main queue before it touches
// this object, so the stream tables, the flags and the 0.5 s report tick all belong to the main queue.
// Captured microphone samples alone are passed on from the capture queue.

#include "LiveStreamSDK/Core/QVTLiveStream.h"
#include "LiveStreamSDK/Zundra/QVTZundraLiveStreamError.h"
#include "Platform/Quellon/ZundraRtc.h"
#include "Platform/Runtime/Dispatch.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

struct QVTZundraLiveStreamModel {
    std::string publishChannelId;
    std::string userId;
    std::string streamId;
    std::optional<std::string> zundraStreamId;
    std::weak_ptr<UIView> remoteView;
    std::shared_ptr<QVTZundraLiveStreamNetworkInfo> streamStateInfo = std::make_shared<QVTZundraLiveStreamNetworkInfo>();
    std::int64_t pullState = 0;  // 0 not playing, 1 play requested, 2 playing
    std::int64_t renderMode = 0;

    bool enableAudio() const { return enableAudio_; }
    bool enableVideo() const { return enableVideo_; }
    // A change also sets the statistics' audio or video state.
    void setEnableAudio(bool on) {
        if (on == enableAudio_) return;
        enableAudio_ = on;
        streamStateInfo->audioState = on;
    }
    void setEnableVideo(bool on) {
        if (on == enableVideo_) return;
        enableVideo_ = on;
        streamStateInfo->videoState = on;
    }

private:
    bool enableAudio_ = true;
    bool enableVideo_ = true;
};

struct QVTZundraStreamLocalModel : QVTZundraLiveStreamModel {
    std::uint64_t volume = 0;
    std::int64_t position = 0;
    bool isStartPublished = false;
    bool isStartRTMPPublished = false;
    bool isRemovedRTMPPublished = true;
};

struct QVTZundraStreamRemoteModel : QVTZundraLiveStreamModel {
    bool isMuteRemoteVideo = true;
    bool isMuteRemoteAudio = true;
};

// One publisher's entry of the remote-stream table: its streams by stream key, and its numbers.
struct QVTZundraRemoteUser {
    std::map<std::string, QVTZundraStreamRemoteModel> streams;
    std::optional<std::uint64_t> quality, scaleVolume, afps, akbps;
};

class QVTZundraLiveStream final : public QVTLiveStream, public RTCMediaAudioProcessDelegate {
public:
    static std::shared_ptr<QVTZundraLiveStream> initWithConfig(std::shared_ptr<QVTZundraLiveStreamConfig> config);
    ~QVTZundraLiveStream() override;

    // The maker the factory of line type 3 uses.
    static void registerBackEnd();

    // 0 (fit) → 2, anything else → 1.
    static std::int64_t castRenderModeWithContentMode(std::int64_t mode) { return mode == 0 ? 2 : 1; }
    // Engine grades 1 … 6 pass, anything else is 0.
    static std::uint64_t castRTCNetQuality2QVTNetQuality(std::int64_t grade) {
        return grade >= 1 && grade <= 6 ? static_cast<std::uint64_t>(grade) : 0;
    }
    // 0 … 255 as 0 … 100.
    static std::uint64_t scaledVolume(std::int64_t volume) {
        return volume <= 0 ? 0 : static_cast<std::uint64_t>(volume) * 100 / 255;
    }

    void switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) override;
    // The short form does nothing on this line.
    void joinChannel(const std::string&, const std::string&, const std::string&) override {}
    void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName,
                     bool enterRoom) override;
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
    bool isEnableMicrophone() const override { return userStreamModel_.enableAudio(); }
    bool isEnableCamera() const override { return userStreamModel_.enableVideo(); }
    void enableMicrophone(bool enable) override;
    void enableCamera(bool enable) override;
    bool startServerRecordWithStreamId(const std::string& streamId) override;
    void stopServerRecord() override;
    bool rotateCaptureWithOrientation(std::int64_t) override { return true; }
    bool setCameraPosition(std::int64_t position) override;
    void setPreviewResolution(CGSize size) override;
    void setEncodeResolution(CGSize size) override;
    void changeMirrorMode() override;

    // RTCMediaAudioProcessDelegate (capture queue).
    void didCapturedAudioData(const ZundraRtcAudioFrame& frame) override;

    // ---- state, for the owner's checks and tests ----
    const std::string& channelId() const { return userStreamModel_.publishChannelId; }
    const std::shared_ptr<ZundraRtcLiveEngine>& engine() const { return engine_; }
    const std::shared_ptr<ZundraRtcLiveChannel>& channel() const { return channel_; }
    const QVTZundraStreamLocalModel& userStreamModel() const { return userStreamModel_; }
    const std::shared_ptr<QVTZundraLiveStreamConfig>& streamConfig() const { return streamConfig_; }
    const std::map<std::string, QVTZundraRemoteUser>& remoteStreamModels() const { return remoteStreamModels_; }
    // The relay address in use (the record address, "/" and the stream id).
    const std::string& relayUrl() const { return relayUrl_; }
    bool hasStatisticsTimer() const { return static_cast<bool>(timer_); }

    // Table rules.
    QVTZundraStreamRemoteModel* streamModelWithStreamId(const std::string& streamId);
    QVTZundraRemoteUser* streamsWithUid(std::uint64_t uid);

    class Relay;

private:
    explicit QVTZundraLiveStream(std::shared_ptr<QVTZundraLiveStreamConfig> config);
    void initZundraEngineWithConfig(const std::shared_ptr<QVTZundraLiveStreamConfig>& config);
    void configCameraWithPreviewMirror(bool preview, bool capture);
    bool tryStartPlayStreamWithModel(QVTZundraStreamRemoteModel& model);
    void stopAllRemoteVideos();
    std::int32_t tryAddPublishStreamUrl();
    void onPublishStreamSuccess();
    void channelStateChangedWithPublishState(std::int64_t state);
    void wrapChannelOccurErrorWithErrorCode(std::int64_t code, bool isEngine);
    void startTimer();
    void disposeTimer();
    void timerReportCallBack();
    void clear();
    void leaveNow(bool askedInChannel);
    std::uint64_t ownUid() const;

    // Quellon callbacks, on the main queue (Relay moves them there).
    friend class Relay;
    void onEngineError(std::int64_t code) { wrapChannelOccurErrorWithErrorCode(code, true); }
    void onLocalVideoState(std::int64_t state, std::int64_t error);
    void onLocalAudioState(std::uint64_t state, std::uint64_t error);
    void onLocalAudioStats(const ZundraRtcLocalAudioStats& stats);
    void onLocalVideoStats(const ZundraRtcLocalVideoStats& stats);
    void onSpeakerVolume(std::uint64_t uid, std::int64_t volume);
    void onDidJoinChannel(std::uint64_t uid, std::int64_t elapsed);
    void onDidLeaveChannel();
    void onConnectionChanged(std::int64_t state, std::uint64_t reason);
    void onStreamPublishedWithUrl(const std::string& url, std::uint64_t code);
    void onStreamUnpublishedWithUrl(const std::string& url);
    void onOffline(std::uint64_t uid, std::uint64_t reason);
    void onVideoEnabled(bool enabled, std::uint64_t uid, const std::string& streamId);
    void onSubscribeVideoState(std::uint64_t uid, std::int64_t oldState, std::int64_t newState, std::int64_t elapsed,
                               const std::string& streamId);
    void onVideoMuted(bool muted, std::uint64_t uid, const std::string& streamId);
    void onAudioMuted(bool muted, std::uint64_t uid);
    void onNetworkQuality(std::uint64_t uid, std::int64_t tx, std::int64_t rx);
    void onRemoteAudioStats(const ZundraRtcRemoteAudioStats& stats);
    void onRemoteVideoStats(const ZundraRtcRemoteVideoStats& stats);
    void onVideoBuffering(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs, const std::string& streamId);
    void onAudioBuffering(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs);

    std::shared_ptr<Relay> relay_;
    std::shared_ptr<ZundraRtcLiveEngine> engine_;
    std::shared_ptr<ZundraRtcLiveChannel> channel_;
    QVTZundraStreamLocalModel userStreamModel_;
    std::shared_ptr<QVTZundraLiveStreamConfig> streamConfig_;
    std::int64_t audioChannel_ = 1;
    std::int64_t audioSampleRate_ = 44100;
    std::map<std::string, QVTZundraRemoteUser> remoteStreamModels_;
    std::shared_ptr<Timer> timer_;
    std::int64_t tickCount_ = 0;
    // Open stalls, each on the engine's clock: video per stream, audio per publisher.
    std::map<std::string, std::int64_t> videoStallStart_;
    std::map<std::uint64_t, std::int64_t> audioStallStart_;
    std::string relayUrl_;
    // The address was refused as taken (151): added again after a pause that grows, a few times.
    bool relayRefused_ = false;
    int relayRetries_ = 0;
    DelayedCall relayRetry_;
    int callbackDepth_ = 0;
};

}  // namespace qvt
