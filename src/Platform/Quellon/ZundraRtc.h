#pragma once

// A stand-in for Quellon, the in-house real-time engine the Zundra back-end drives: an engine (capture,
// preview, encoder, captured audio) and a channel (membership of one room, role, local and remote
// mutes, remote views and volumes, RTMP relay), meeting other clients in the local media service.
// What it reports about remote streams (first frames, statistics, volumes, buffering) comes from what
// really arrives.
//
// Threads: operations are called on the main queue and answer at once (0 is success). Callbacks of
// both objects come on the engine's serial queue ("com.quellon.engine"); captured audio on the capture
// queue ("com.quellon.capture"). Time stamps of buffering callbacks are the engine's wall clock in ms.

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class UIView;
class ZundraRtcLiveEngine;
class ZundraRtcLiveChannel;

struct ZundraRtcLocalAudioStats {
    std::uint64_t sentSampleRate = 0;
    std::uint64_t sentBitrate = 0;  // kbps
};
struct ZundraRtcLocalVideoStats {
    std::uint64_t sentBitrate = 0;  // kbps
    std::uint64_t sentFrameRate = 0;
    std::uint64_t videoTargetFps = 0;
    std::int64_t packetsLost = 0;
    std::int64_t delay = 0;
    std::uint64_t frameWidth = 0, frameHeight = 0;
};
struct ZundraRtcRemoteAudioStats {
    std::uint64_t uid = 0;
    std::uint64_t sampleRate = 0;
    std::uint64_t receivedBitrate = 0;
};
struct ZundraRtcRemoteVideoStats {
    std::string streamId;
    std::uint64_t uid = 0;
    std::uint64_t receivedBitrate = 0;
    std::uint64_t receivedFrameRate = 0;
    std::uint64_t decodedFrameRate = 0;
    std::int64_t packetsLost = 0;
    std::int64_t videoDelay = 0;
    std::uint64_t frameWidth = 0, frameHeight = 0;
};
struct ZundraRtcAudioFrame {
    std::string buffer;
    std::int32_t bufferLength = 0;
    std::int64_t samplesPerSec = 0;
    std::int64_t channels = 0;
    std::int64_t bytesPerSample = 0;
};

struct RTCRtmpUser {
    std::uint64_t uid = 0;
    std::int64_t width = 0, height = 0;
};
struct RTCRtmpConfig {
    std::int64_t fps = 0;
    std::int64_t audioChannel = 0;
    std::int64_t audioSampleRate = 0;
    std::int64_t width = 0, height = 0;
    std::int64_t videoBitrate = 0;
    std::vector<RTCRtmpUser> users;
};

class ZundraRtcLiveEngineDelegate {
public:
    virtual ~ZundraRtcLiveEngineDelegate() = default;
    virtual void rtcEngineDidOccurError(std::int64_t errorCode) { (void)errorCode; }
    virtual void rtcEngineLocalVideoStateChange(std::int64_t state, std::int64_t error) { (void)state, (void)error; }
    virtual void rtcEngineLocalAudioStateChange(std::uint64_t state, std::uint64_t error) { (void)state, (void)error; }
    virtual void rtcEngineReportLocalAudioStats(const ZundraRtcLocalAudioStats& stats) { (void)stats; }
    virtual void rtcEngineReportLocalVideoStats(const ZundraRtcLocalVideoStats& stats) { (void)stats; }
    // uid 0 is the local speaker; volume 0 … 255.
    virtual void rtcEngineReportAudioVolumeOfSpeaker(std::uint64_t uid, std::int64_t volume) { (void)uid, (void)volume; }
};

class ZundraRtcLiveChannelDelegate {
public:
    virtual ~ZundraRtcLiveChannelDelegate() = default;
    virtual void rtcChannelDidJoinChannel(std::uint64_t uid, std::int64_t elapsed) { (void)uid, (void)elapsed; }
    virtual void rtcChannelDidLeaveChannel() {}
    virtual void rtcChannelConnectionChangedToState(std::int64_t state, std::uint64_t reason) { (void)state, (void)reason; }
    virtual void rtcChannelDidLost() {}
    virtual void rtcChannelDidOccurError(std::int64_t errorCode) { (void)errorCode; }
    virtual void rtcChannelDidPublishAudioStateChanged(std::int64_t oldState, std::int64_t newState, std::int64_t elapsed) {
        (void)oldState, (void)newState, (void)elapsed;
    }
    virtual void rtcChannelDidPublishVideoStateChanged(std::int64_t oldState, std::int64_t newState, std::int64_t elapsed) {
        (void)oldState, (void)newState, (void)elapsed;
    }
    virtual void rtcChannelRtmpStreamingChanged(const std::string& url, std::int64_t state, std::int64_t errorCode) {
        (void)url, (void)state, (void)errorCode;
    }
    virtual void rtcChannelStreamPublishedWithUrl(const std::string& url, std::uint64_t errorCode) {
        (void)url, (void)errorCode;
    }
    virtual void rtcChannelStreamUnpublishedWithUrl(const std::string& url) { (void)url; }
    virtual void rtcChannelDidJoinedOfUid(std::uint64_t uid, std::int64_t elapsed) { (void)uid, (void)elapsed; }
    virtual void rtcChannelDidOfflineOfUid(std::uint64_t uid, std::uint64_t reason) { (void)uid, (void)reason; }
    virtual void rtcChannelDidVideoEnabled(bool enabled, std::uint64_t uid, const std::string& streamId) {
        (void)enabled, (void)uid, (void)streamId;
    }
    virtual void rtcChannelDidSubscribeVideoStateChanged(std::uint64_t uid, std::int64_t oldState, std::int64_t newState,
                                                         std::int64_t elapsed, const std::string& streamId) {
        (void)uid, (void)oldState, (void)newState, (void)elapsed, (void)streamId;
    }
    virtual void rtcChannelDidSubscribeAudioStateChanged(std::uint64_t uid, std::int64_t oldState, std::int64_t newState,
                                                         std::int64_t elapsed) {
        (void)uid, (void)oldState, (void)newState, (void)elapsed;
    }
    virtual void rtcChannelDidVideoMuted(bool muted, std::uint64_t uid, const std::string& streamId) {
        (void)muted, (void)uid, (void)streamId;
    }
    virtual void rtcChannelDidAudioMuted(bool muted, std::uint64_t uid) { (void)muted, (void)uid; }
    virtual void rtcChannelFirstRemoteVideoFrame(std::uint64_t uid, CGSize size, std::int64_t elapsed,
                                                 const std::string& streamId) {
        (void)uid, (void)size, (void)elapsed, (void)streamId;
    }
    virtual void rtcChannelFirstRemoteAudioFrame(std::uint64_t uid, std::int64_t elapsed) { (void)uid, (void)elapsed; }
    virtual void rtcChannelNetworkQuality(std::uint64_t uid, std::int64_t txQuality, std::int64_t rxQuality) {
        (void)uid, (void)txQuality, (void)rxQuality;
    }
    virtual void rtcChannelReportRemoteAudioStats(const ZundraRtcRemoteAudioStats& stats) { (void)stats; }
    virtual void rtcChannelReportRemoteVideoStats(const ZundraRtcRemoteVideoStats& stats) { (void)stats; }
    // state 0: buffering began, 1: ended.
    virtual void rtcChannelVideoBufferingStateChanged(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs,
                                                      const std::string& streamId) {
        (void)uid, (void)state, (void)timestampInMs, (void)streamId;
    }
    virtual void rtcChannelAudioBufferingStateChanged(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs) {
        (void)uid, (void)state, (void)timestampInMs;
    }
};

class RTCMediaAudioProcessDelegate {
public:
    virtual ~RTCMediaAudioProcessDelegate() = default;
    virtual void didCapturedAudioData(const ZundraRtcAudioFrame& frame) = 0;
};

class ZundraRtcLiveEngine {
public:
    static std::shared_ptr<ZundraRtcLiveEngine> initWithDelegate(std::weak_ptr<ZundraRtcLiveEngineDelegate> delegate);
    ~ZundraRtcLiveEngine();

    // The token the engine presents for a user joining a room (the local media service checks it).
    // Set by the host; kit-wide. Without one, joins are refused as an invalid token.
    using TokenProvider = std::function<std::string(const std::string& appId, const std::string& roomId,
                                                    const std::string& userId)>;
    static void setTokenProvider(TokenProvider provider);
    // This engine's own join token (the host's class token); when set it wins over the kit-wide provider,
    // so two engines in one process never present each other's token.
    void setJoinToken(std::string token);

    int setVideoEncoderConfiguration(std::int32_t width, std::int32_t height, std::int64_t fps, std::int64_t bitrate,
                                     std::int64_t orientation);
    int setAudioBitrate(std::int64_t bitrate);
    int setMirrorMode(std::int64_t mode);
    int setLocalRenderMode(std::int64_t mode);
    int setPublishStreamId(const std::string& streamId);
    int setupLocalVideo(std::shared_ptr<UIView> view);
    int startPreview();
    int stopPreview();
    bool setCameraPosition(std::int64_t position);
    int enableLocalVideo(bool enabled);
    int setPreviewResolution(CGSize size);
    int setRecordingAudioParameters(std::int64_t sampleRate, std::int64_t channel);
    void setAudioProcessDelegate(std::weak_ptr<RTCMediaAudioProcessDelegate> delegate);
    int leaveRoom();
    int destroy();

    // What the engine was told, for tests.
    struct Settings {
        std::int32_t width = 0, height = 0;
        std::int64_t fps = 0, bitrate = 0, mirrorMode = 0, renderMode = 0, cameraPosition = 2;
        bool videoEnabled = true;
        bool previewing = false;
        CGSize previewResolution;
        std::string publishStreamId;
    };
    Settings settings() const;

    // Faults a test can inject (reported on the engine queue).
    void simulateError(std::int64_t code);
    void simulateLocalVideoState(std::int64_t state, std::int64_t error);
    void simulateLocalAudioState(std::uint64_t state, std::uint64_t error);

    struct Impl;
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    ZundraRtcLiveEngine() = default;
    std::shared_ptr<Impl> impl_;
};

class ZundraRtcLiveChannel {
public:
    static std::shared_ptr<ZundraRtcLiveChannel> initWithEngine(std::shared_ptr<ZundraRtcLiveEngine> engine,
                                                                const std::string& appID, std::int64_t engineType,
                                                                const std::string& planID, const std::string& roomID,
                                                                const std::string& userID,
                                                                std::weak_ptr<ZundraRtcLiveChannelDelegate> delegate);
    ~ZundraRtcLiveChannel();

    int setRole(std::int64_t role);
    int muteLocalAudio(bool mute);
    int muteLocalVideo(bool mute);
    int setDefaultMuteAllRemoteAudioStreams(bool mute);
    int setDefaultMuteAllRemoteVideoStreams(bool mute);
    int joinChannel();
    int leaveChannel();
    int destroy();
    int setupRemoteVideo(std::uint64_t uid, std::shared_ptr<UIView> view, const std::string& streamId);
    int setRemoteRenderMode(std::uint64_t uid, std::int64_t mode, const std::string& streamId);
    int muteRemoteVideo(std::uint64_t uid, bool mute, const std::string& streamId);
    int muteRemoteAudio(std::uint64_t uid, bool mute);
    int setVolume(const std::string& uid, std::int32_t volume, const std::string& channelID);
    int setRtmpConfig(const RTCRtmpConfig& config);
    int addPublishStreamUrl(const std::string& url, bool transcodingEnabled);
    int removePublishStreamUrl(const std::string& url);

    // ---- for tests ----
    // The answer of the next calls of an operation ("joinChannel", "muteLocalAudio", …); 0 when unset.
    void setResult(const std::string& operation, int result);
    // What the relay reports for each add (151: the address is taken; the engine keeps answering so).
    void setRelayAnswer(std::uint64_t code);
    std::vector<std::string> relayCalls() const;  // "add <url>" / "remove <url>", in order
    void simulateError(std::int64_t code);
    // Buffering reports as the engine makes them (state 0 began, 1 ended; time stamp in ms since 1970).
    void simulateVideoBuffering(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs,
                                const std::string& streamId);
    void simulateAudioBuffering(std::uint64_t uid, std::uint64_t state, std::int64_t timestampInMs);
    // The render view the channel put into a view for a remote stream (none when detached).
    std::shared_ptr<UIView> renderViewFor(const std::string& streamId) const;

    struct Impl;

private:
    ZundraRtcLiveChannel() = default;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvt
