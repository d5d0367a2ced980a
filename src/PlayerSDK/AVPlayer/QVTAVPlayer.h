#pragma once

#include "PlayerSDK/Player/QVTPlayer.h"
#include "Platform/Player/AVPlayer.h"
#include "Platform/Reactive/Disposable.h"

#include <vector>

namespace qvt {

// The system-player back-end: item, player and layer made at the first play, statuses from the item's
// state and from the notifications of its own item only.
class QVTAVPlayer : public QVTPlayer {
public:
    QVTAVPlayer() = default;
    ~QVTAVPlayer() override;

    void create(const std::shared_ptr<UIView>& view) override;
    void loadURL(const std::optional<std::string>& url) override;
    void play() override;
    bool isPlaying() override;
    void pause() override;
    void stop() override;
    void seekToTime(double milliseconds) override;
    double currentTime() override;
    double totalTime() override;
    double bufferDuration() override;
    void destory() override;
    bool isMuted() const override;
    void setMuted(bool muted) override;
    void setRate(float rate) override;
    void setStartTime(double milliseconds) override { (void)milliseconds; }

    // The notification centre the items post to (the default centre when none); set before play.
    void setNotificationCenter(NotificationCenter* center) { center_ = center; }
    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    const std::shared_ptr<AVPlayerItem>& playerItem() const { return playerItem_; }
    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }
    bool shouldPlayAfterPrepare() const { return shouldPlayAfterPrepare_; }
    bool shouldSeekAfterPrepare() const { return shouldSeekAfterPrepare_; }

protected:
    void scrubPause() override;
    void scrubResume() override;

private:
    void observe(const std::shared_ptr<AVPlayerItem>& item);
    void onItemStatus();
    void endObserving();

    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<AVPlayerItem> playerItem_;
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    bool shouldPlayAfterPrepare_ = false;
    bool shouldSeekAfterPrepare_ = false;
    double time_ = 0;
    NotificationCenter* center_ = nullptr;
    std::vector<Disposable> observations_;
};

}  // namespace qvt
