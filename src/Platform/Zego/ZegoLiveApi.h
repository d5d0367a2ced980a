#pragma once

// A stand-in for ZegoAVKit, shaped like the operations and reports the Zego back-end and the live-line
// player rely on. It meets other clients in the local media service: what it publishes is a test card
// drawn per frame, and everything it reports about played streams (first frame, quality, sound level,
// stalls, side information) is worked out from what really arrives.
//
// Threads: operations are called on the main queue. Reports come on the kit's own callback queue
// ("com.zego.kit.callback"), as the real kit delivers them: a user that touches main-queue state
// re-posts. Audio samples come on the capture queue ("com.zego.kit.capture").

#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class UIView;
class ZegoMediaLink;

struct ZegoUser {
    std::string userID;
    std::string userName;
};

struct ZegoAVConfig {
    CGSize videoEncodeResolution{320, 240};
    CGSize videoCaptureResolution{320, 240};
    std::int64_t fps = 15;
    std::int64_t bitrate = 300000;
    // The kit's presets; 2 is the one the back-end starts from.
    static ZegoAVConfig presetConfigOf(int preset);
};

// Quality of a published or played stream over one monitor cycle.
struct ZegoApiPublishQuality {
    double fps = 0;       // video frames per second
    double kbps = 0;      // video kilobits per second
    double akbps = 0;     // audio kilobits per second
    double afps = 0;      // audio frames per second
    std::int64_t rtt = 0;  // delay, ms
    std::int64_t pktLostRate = 0;  // lost packets, per 255
    std::int64_t quality = 0;      // 0 best … 3 worst
    CGSize size;
};
using ZegoApiPlayQuality = ZegoApiPublishQuality;

struct ZegoAPIStreamExtraPlayInfo {
    std::vector<std::string> rtmpUrls;
};

struct ZegoAudioRecordConfig {
    std::uint32_t mask = 0;  // 1: captured microphone
    std::uint32_t sampleRate = 16000;
    std::uint32_t channels = 1;
};

inline constexpr const char* kZegoDeviceCameraName = "camera";
inline constexpr const char* kZegoDeviceMicrophoneName = "microphone";
inline constexpr const char* kZegoConfigKeepAudioSesionActive = "keep_audio_session_active";

// Live events of played streams (the information carries "StreamID").
enum ZegoLiveEvent : std::int32_t {
    Play_BeginRetry = 1,
    Play_RetrySuccess = 2,
    Play_VideoBreak = 7,
    Play_VideoBreakCancel = 8,
    Play_AudioBreak = 9,
    Play_AudioBreakCancel = 10,
};

class ZegoLiveApiDelegate {
public:
    virtual ~ZegoLiveApiDelegate() = default;
    virtual void onInitSDK(int error) { (void)error; }
    virtual void onLoginChannel(const std::string& channel, std::uint32_t error) { (void)channel, (void)error; }
    virtual void onPlaySucc(const std::string& streamID) { (void)streamID; }
    virtual void onPlayStop(std::uint32_t stopCode, const std::string& streamID) { (void)stopCode, (void)streamID; }
    virtual void onPublishSucc(const std::string& streamID, const std::map<std::string, std::string>& info) {
        (void)streamID, (void)info;
    }
    virtual void onPublishStop(std::uint32_t stopCode, const std::string& streamID) { (void)stopCode, (void)streamID; }
    virtual void onPublishQualityUpdate(const ZegoApiPublishQuality& quality, const std::string& streamID) {
        (void)quality, (void)streamID;
    }
    virtual void onPlayQualityUpdate(const ZegoApiPlayQuality& quality, const std::string& streamID) {
        (void)quality, (void)streamID;
    }
    virtual void onAVEngineStop() {}
    virtual void onRemoteCameraStatusUpdate(int status, const std::string& streamID, int reason) {
        (void)status, (void)streamID, (void)reason;
    }
    virtual void onRemoteMicStatusUpdate(int status, const std::string& streamID, int reason) {
        (void)status, (void)streamID, (void)reason;
    }
    virtual void onVideoSizeChanged(const std::string& streamID, int width, int height) {
        (void)streamID, (void)width, (void)height;
    }
};

class ZegoLiveEventDelegate {
public:
    virtual ~ZegoLiveEventDelegate() = default;
    virtual void zego_onLiveEvent(std::int32_t event, const std::map<std::string, std::string>& info) {
        (void)event, (void)info;
    }
};

class ZegoDeviceEventDelegate {
public:
    virtual ~ZegoDeviceEventDelegate() = default;
    virtual void zego_onDevice(const std::string& deviceName, int error) { (void)deviceName, (void)error; }
};

class ZegoMediaSideDelegate {
public:
    virtual ~ZegoMediaSideDelegate() = default;
    virtual void onRecvMediaSideInfo(const std::string& data, const std::string& streamID) { (void)data, (void)streamID; }
};

class ZegoMixStreamDelegate {
public:
    virtual ~ZegoMixStreamDelegate() = default;
    virtual void onMixStreamConfigUpdate(int errorCode, const std::string& mixStream,
                                         const std::map<std::string, std::string>& info) {
        (void)errorCode, (void)mixStream, (void)info;
    }
};

class ZegoLiveApiAudioRecordDelegate {
public:
    virtual ~ZegoLiveApiAudioRecordDelegate() = default;
    virtual void onAudioRecord(const std::string& audioData, int sampleRate, int numOfChannels, int bitDepth,
                               unsigned type) = 0;
};

class ZegoLiveApi : public std::enable_shared_from_this<ZegoLiveApi> {
public:
    // ---- Kit-wide settings (apply to API objects made later) ----
    static void setLogLevel(int level);
    static void setBusinessType(int type);
    static void requireHardwareDecoder(bool on);
    static void requireHardwareEncoder(bool on);
    // "key=value"; the stand-in keeps them for tests to read.
    static void setConfig(const std::string& config);
    static std::vector<std::string> configs();
    // The audio tuning calls of every API object and the kit, in order ("agc on", "play volume 100", …),
    // for tests to read; cleared on request.
    static std::vector<std::string> tuningLog();
    static void clearTuningLog();
    static void setAudioDeviceMode(int mode);
    static void setPlayQualityMoniterCycle(std::uint32_t milliseconds);
    static std::string version();
    // Where the kit finds the media service, and the user signing its joins (the local service checks
    // the signature against the app signature). Set by the host before API objects are made.
    static void setMediaServiceAddress(std::string host, std::uint16_t port);

    // The app id and the decoded app signature; reports onInitSDK once its engine is up.
    static std::shared_ptr<ZegoLiveApi> initWithAppID(std::int64_t appID, std::string appSignature);
    ~ZegoLiveApi();

    void setDelegate(std::weak_ptr<ZegoLiveApiDelegate> delegate);
    void setLiveEventDelegate(std::weak_ptr<ZegoLiveEventDelegate> delegate);
    void setDeviceEventDelegate(std::weak_ptr<ZegoDeviceEventDelegate> delegate);
    void setAudioRecordDelegate(std::weak_ptr<ZegoLiveApiAudioRecordDelegate> delegate);
    std::shared_ptr<ZegoLiveApiDelegate> delegate() const;
    // Whether the engine has reported onInitSDK already (and with which error).
    std::optional<int> initResult() const;

    // ---- Engine settings ----
    void enableAGC(bool on);
    void setPlayVolume(int volume);
    int playVolume() const;
    void enableSoftwareAEC(bool on);
    void enableNoiseSuppress(bool on);
    void setAECMode(int mode);
    void setAudioBitrate(int bitrate);
    void setAVConfig(const ZegoAVConfig& config);
    ZegoAVConfig avConfig() const;
    void setLatencyMode(int mode);
    void setVideoCodecId(int codec, int channelIndex);

    // ---- Channel ----
    bool loginChannel(const std::string& channel, const ZegoUser& user);
    bool logoutChannel();

    // ---- Publish ----
    void setLocalView(std::shared_ptr<UIView> view);
    void setLocalViewMode(int mode);
    void setCapturePipelineScaleMode(int mode);
    bool startPreview();
    bool stopPreview();
    bool startPublishingWithTitle(const std::string& title, const std::string& streamID);
    bool stopPublishing();
    bool enableMic(bool on);
    bool enableCamera(bool on);
    bool isCameraOn() const;
    bool isMicOn() const;
    bool setFrontCam(bool front);
    void enableCaptureMirror(bool on);
    void enablePreviewMirror(bool on);
    bool setAppOrientation(int orientation);
    float getCaptureSoundLevel() const;
    // Side information carried in-band with the next published frame.
    void sendMediaSideInfo(const std::string& data);
    void enableSelectedAudioRecord(const ZegoAudioRecordConfig& config);

    // ---- Play ----
    bool setRemoteView(int index, std::shared_ptr<UIView> view);
    bool setRemoteViewMode(int index, int mode);
    bool startPlayStream(const std::string& streamID, int index);
    bool startPlayStream(const std::string& streamID, int index, const ZegoAPIStreamExtraPlayInfo& extraInfo);
    bool stopPlayStream(const std::string& streamID);
    bool activateVideoPlayStream(int index, bool active);
    bool activateAudioPlayStream(int index, bool active);
    bool setPlayVolume(int volume, int index);
    float getRemoteSoundLevel(int index) const;

    // ---- Faults a test can inject ----
    // The start-up result the next API object reports (then 0 again).
    static void failNextInit(int error);
    // A capture device fails (reported to the device-event delegate).
    void simulateDeviceError(const std::string& deviceName, int error);
    // Blocks until the kit's callback thread has run everything handed to it so far.
    void drainCallbacks();

    struct Impl;

private:
    ZegoLiveApi();
    std::shared_ptr<Impl> impl_;
};

// The media-side-information object; its delegate hears side information of played streams.
class ZegoMediaSideInfo {
public:
    void setMediaSideDelegate(std::weak_ptr<ZegoMediaSideDelegate> delegate);
    std::shared_ptr<ZegoMediaSideDelegate> mediaSideDelegate() const;
    void setMediaSideFlags(bool start, bool onlyAudioPublish, int mediaInfoType, int seiSendType, int channelIndex);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<ZegoMediaSideDelegate> delegate_;
};

struct ZegoMixStreamInfo {
    std::string streamID;
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct ZegoCompleteMixStreamConfig {
    bool outputIsUrl = false;
    std::string outputStream;
    std::int64_t outputFps = 0;
    std::int64_t outputBitrate = 0;
    int outputAudioConfig = 0;
    CGSize outputResolution;
    std::optional<std::vector<ZegoMixStreamInfo>> inputStreamList;
};

class ZegoStreamMixer {
public:
    explicit ZegoStreamMixer(std::shared_ptr<ZegoLiveApi> api = nullptr) : api_(std::move(api)) {}
    void setDelegate(std::weak_ptr<ZegoMixStreamDelegate> delegate) { delegate_ = std::move(delegate); }
    bool mixStream(const ZegoCompleteMixStreamConfig& config, int seq);
    // What the mixer relays now (empty when stopped).
    const ZegoCompleteMixStreamConfig& current() const { return current_; }

private:
    std::shared_ptr<ZegoLiveApi> api_;
    std::weak_ptr<ZegoMixStreamDelegate> delegate_;
    ZegoCompleteMixStreamConfig current_;
};

}  // namespace qvt
