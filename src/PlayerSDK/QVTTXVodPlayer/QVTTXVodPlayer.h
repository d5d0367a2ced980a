#pragma once

#include "PlayerSDK/Player/QVTPlayer.h"
#include "Platform/Player/TXVodPlayer.h"

namespace qvt {

// The Tencent VOD back-end: loading a URL starts playback; the kit's play events become statuses.
class QVTTXVodPlayer : public QVTPlayer {
public:
    QVTTXVodPlayer() = default;
    ~QVTTXVodPlayer() override;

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
    bool isMuted() const override { return mutedFlag_; }
    void setMuted(bool muted) override;
    void setRate(float rate) override;
    void setStartTime(double milliseconds) override;

    // The kit's event number to the status sent (none for events that change nothing).
    static std::optional<unsigned> statusForEvent(int event);
    const std::shared_ptr<TXVodPlayer>& vodPlayer();
    const std::string& urlPath() const { return urlPath_; }

protected:
    void scrubPause() override { pause(); }
    void scrubResume() override;

private:
    class Listener;
    std::shared_ptr<TXVodPlayer> vodPlayer_;
    std::shared_ptr<Listener> delegateProxy_;
    std::shared_ptr<UIView> fatherView_;
    std::string urlPath_;
    bool mutedFlag_ = false;
};

}  // namespace qvt
