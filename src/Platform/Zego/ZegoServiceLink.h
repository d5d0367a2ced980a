#pragma once

// The kit's link to the local media service, over the one media client. It keeps what the kit asked
// for (the room, its published streams, the streams it plays), so when the service goes away and comes
// back it joins again on its own, with a growing pause between tries, and restores all of it.

#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/Zego/ZegoMediaLink.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace qvt {

class ZegoServiceLink final : public ZegoMediaLink, public std::enable_shared_from_this<ZegoServiceLink> {
public:
    // `kit`: the name the service is told (the in-house engine's stand-in uses this link too).
    static std::shared_ptr<ZegoServiceLink> make(std::weak_ptr<ZegoMediaLinkListener> listener,
                                                 MediaServiceEndpoint endpoint = MediaServiceEndpoint::defaultEndpoint(),
                                                 std::string kit = "zego");
    ~ZegoServiceLink() override;

    // The kit's login code for a service answer (0 stays 0).
    static int loginCodeForServiceCode(std::int32_t code);

    void join(const std::string& room, const std::string& userId, const std::string& userName,
              const std::string& token) override;
    void leave() override;
    void publish(const std::string& streamId) override;
    void unpublish(const std::string& streamId) override;
    void setDeviceState(const std::string& streamId, bool cameraOn, bool micOn) override;
    void sendVideo(const ZegoMediaVideoFrame& frame) override;
    void sendAudio(const ZegoMediaAudioFrame& frame) override;
    void play(const std::string& streamId) override;
    void stop(const std::string& streamId) override;
    // The service's code when it put us out or refused the way back (0 while in).
    std::int32_t refusal() const;

private:
    ZegoServiceLink(std::weak_ptr<ZegoMediaLinkListener> listener, MediaServiceEndpoint endpoint, std::string kit);
    void connectLocked();
    // Under the lock: the join's state and a new connection; answers the connection it replaces, and
    // sets `unreachable` when there is nothing to connect to (the caller answers the listener).
    std::shared_ptr<MediaServiceClient> joinLocked(const std::string& room, const std::string& userId,
                                                   const std::string& userName, const std::string& token,
                                                   bool& unreachable);
    void onMessage(std::uint64_t generation, MediaMessage&& m, VideoFrameBatch& frames);
    void onState(std::uint64_t generation, MediaServiceClient::State state, const std::string& reason);
    void scheduleReconnect();

    std::weak_ptr<ZegoMediaLinkListener> listener_;
    MediaServiceEndpoint endpoint_;
    std::string kit_;
    std::mutex mutex_;
    std::shared_ptr<MediaServiceClient> client_;
    std::uint64_t generation_ = 0;
    bool wantRoom_ = false;
    bool joinedOnce_ = false;
    bool inRoom_ = false;
    bool kicked_ = false;
    std::int32_t refusal_ = 0;
    std::string room_, userId_, userName_, token_;
    std::map<std::string, std::pair<bool, bool>> published_;  // stream -> (camera on, mic on)
    std::set<std::string> playing_;
    double retryDelay_ = 1;
    std::uint64_t reconnectTimer_ = 0;
};

// Hands a received video or audio frame to the listener as the stream `streamId`, a video frame's picture
// gathered in `batch` (its read batch; none: on its own); false for any other message.
bool zegoDeliverFrame(ZegoMediaLinkListener& l, MediaMessage& m, std::string streamId,
                      VideoFrameBatch* batch = nullptr);

}  // namespace qvt
