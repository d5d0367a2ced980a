#pragma once

// The real-time media back-end the stream manager drives: one engine (ZegoAVKit 1, TRTC 2, Zundra 3)
// in one stream channel. Every delegate call comes on the main queue.

#include "Base/Core/QVTError.h"
#include "LiveStreamSDK/Core/QVTLiveStreamConfig.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTLiveStream;

// What a back-end tells its owner. Every operation has an empty default.
class QVTLiveStreamDelegate {
public:
    virtual ~QVTLiveStreamDelegate() = default;
    // The stream channel was entered (no error) or could not be.
    virtual void liveStreamDidJoinChannel(QVTLiveStream& stream, const std::optional<QVTError>& error) {
        (void)stream, (void)error;
    }
    // The stream channel was left (asked for, or lost).
    virtual void liveStreamDidLeaveChannel(QVTLiveStream& stream) { (void)stream; }
    // A media side-information item carried in a played stream.
    virtual void liveStreamDidReceiveMediaSideInfo(QVTLiveStream& stream, const std::string& data,
                                                   const std::string& streamId) {
        (void)stream, (void)data, (void)streamId;
    }
};

class QVTLiveStream : public std::enable_shared_from_this<QVTLiveStream> {
public:
    using Factory = std::function<std::shared_ptr<QVTLiveStream>(std::uint64_t type,
                                                                 std::shared_ptr<QVTLiveStreamConfig> config)>;

    virtual ~QVTLiveStream() = default;

    // The back-end for a service type (1 ZegoAVKit, 2 TRTC, 3 Zundra), made by the factory
    // registered for it, else a loopback back-end of that type; none for any other type.
    static std::shared_ptr<QVTLiveStream> liveStreamWithType(std::uint64_t type,
                                                             std::shared_ptr<QVTLiveStreamConfig> config);
    // Installs the maker of one service type's back-end (an empty factory removes it). Main thread.
    static void registerBackEnd(std::uint64_t type, Factory factory);

    virtual std::uint64_t liveStreamType() const = 0;

    void setDelegate(std::weak_ptr<QVTLiveStreamDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<QVTLiveStreamDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<QVTLiveStreamConfig>& config() const { return config_; }

    // Enters the stream channel and starts publishing; with `enterRoom` false the engine is only
    // prepared and joinRoomForLargeClass enters later. Answered by liveStreamDidJoinChannel.
    virtual void joinChannel(const std::string& channelId, const std::string& userId, const std::string& userName,
                             bool enterRoom) = 0;
    // Answered by liveStreamDidLeaveChannel.
    virtual void leaveChannel() = 0;
    // The RTC room of a large class (only the TRTC engine has one; others do nothing).
    virtual void joinRoomForLargeClass() {}
    virtual void leaveRoomForLargeClass() {}

    virtual void startPublish() { publishing_ = true; }
    virtual void stopPublish() { publishing_ = false; }
    bool isPublishing() const { return publishing_; }
    // Server-side recording of the published stream.
    virtual void startServerRecording() { serverRecording_ = true; }
    virtual void stopServerRecording() { serverRecording_ = false; }
    bool isServerRecording() const { return serverRecording_; }

    // New capture and encode settings for the published stream.
    virtual void switchPublishConfig(std::shared_ptr<QVTLiveStreamConfig> config) { config_ = std::move(config); }
    virtual void setLocalPreviewMirror(bool mirror) { previewMirror_ = mirror; }
    virtual void setEncoderMirror(bool mirror) { encoderMirror_ = mirror; }
    bool localPreviewMirror() const { return previewMirror_; }
    bool encoderMirror() const { return encoderMirror_; }

protected:
    explicit QVTLiveStream(std::shared_ptr<QVTLiveStreamConfig> config) : config_(std::move(config)) {}

private:
    std::weak_ptr<QVTLiveStreamDelegate> delegate_;
    std::shared_ptr<QVTLiveStreamConfig> config_;
    bool publishing_ = false;
    bool serverRecording_ = false;
    bool previewMirror_ = false;
    bool encoderMirror_ = false;
};

}  // namespace qvt
