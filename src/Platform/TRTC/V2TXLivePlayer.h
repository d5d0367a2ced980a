#pragma once

// The Tencent kit's live pull player: plays one stream from a line URL of the local media service's
// line hosts (rtmp://host:port/<room>/<streamId>) into a view. Reports reach the observer on the main
// queue, in order. Main thread.

#include "Platform/MediaService/MediaCodec.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

class UIView;
class VideoFrameView;
class MediaServiceClient;

// V2TXLiveCode values the player reports.
inline constexpr std::int32_t V2TXLIVE_OK = 0;
inline constexpr std::int32_t V2TXLIVE_ERROR_INVALID_PARAMETER = -2;
inline constexpr std::int32_t V2TXLIVE_ERROR_DISCONNECTED = -8;

enum V2TXLiveFillMode : std::int32_t { V2TXLiveFillModeFill = 0, V2TXLiveFillModeFit = 1 };

class V2TXLivePlayerObserver {
public:
    virtual ~V2TXLivePlayerObserver() = default;
    virtual void onError(std::int32_t code, const std::string& message) { (void)code, (void)message; }
    virtual void onConnected() {}
    virtual void onVideoPlaying(bool firstPlay) { (void)firstPlay; }
    virtual void onAudioPlaying(bool firstPlay) { (void)firstPlay; }
    virtual void onVideoLoading() {}
    virtual void onAudioLoading() {}
};

class V2TXLivePlayer : public std::enable_shared_from_this<V2TXLivePlayer> {
public:
    static std::shared_ptr<V2TXLivePlayer> make();
    ~V2TXLivePlayer();

    void setObserver(std::weak_ptr<V2TXLivePlayerObserver> observer) { observer_ = std::move(observer); }
    void setCacheParams(double minTime, double maxTime) { minCache_ = minTime, maxCache_ = maxTime; }
    void setRenderView(const std::shared_ptr<UIView>& view);
    void setRenderFillMode(V2TXLiveFillMode mode);
    // Starts pulling; V2TXLIVE_ERROR_INVALID_PARAMETER for a URL that is not a line URL.
    std::int32_t startLivePlay(const std::string& url);
    std::int32_t stopPlay();
    bool isPlaying() const { return client_ != nullptr; }
    void setPlayoutVolume(std::int32_t volume) { volume_ = volume; }
    std::int32_t playoutVolume() const { return volume_; }
    std::size_t framesReceived() const { return frames_; }

private:
    V2TXLivePlayer() = default;
    void attach();
    void onVideo(std::uint64_t generation, int width, int height, std::uint8_t format, MediaBytes data);
    void onClosed(std::uint64_t generation, const std::string& reason);

    std::weak_ptr<V2TXLivePlayerObserver> observer_;
    std::shared_ptr<UIView> view_;
    std::shared_ptr<VideoFrameView> frameView_;
    V2TXLiveFillMode fillMode_ = V2TXLiveFillModeFill;
    std::shared_ptr<MediaServiceClient> client_;
    std::uint64_t generation_ = 0;
    bool firstVideo_ = true;
    std::size_t frames_ = 0;
    std::int32_t volume_ = 100;
    double minCache_ = 1.0, maxCache_ = 5.0;
};

}  // namespace qvt
