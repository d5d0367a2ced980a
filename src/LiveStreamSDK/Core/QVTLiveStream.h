#pragma once

// The real-time media back-end the stream manager drives: one engine (ZegoAVKit 1, TRTC 2, Zundra 3)
// in one stream channel. The base is a complete, inert back-end: every operation does nothing and
// answers a fixed value, so it stands in for a line type without a kit. Every delegate call comes on
// the main queue, except captured microphone samples (see QVTLiveStreamAudioDataDelegate).

#include "Base/Core/QVTError.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Runtime/Clock.h"
#include "LiveStreamSDK/Core/QVTLiveStreamConfig.h"
#include "LiveStreamSDK/Core/QVTLiveStreamNetworkInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTLiveStream;
class QVTLiveStreamLogger;
class UIView;

// Line types (also "live-stream type", "SDK type").
inline constexpr std::uint64_t QVTLiveStreamTypeNone = 0;
inline constexpr std::uint64_t QVTLiveStreamTypeZego = 1;
inline constexpr std::uint64_t QVTLiveStreamTypeTRTC = 2;
inline constexpr std::uint64_t QVTLiveStreamTypeZundra = 3;

// View content mode across the interface: 0 fit (letterboxed), 1 fill (cropped).
inline constexpr std::int64_t QVTLiveStreamContentModeFit = 0;
inline constexpr std::int64_t QVTLiveStreamContentModeFill = 1;

// Device kinds of onDeviceError (0: engine or channel failure that concerns neither device).
inline constexpr std::int64_t QVTLiveStreamDeviceKindEngine = 0;
inline constexpr std::int64_t QVTLiveStreamDeviceKindCamera = 1;
inline constexpr std::int64_t QVTLiveStreamDeviceKindMicrophone = 2;

// What a back-end tells its owner, on the main queue. Every operation has an empty default.
// Times of the stall reports are wall-clock seconds since 1970 (the clock's wallNow()).
class QVTLiveStreamDelegate {
public:
    virtual ~QVTLiveStreamDelegate() = default;

    // A join finished; no error: the back-end is in the channel.
    virtual void onJoinChannel(const std::string& channel, const std::optional<QVTError>& error) {
        (void)channel, (void)error;
    }
    virtual void onLeaveChannel(const std::string& channel) { (void)channel; }
    virtual void onPublishStreamSuccess(const std::string& streamId, const std::string& channel) {
        (void)streamId, (void)channel;
    }
    // Publishing stopped, by request (no error) or by failure.
    virtual void onPublishStreamStop(const std::string& streamId, const std::string& channel,
                                     const std::optional<QVTError>& error) {
        (void)streamId, (void)channel, (void)error;
    }
    virtual void onPlayStreamSuccess(const std::string& streamId, const std::string& channel) {
        (void)streamId, (void)channel;
    }
    virtual void onPlayStreamStop(const std::string& streamId, const std::string& channel,
                                  const std::optional<QVTError>& error) {
        (void)streamId, (void)channel, (void)error;
    }
    virtual void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) { (void)info; }
    virtual void onUpdatePlayStream(const std::string& streamId, const QVTLiveStreamNetworkInfo& netWorkInfo) {
        (void)streamId, (void)netWorkInfo;
    }
    virtual void onUpdatePublishAudioVolume(std::uint64_t volume) { (void)volume; }
    virtual void onUpdatePlayStreamAudioVolume(const std::string& streamId, std::uint64_t audioVolume) {
        (void)streamId, (void)audioVolume;
    }
    // kind: QVTLiveStreamDeviceKindCamera, ...Microphone or ...Engine.
    virtual void onDeviceError(std::int64_t kind, const QVTError& error) { (void)kind, (void)error; }
    virtual void onAudioStopBuffer(const std::string& streamId, TimeInterval startTime, TimeInterval endTime) {
        (void)streamId, (void)startTime, (void)endTime;
    }
    virtual void onVideoStopBuffer(const std::string& streamId, TimeInterval startTime, TimeInterval endTime) {
        (void)streamId, (void)startTime, (void)endTime;
    }

    // Earlier forms, still called beside the ones above until the stream manager has moved over.
    virtual void liveStreamDidJoinChannel(QVTLiveStream& stream, const std::optional<QVTError>& error) {
        (void)stream, (void)error;
    }
    virtual void liveStreamDidLeaveChannel(QVTLiveStream& stream) { (void)stream; }
    virtual void liveStreamDidReceiveMediaSideInfo(QVTLiveStream& stream, const std::string& data,
                                                   const std::string& streamId) {
        (void)stream, (void)data, (void)streamId;
    }
};

// Captured microphone samples (PCM bytes). May be called on a kit thread: a consumer must not assume
// the main queue.
class QVTLiveStreamAudioDataDelegate {
public:
    virtual ~QVTLiveStreamAudioDataDelegate() = default;
    virtual void onAudioRecord(const std::string& data, std::int32_t sampleRate, std::int32_t numOfChannels,
                               std::int32_t bitDepth) = 0;
};

// Side information carried inside a played stream, on the main queue.
class QVTLiveStreamSideMsgDelegate {
public:
    virtual ~QVTLiveStreamSideMsgDelegate() = default;
    virtual void onRecvMediaSideInfoWithData(const std::string& data, const std::string& stream) = 0;
};

class QVTLiveStream : public std::enable_shared_from_this<QVTLiveStream> {
public:
    using Factory = std::function<std::shared_ptr<QVTLiveStream>(std::uint64_t type,
                                                                 std::shared_ptr<QVTLiveStreamConfig> config)>;
    // Stream id -> extra RTMP play sources for it.
    using ExtraInfo = std::map<std::string, std::vector<std::string>>;

    // An inert back-end (what the factory makes for a type without a kit).
    QVTLiveStream() = default;
    virtual ~QVTLiveStream() = default;
    QVTLiveStream(const QVTLiveStream&) = delete;
    QVTLiveStream& operator=(const QVTLiveStream&) = delete;

    // The back-end of a line type: the maker registered for 1, 2 or 3; an inert base for any other
    // type (or a known type nobody registered). liveStreamType() is the requested type either way.
    static std::shared_ptr<QVTLiveStream> liveStreamWithLiveStreamType(std::uint64_t type,
                                                                       std::shared_ptr<QVTLiveStreamConfig> config);
    // Earlier form: no back-end for types other than 1 to 3, nor for a known type nobody registered.
    static std::shared_ptr<QVTLiveStream> liveStreamWithType(std::uint64_t type,
                                                             std::shared_ptr<QVTLiveStreamConfig> config);
    // Installs the maker of one line type's back-end in the shared factory (an empty factory removes
    // it). Main thread. A room makes its back-ends from its own factory (QVTLiveServices).
    static void registerBackEnd(std::uint64_t type, Factory factory);
    static bool hasBackEnd(std::uint64_t type);

    // --- properties
    std::uint64_t liveStreamType() const { return liveStreamType_; }
    void setLiveStreamType(std::uint64_t type) { liveStreamType_ = type; }
    void setDelegate(std::weak_ptr<QVTLiveStreamDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<QVTLiveStreamDelegate> delegate() const { return delegate_.lock(); }
    // Read on the kits' audio threads while the main queue may set it.
    void setAudioDataDelegate(std::weak_ptr<QVTLiveStreamAudioDataDelegate> d) {
        std::lock_guard lock(audioDataDelegateMutex_);
        audioDataDelegate_ = std::move(d);
    }
    std::shared_ptr<QVTLiveStreamAudioDataDelegate> audioDataDelegate() const {
        std::lock_guard lock(audioDataDelegateMutex_);
        return audioDataDelegate_.lock();
    }
    void setMediaSideMsgDelegate(std::weak_ptr<QVTLiveStreamSideMsgDelegate> d) { mediaSideMsgDelegate_ = std::move(d); }
    std::shared_ptr<QVTLiveStreamSideMsgDelegate> mediaSideMsgDelegate() const { return mediaSideMsgDelegate_.lock(); }
    bool isInChannel() const { return inChannel_; }
    bool isPublishing() const { return publishing_; }
    const ExtraInfo& extraInfo() const { return extraInfo_; }
    void setExtraInfo(ExtraInfo info) { extraInfo_ = std::move(info); }
    bool isPreviewMirrorMode() const { return previewMirrorMode_; }
    bool isCaptureMirrorMode() const { return captureMirrorMode_; }
    // The configuration the back-end was made with (none for an inert base).
    const std::shared_ptr<QVTLiveStreamConfig>& config() const { return config_; }
    // The logger of the back-end's lines (QVTLiveStreamLogger's shared one unless the creator hands one in).
    std::shared_ptr<QVTLiveStreamLogger> logger() const;
    void setLogger(std::shared_ptr<QVTLiveStreamLogger> logger) { logger_ = std::move(logger); }

    // --- operations (main thread); the inert base's answer in brackets
    // Applies fps, bitrate and the resolutions to the running publish. [stores it]
    virtual void switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) { config_ = std::move(config); }
    // Short form of the join (enterRoom true). [nothing]
    virtual void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName) {
        joinChannel(channelId, userId, userName, true);
    }
    // Answered by onJoinChannel; with enterRoom false a large class's engine is only prepared and
    // joinRoomForLargeClass enters later. [nothing, no event follows]
    virtual void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName,
                             bool enterRoom) {
        (void)channelId, (void)userId, (void)userName, (void)enterRoom;
    }
    // Answered by onLeaveChannel. [nothing]
    virtual void leaveChannel() {}
    // The RTC room of a large class (only the TRTC engine has one). [nothing]
    virtual void joinRoomForLargeClass() {}
    virtual void leaveRoomForLargeClass() {}
    // Captured microphone samples to audioDataDelegate. [nothing]
    virtual void startAudioRecordWithSampleRate(std::int64_t sampleRate, std::int64_t channel) {
        (void)sampleRate, (void)channel;
    }
    virtual void stopAudioRecord() {}
    // True when publishing was started; then onPublishStreamSuccess or onPublishStreamStop. [false]
    virtual bool startPublish(const std::string& streamId) {
        (void)streamId;
        return false;
    }
    virtual void stopPublish() {}
    virtual void startPreview(std::shared_ptr<UIView> view, std::int64_t contentMode) { (void)view, (void)contentMode; }
    virtual void stopPreview() {}
    // No view: audio only (where the engine allows it). True when playing was started; then
    // onPlayStreamSuccess or onPlayStreamStop. [false]
    virtual bool startPlayStream(const std::string& streamId, std::shared_ptr<UIView> inView,
                                 std::int64_t contentMode) {
        (void)streamId, (void)inView, (void)contentMode;
        return false;
    }
    virtual void stopPlayStream(const std::string& streamId) { (void)streamId; }
    virtual void setAudioVolume(const std::string& streamId, std::int32_t voluem) { (void)streamId, (void)voluem; }
    // setStream:audioMute: and setStream:videoMute: (one C++ name each).
    virtual void setStreamAudioMute(const std::string& streamId, bool audioMute) { (void)streamId, (void)audioMute; }
    virtual void setStreamVideoMute(const std::string& streamId, bool videoMute) { (void)streamId, (void)videoMute; }
    virtual bool isEnableMicrophone() const { return false; }
    virtual bool isEnableCamera() const { return false; }
    virtual void enableMicrophone(bool enable) { (void)enable; }
    virtual void enableCamera(bool enable) { (void)enable; }
    // Server-side recording (or relay) of the published stream. [false]
    virtual bool startServerRecordWithStreamId(const std::string& streamId) {
        (void)streamId;
        return false;
    }
    virtual void stopServerRecord() {}
    // [true]
    virtual bool rotateCaptureWithOrientation(std::int64_t orientation) {
        (void)orientation;
        return true;
    }
    // 0 front, any other value back. [false]
    virtual bool setCameraPosition(std::int64_t position) {
        (void)position;
        return false;
    }
    virtual void setPreviewResolution(CGSize size) { (void)size; }
    virtual void setEncodeResolution(CGSize size) { (void)size; }
    // Store the flag, then re-apply both through changeMirrorMode (also when unchanged).
    void setCaptureMirrorMode(bool mirror);
    void setPreviewMirrorMode(bool mirror);
    virtual void changeMirrorMode() {}

    // --- earlier forms, kept until the stream manager and view models have moved over
    void setLocalPreviewMirror(bool mirror) { setPreviewMirrorMode(mirror); }
    void setEncoderMirror(bool mirror) { setCaptureMirrorMode(mirror); }
    bool localPreviewMirror() const { return previewMirrorMode_; }
    bool encoderMirror() const { return captureMirrorMode_; }
    void startServerRecording() { serverRecording_ = true; }
    void stopServerRecording() {
        serverRecording_ = false;
        stopServerRecord();
    }
    bool isServerRecording() const { return serverRecording_; }

protected:
    explicit QVTLiveStream(std::shared_ptr<QVTLiveStreamConfig> config) : config_(std::move(config)) {}

    void setInChannel(bool in) { inChannel_ = in; }
    void setPublishing(bool publishing) { publishing_ = publishing; }

    // Delegate calls for concrete back-ends (main queue): each reaches the delegate in both forms.
    void notifyJoinChannel(const std::string& channel, const std::optional<QVTError>& error);
    void notifyLeaveChannel(const std::string& channel);
    void notifyMediaSideInfo(const std::string& data, const std::string& streamId);

private:
    std::uint64_t liveStreamType_ = 0;
    std::weak_ptr<QVTLiveStreamDelegate> delegate_;
    mutable std::mutex audioDataDelegateMutex_;
    std::weak_ptr<QVTLiveStreamAudioDataDelegate> audioDataDelegate_;
    std::weak_ptr<QVTLiveStreamSideMsgDelegate> mediaSideMsgDelegate_;
    std::shared_ptr<QVTLiveStreamConfig> config_;
    std::shared_ptr<QVTLiveStreamLogger> logger_;
    ExtraInfo extraInfo_;
    bool inChannel_ = false;
    bool publishing_ = false;
    bool previewMirrorMode_ = false;
    bool captureMirrorMode_ = false;
    bool serverRecording_ = false;
};

}  // namespace qvt
