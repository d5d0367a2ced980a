#pragma once

// The recorded-video timeline over real players. Every user's recorded files lie on one time axis; the
// baseline user's files play back to back in one player whose position is the clock of the replay,
// and every other shown user's player is brought back to that clock when it drifts by more than half a
// second. The playing view model shows users through `startPlayWithRemoteView` / `stopPlayWithUid`.

#include "Base/Core/QVTError.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVideoManager.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Player/AVPlayer.h"
#include "Platform/Reactive/Disposable.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvt {

// One recorded file on the timeline, with the player item made for it once.
class QVTPlaybackVideoModel {
public:
    // Each item reads ahead at most this much, so a class with many long files stays small.
    static constexpr std::size_t kItemBufferBytes = 8u << 20;

    // `center` receives the item's notifications.
    static std::shared_ptr<QVTPlaybackVideoModel> initWithVideoItem(QVTPlaybackVideoItem item,
                                                                    NotificationCenter* center);

    // Covers [begin, begin + duration).
    bool containsTime(std::uint64_t time) const;
    // The file's position as a log-clock time: begin plus the item's position.
    std::uint64_t currentTime() const;
    std::uint64_t endTime() const { return item.beginTime + item.duration; }

    QVTPlaybackVideoItem item;
    std::shared_ptr<AVPlayerItem> playerItem;
    // Clock time of the last correcting seek; none before the first.
    std::optional<TimeInterval> lastSeekTime;
};

// The view a user's recording shows in: it holds the player's layer, filled edge to edge.
class QVTRoomPlaybackVideoView : public UIView {
public:
    static std::shared_ptr<QVTRoomPlaybackVideoView> initWithFrame(const CGRect& frame, std::shared_ptr<AVPlayer> player);
    QVTRoomPlaybackVideoView(const CGRect& frame, std::shared_ptr<AVPlayer> player);
    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return layer_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<AVPlayerLayer> layer_;
};

// One shown user.
struct QVTPlaybackUserPlayerModel {
    std::shared_ptr<AVPlayer> player;
    std::shared_ptr<QVTRoomPlaybackVideoView> playerView;
    // The user is meant to be shown: set by showing, cleared by stopping. Pausing the timeline keeps it.
    bool playing = false;
    Disposable rateObservation;
};

class QVTPlaybackBaselineVideoManager final : public QVTPlaybackTimeline,
                                              public QVTPlaybackVideoManaging,
                                              public std::enable_shared_from_this<QVTPlaybackBaselineVideoManager> {
    struct Token {};

public:
    static constexpr TimeInterval kTickInterval = 0.1;
    // A shown user's file is re-seeked only when off by more than this (ms) ...
    static constexpr std::int64_t kDriftThreshold = 500;
    // ... and not within this long of its previous correcting seek (sync pass; baseline on readiness).
    static constexpr TimeInterval kSyncSeekSpacing = 10.0;
    static constexpr TimeInterval kReadySeekSpacing = 2.0;

    // Error code 1: the baseline video failed to play.
    static std::string pvm_errorDescriptionWithCode(std::int64_t code);
    static QVTError playbackVideoManagerErrorWithCode(std::int64_t code);

    // `userVideoModels` holds every user's files; `baselineVideos` the baseline user's (the same
    // files as the map's entry for `baselineUid`, which they replace there). The services' centre
    // receives the items' notifications and the audio-session interruptions.
    static std::shared_ptr<QVTPlaybackBaselineVideoManager> initWithBeginTime(
        QVTPlaybackTimelineServices services, std::uint64_t beginTime, std::uint64_t totalTime,
        const std::map<std::string, std::vector<QVTPlaybackVideoItem>>& userVideoModels,
        const std::vector<QVTPlaybackVideoItem>& baselineVideos, std::string baselineUid);
    QVTPlaybackBaselineVideoManager(Token, QVTPlaybackTimelineServices services, std::uint64_t beginTime,
                                    std::uint64_t totalTime, std::string baselineUid);
    ~QVTPlaybackBaselineVideoManager() override;

    // ---- The engine's interface ----
    void setDelegate(std::weak_ptr<QVTPlaybackVideoManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    void start() override;
    void pause() override;
    void stop() override;
    bool stopped() const override { return stopped_; }
    std::uint64_t progress() const override { return progress_; }
    std::uint64_t totalTime() const override { return totalTime_; }
    std::uint64_t currentTime() const override { return currentTime_; }
    void seek(std::uint64_t progress) override;

    // ---- The playing view model's interface ----
    void startPlayWithRemoteView(const std::shared_ptr<UIView>& view, const std::string& uid) override;
    void stopPlayWithUid(const std::string& uid) override;

    // The players' rate while running (the replay's speed); 1 unless set.
    void setRate(double rate);
    double rate() const { return rate_; }

    // Brings every shown user's player to the clock (each tick makes one pass).
    void checkVideoSync();

    std::uint64_t beginTime() const { return beginTime_; }
    const std::string& baselineUid() const { return baselineUid_; }
    const std::shared_ptr<AVPlayer>& baselinePlayer() const { return baselinePlayer_; }
    const std::vector<std::shared_ptr<QVTPlaybackVideoModel>>& baselineVideos() const { return baselineVideos_; }
    const std::map<std::string, std::vector<std::shared_ptr<QVTPlaybackVideoModel>>>& userVideoModels() const {
        return userVideoModels_;
    }
    // The shown user's entry, or none.
    std::shared_ptr<QVTPlaybackUserPlayerModel> userPlayer(const std::string& uid) const;

private:
    void setUp(const std::map<std::string, std::vector<QVTPlaybackVideoItem>>& userVideoModels,
               const std::vector<QVTPlaybackVideoItem>& baselineVideos);
    std::shared_ptr<QVTPlaybackUserPlayerModel> makeUserPlayer(const std::string& uid, const CGRect& frame);
    QVTPlaybackVideoModel* modelFor(const std::shared_ptr<AVPlayerItem>& item) const;
    QVTPlaybackVideoModel* baselineModel() const;
    void tick();
    // The baseline player's position is the clock (it plays a file that covers the clock).
    bool baselineDrivesClock() const;
    void armTicks();
    void cancelTicks();
    void scheduleTick();
    void seekPlayer(AVPlayer& player, QVTPlaybackVideoModel& model);
    void onBaselineItemStatus(QVTPlaybackVideoModel& model);
    void onBaselineItemBuffer(QVTPlaybackVideoModel& model, const char* key);
    void onBaselineItemEnd(const std::shared_ptr<AVPlayerItem>& item);
    void onPlayerRate(const std::string& uid);
    void onInterruption(const Notification& notification);
    void reportItemState(QVTPlaybackVideoModel& model, std::uint64_t loadingTime);

    std::uint64_t beginTime_;
    std::uint64_t totalTime_;
    std::uint64_t currentTime_;
    std::uint64_t progress_ = 0;
    bool stopped_ = true;
    float rate_ = 1.0f;
    bool firstStarted_ = false;
    std::string baselineUid_;
    QVTPlaybackTimelineServices services_;
    NotificationCenter* center_;
    std::weak_ptr<QVTPlaybackVideoManagerDelegate> delegate_;

    std::vector<std::shared_ptr<QVTPlaybackVideoModel>> baselineVideos_;
    std::map<std::string, std::vector<std::shared_ptr<QVTPlaybackVideoModel>>> userVideoModels_;
    std::unordered_map<const AVPlayerItem*, QVTPlaybackVideoModel*> playerItemModel_;
    std::map<std::string, std::shared_ptr<QVTPlaybackUserPlayerModel>> uidPlayers_;
    std::shared_ptr<AVPlayer> baselinePlayer_;
    // The periodic observation of the clock's player: ticks on a grid from the start, while running,
    // every 100 ms of replay.
    Clock::TimerId tickTimer_ = 0;
    TimeInterval tickAnchor_ = 0;
    // When the clock last moved, for the stretches it runs by itself.
    TimeInterval lastTickTime_ = 0;
    std::uint64_t tickCount_ = 0;
    std::vector<Disposable> observations_;
};

}  // namespace qvt
