#pragma once

// Stand-in for the Tencent real-time kit's room engine, shaped like the calls the TRTC back-end and a
// "trtc" live player make. It meets the other participants in the local media service: a room entry is
// a join there (the user signature is the service's token), the camera is a test card drawn at the
// encoder's size and frame rate, remote users' streams are the service's streams of those users (the
// camera one is the main stream, the screen one the sub stream). Every TRTCCloudDelegate call comes on
// the main queue, captured audio frames on the kit's own audio thread. Timers (capture, statistics,
// sound levels, reconnection) run on the clock; statistics are computed from what actually arrives,
// stalls from the gaps in the senders' frame times.

#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class UIView;

struct TRTCParams {
    std::uint32_t sdkAppId = 0;
    std::string userId;
    std::string userSig;
    std::uint32_t roomId = 0;
    std::string bussInfo;
};

enum TRTCVideoStreamType : int { TRTCVideoStreamTypeBig = 0, TRTCVideoStreamTypeSmall = 1, TRTCVideoStreamTypeSub = 2 };
enum TRTCVideoFillMode : int { TRTCVideoFillMode_Fill = 0, TRTCVideoFillMode_Fit = 1 };
enum TRTCVideoMirrorType : int { TRTCVideoMirrorType_Auto = 0, TRTCVideoMirrorType_Enable = 1, TRTCVideoMirrorType_Disable = 2 };

struct TRTCQualityInfo {
    std::string userId;  // empty for the local entry
    int quality = 0;     // 0 unknown, 1 excellent ... 6 down
};

struct TRTCVolumeInfo {
    std::optional<std::string> userId;  // none: the own microphone
    std::uint32_t volume = 0;           // 0..100
};

struct TRTCLocalStatistics {
    std::uint32_t width = 0, height = 0, frameRate = 0, videoBitrate = 0, audioSampleRate = 0, audioBitrate = 0;
    TRTCVideoStreamType streamType = TRTCVideoStreamTypeBig;
};

struct TRTCRemoteStatistics {
    std::string userId;
    std::uint32_t finalLoss = 0;
    std::uint32_t width = 0, height = 0, frameRate = 0, videoBitrate = 0, audioSampleRate = 0, audioBitrate = 0;
    std::uint32_t jitterBufferDelay = 0;
    std::uint32_t audioTotalBlockTime = 0;  // ms since the stream started playing
    std::uint32_t videoTotalBlockTime = 0;  // ms since the stream started playing
    TRTCVideoStreamType streamType = TRTCVideoStreamTypeBig;
};

struct TRTCStatistics {
    std::uint32_t appCpu = 0, systemCpu = 0, rtt = 0, upLoss = 0, downLoss = 0;
    std::uint64_t sentBytes = 0, receivedBytes = 0;
    std::vector<TRTCLocalStatistics> localStatistics;
    std::vector<TRTCRemoteStatistics> remoteStatistics;
};

struct TRTCAudioFrame {
    std::string data;  // 16-bit PCM
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint64_t timestamp = 0;  // ms
};

// The kit's events, on the main queue. Every operation has an empty default.
class TRTCCloudDelegate {
public:
    virtual ~TRTCCloudDelegate() = default;
    // ms it took (>= 0), or the kit's error code (< 0).
    virtual void onEnterRoom(std::int64_t result) { (void)result; }
    // 0 left as asked, 1 put out by the service, 2 the room closed.
    virtual void onExitRoom(int reason) { (void)reason; }
    virtual void onError(int errCode, const std::string& errMsg, const std::map<std::string, std::string>& extInfo) {
        (void)errCode, (void)errMsg, (void)extInfo;
    }
    virtual void onWarning(int warningCode, const std::string& warningMsg) { (void)warningCode, (void)warningMsg; }
    virtual void onRemoteUserEnterRoom(const std::string& userId) { (void)userId; }
    virtual void onRemoteUserLeaveRoom(const std::string& userId, int reason) { (void)userId, (void)reason; }
    virtual void onFirstVideoFrame(const std::string& userId, TRTCVideoStreamType streamType, int width, int height) {
        (void)userId, (void)streamType, (void)width, (void)height;
    }
    virtual void onSendFirstLocalVideoFrame(TRTCVideoStreamType streamType) { (void)streamType; }
    virtual void onSendFirstLocalAudioFrame() {}
    virtual void onStatistics(const TRTCStatistics& statistics) { (void)statistics; }
    virtual void onNetworkQuality(const TRTCQualityInfo& localQuality, const std::vector<TRTCQualityInfo>& remoteQuality) {
        (void)localQuality, (void)remoteQuality;
    }
    virtual void onUserVoiceVolume(const std::vector<TRTCVolumeInfo>& userVolumes, std::uint32_t totalVolume) {
        (void)userVolumes, (void)totalVolume;
    }
    virtual void onUserAudioAvailable(const std::string& userId, bool available) { (void)userId, (void)available; }
    virtual void onUserVideoAvailable(const std::string& userId, bool available) { (void)userId, (void)available; }
    virtual void onUserSubStreamAvailable(const std::string& userId, bool available) { (void)userId, (void)available; }
    // Side information (SEI) carried with a remote user's video.
    virtual void onRecvSEIMsg(const std::string& userId, const std::string& message) { (void)userId, (void)message; }
    virtual void onConnectionLost() {}
    virtual void onTryToReconnect() {}
    virtual void onConnectionRecovery() {}
};

// Captured microphone audio, on the kit's audio thread.
class TRTCAudioFrameDelegate {
public:
    virtual ~TRTCAudioFrameDelegate() = default;
    virtual void onCapturedAudioFrame(const TRTCAudioFrame& frame) { (void)frame; }
};

class TRTCCloud : public std::enable_shared_from_this<TRTCCloud> {
public:
    struct Options {
        ClockPtr clock;                    // currentClock() when none
        ExecutorPtr main;                  // MainQueue::shared() when none
        std::string endpoint;              // "host:port" of the media service; the default endpoint when empty
        double statisticsInterval = 2.0;   // seconds between onStatistics / onNetworkQuality
        double captureMaxWidth = 640;      // the stand-in camera's largest picture
    };

    // The one shared instance (made on first use with default options) and its release; the next
    // sharedInstance() makes a new one.
    static std::shared_ptr<TRTCCloud> sharedInstance();
    static void destroySharedIntance();
    // Options of the instances sharedInstance() makes from now on.
    static void setSharedInstanceOptions(Options options);
    // A separate engine (a second participant in one process, for tests and tools).
    static std::shared_ptr<TRTCCloud> make();
    static std::shared_ptr<TRTCCloud> make(Options options);
    ~TRTCCloud();

    // Kit-wide.
    static void setConsoleEnabled(bool enabled);
    static void setLogDirPath(const std::string& path);
    static std::string getSDKVersion();

    void setDelegate(std::weak_ptr<TRTCCloudDelegate> delegate);
    std::shared_ptr<TRTCCloudDelegate> delegate() const { return delegate_.lock(); }

    // Room.
    void enterRoom(const TRTCParams& params, int appScene);
    void exitRoom();

    // Own media.
    void startLocalPreview(bool frontCamera, std::shared_ptr<UIView> view);
    void stopLocalPreview();
    void setLocalViewFillMode(int mode);
    void setLocalViewMirror(int mirrorType);
    void setVideoEncoderMirror(bool mirror);
    void switchCamera();
    void startLocalAudio();
    void stopLocalAudio();
    void muteLocalVideo(bool mute);
    void muteLocalAudio(bool mute);
    void setAudioQuality(int quality);
    void setSystemVolumeType(int type);
    // JSON text {"api": ..., "params": {...}}: "setVideoEncodeParamEx" (videoWidth, videoHeight, videoFps,
    // videoBitrate) and "cameraPreviewOrientation" (orientation). Other texts are ignored.
    void callExperimentalAPI(const std::string& jsonText);
    void setAudioFrameDelegate(std::weak_ptr<TRTCAudioFrameDelegate> delegate);
    void enableAudioVolumeEvaluation(std::uint32_t intervalMs);

    // Remote media, by user id.
    void setDefaultStreamRecvMode(bool autoRecvAudio, bool autoRecvVideo);
    void startRemoteView(const std::string& userId, std::shared_ptr<UIView> view);
    void startRemoteSubStreamView(const std::string& userId, std::shared_ptr<UIView> view);
    void stopRemoteView(const std::string& userId);
    void stopRemoteSubStreamView(const std::string& userId);
    void stopRemoteView(const std::string& userId, TRTCVideoStreamType streamType);
    void setRemoteViewFillMode(const std::string& userId, int mode);
    void setRemoteSubStreamViewFillMode(const std::string& userId, int mode);
    void muteRemoteVideoStream(const std::string& userId, bool mute);
    void muteRemoteAudio(const std::string& userId, bool mute);
    void setRemoteAudioVolume(const std::string& userId, int volume);

    // ---- Facts and faults for tests and tools (main queue) ----
    struct Facts {
        bool inRoom = false;
        bool capturingVideo = false;
        bool capturingAudio = false;
        bool sendingVideo = false;
        bool sendingAudio = false;
        bool frontCamera = true;
        int localMirror = 0;
        bool encoderMirror = false;
        int localFillMode = 0;
        int audioQuality = 0;
        int systemVolumeType = 0;
        int orientation = 0;
        std::uint32_t volumeIntervalMs = 0;
        int encodeWidth = 0, encodeHeight = 0, encodeFps = 0, encodeBitrate = 0;
        bool autoRecvAudio = true, autoRecvVideo = true;
        std::uint64_t framesSent = 0;
        std::vector<std::string> experimentalCalls;
        std::string lastUserSig;  // what the last entry presented (tests check it is passed through)
    };
    const Facts& facts() const { return facts_; }
    // A remote user's wishes as the kit holds them.
    struct RemoteFacts {
        bool videoWanted = false, audioWanted = false, subWanted = false;
        bool videoMuted = false, audioMuted = false;
        int fillMode = 0, subFillMode = 0, volume = 100;
        bool hasView = false, hasSubView = false;
        std::uint64_t framesShown = 0;  // frames handed to its main view
    };
    std::optional<RemoteFacts> remoteFacts(const std::string& userId) const;
    // Video frames received so far, and own frames the connection could not take (any thread).
    std::uint64_t framesReceived() const;
    std::uint64_t framesDropped() const;
    // The camera stops producing frames (a stuck or lost device), or produces again.
    void setCameraStalled(bool stalled);
    // Side information sent with the next video frame of the own stream.
    void sendSEIMsg(const std::string& data);
    // The kit's camera fails: onError with the code, capture stops.
    void failCamera(int errCode);
    // The user name drawn on the own test card (the user id when empty).
    void setCardName(std::string name);

private:
    struct Impl;
    explicit TRTCCloud(Options options);
    std::weak_ptr<TRTCCloudDelegate> delegate_;
    Facts facts_;
    std::shared_ptr<Impl> impl_;
};

// Error and warning codes the stand-in sends.
inline constexpr int TRTC_ERR_ROOM_ENTER_FAIL = -3301;
inline constexpr int TRTC_ERR_ENTER_ROOM_PARAM_NULL = -3316;
inline constexpr int TRTC_ERR_SDK_APPID_INVALID = -3317;
inline constexpr int TRTC_ERR_ROOM_ID_INVALID = -3318;
inline constexpr int TRTC_ERR_USER_ID_INVALID = -3319;
inline constexpr int TRTC_ERR_USER_SIG_INVALID = -3320;
inline constexpr int TRTC_ERR_ROOM_REQUEST_ENTER_ROOM_TIMEOUT = -3308;
inline constexpr int TRTC_ERR_CAMERA_START_FAIL = -1301;

}  // namespace qvt
