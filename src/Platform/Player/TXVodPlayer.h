#pragma once

// The Tencent kit's on-demand player, as the VOD back-end calls it, over our own media playback.

#include "Platform/Player/AVPlayer.h"

#include <boost/json/object.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class TXVodPlayer;

// Play events the player sends.
enum : int {
    PLAY_EVT_PLAY_BEGIN = 2004,
    PLAY_EVT_PLAY_END = 2006,
    PLAY_EVT_PLAY_LOADING = 2007,
    PLAY_EVT_VOD_PLAY_PREPARED = 2013,
    PLAY_EVT_VOD_LOADING_END = 2014,
    PLAY_ERR_NET_DISCONNECT = -2301,
    PLAY_ERR_FILE_NOT_FOUND = -2303,
};

class TXVodPlayListener {
public:
    virtual ~TXVodPlayListener() = default;
    virtual void onPlayEvent(TXVodPlayer& player, int event, const boost::json::object& param) { (void)player, (void)event, (void)param; }
    virtual void onNetStatus(TXVodPlayer& player, const boost::json::object& param) { (void)player, (void)param; }
};

struct TXVodPlayConfig {
    bool smoothSwitchBitrate = false;
    double progressInterval = 0.5;
};

// Main thread only; events arrive on the main queue.
class TXVodPlayer : public std::enable_shared_from_this<TXVodPlayer> {
public:
    TXVodPlayer() = default;
    ~TXVodPlayer();

    void setVodDelegate(std::weak_ptr<TXVodPlayListener> delegate) { delegate_ = std::move(delegate); }
    void setEnableHWAcceleration(bool enable) { hw_ = enable; }
    void setConfig(const TXVodPlayConfig& config) { config_ = config; }
    const TXVodPlayConfig& config() const { return config_; }
    // Puts the video into `view` at `index` among its subviews.
    void setupVideoWidget(const std::shared_ptr<UIView>& view, std::size_t index);
    // 0 fills the view (cropping), 1 fits the picture.
    void setRenderMode(int mode);
    // Starts loading and playing the URL from the start time; 0 when started.
    int startVodPlay(const std::string& url);
    // Seconds from which the next startVodPlay begins.
    void setStartTime(double seconds) { startTime_ = seconds; }
    int seek(double seconds);
    void pause();
    void resume();
    int stopPlay();
    bool isPlaying() const;
    double currentPlaybackTime() const;
    double duration() const;
    double playableDuration() const;
    void setMute(bool mute);
    void setRate(float rate);
    const std::shared_ptr<AVPlayerItem>& item() const { return item_; }
    const std::shared_ptr<AVPlayerLayer>& layer() const { return layer_; }

    // The kit-wide log level (TXLiveBase).
    static void setLogLevel(int level);
    static int logLevel();

private:
    void event(int code);
    void teardown();
    std::weak_ptr<TXVodPlayListener> delegate_;
    TXVodPlayConfig config_;
    bool hw_ = false;
    std::weak_ptr<UIView> widget_;
    std::size_t widgetIndex_ = 0;
    int renderMode_ = 1;
    double startTime_ = 0;
    float rate_ = 1;
    bool muted_ = false;
    bool paused_ = false;
    bool loading_ = false;
    std::string url_;
    std::shared_ptr<AVPlayerItem> item_;
    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<AVPlayerLayer> layer_;
    std::vector<Disposable> observations_;
    std::shared_ptr<NotificationCenter> center_ = std::make_shared<NotificationCenter>();
};

}  // namespace qvt
