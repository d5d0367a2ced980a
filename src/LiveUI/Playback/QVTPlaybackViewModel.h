#pragma once

// Plays the recorded video of an ended class in the room: the player, its video, control bar and cover
// views, the student's resume position, and the class's interaction markers. It starts playing while
// it is made and reports through its delegate. Main thread only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Playback/QBUPlaybackModel.h"
#include "Platform/Graphics/Geometry.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTPlaybackCoverView;
class QVTPlaybackControlView;
class QVTPlaybackVideoView;
class QVTPlaybackViewModel;
class QVTPlayer;
class MBProgressHUD;
class UIImage;
class UIView;

class QVTPlaybackViewModelDelegate {
public:
    virtual ~QVTPlaybackViewModelDelegate() = default;
    // The main address is not one the player may play (not http or https) or did not answer.
    virtual void playbackViewModelVideoInexistence(QVTPlaybackViewModel& vm) { (void)vm; }
    // Sent while the view model is made, once its player exists: attach the three views now.
    virtual void playbackViewModelVideoURLFetched(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelReadyToPlay(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelStartPlay(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelPause(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelFinished(QVTPlaybackViewModel& vm) { (void)vm; }
    virtual void playbackViewModelPlayFailed(QVTPlaybackViewModel& vm) { (void)vm; }
    // The record player's instance only: progress was saved at `percent` (0 to 100) of the recording.
    virtual void playbackViewModelSaveProgress(QVTPlaybackViewModel& vm, double percent) {
        (void)vm;
        (void)percent;
    }
    // The control bar's eye-protection button: on or off.
    virtual void openProtectionEyeBtn(bool open) { (void)open; }
    // The play position entered or left an interaction of the class ("type" "xz", "pd" or "hb", "cmd",
    // "time", "id" as the service gave them).
    virtual void startPlaybackViewInteraction(const boost::json::object& marker) { (void)marker; }
    virtual void stopPlaybackViewInteraction(const boost::json::object& marker) { (void)marker; }
};

class QVTPlaybackViewModel {
public:
    // The user default choosing the player: true for the Tencent VOD player, false or missing for the
    // system player.
    static constexpr const char* kPlayerTypeKey = "qvt_replayTypeAli_type";

    // `playUrlStr` is the main address, `vodUrls` the other lines. Makes the player and starts it.
    QVTPlaybackViewModel(CGRect frame, std::string playUrlStr, std::vector<std::string> vodUrls,
                         QVTClassRoomContextPtr context, std::weak_ptr<QVTPlaybackViewModelDelegate> delegate);
    // The record player's instance: no other lines, and saving progress tells the delegate.
    QVTPlaybackViewModel(CGRect frame, std::string playUrlStr, QVTClassRoomContextPtr context,
                         std::weak_ptr<QVTPlaybackViewModelDelegate> delegate);
    // Pauses and ends a player it still holds.
    ~QVTPlaybackViewModel();
    QVTPlaybackViewModel(const QVTPlaybackViewModel&) = delete;
    QVTPlaybackViewModel& operator=(const QVTPlaybackViewModel&) = delete;

    const std::shared_ptr<UIView>& playbackVideoView();
    const std::shared_ptr<UIView>& playbackControlView();
    const std::shared_ptr<UIView>& playbackCoverView();

    void play();
    void pause();
    bool isPlaying() const;
    // Stops the player's work; it is not made again.
    void destroyPlayer();
    // Stores the current second under the resume key when position and length are known.
    void saveProgress();
    // Sends the player to a whole second.
    void seekToTime(std::uint64_t seconds);
    // Percent of the recording at the current second: 0 while the length is unknown, never above 100.
    double getCurrentProgress() const;
    // Back to the start, paused.
    void backToFirstFrame();
    // The picture under the video.
    void setBottomImageViewImage(std::shared_ptr<UIImage> image);
    // The speed button: 1.0x, 1.25x, 1.5x, 2.0x and round again.
    void changeSpeed();
    // The player-switch button: the other player takes over at the same second.
    void changePlayer();
    // Plays line `index` of the other lines once its address answers; a line that does not answer
    // shows why and the line playing now goes on.
    void changeRoute(std::size_t index);
    bool isRecordCls() const;
    // The hint shown over the video ("" for none).
    std::string hintText() const;
    static float rateForSpeed(int index);
    const QBUPlaybackModel& model() const;
    // The buffering overlay on the video view while the player buffers (none otherwise).
    const std::shared_ptr<MBProgressHUD>& loadingHud() const;

    // "<room id>-<user id>": where the resume second is kept in the user defaults.
    std::string resumeKey() const;
    // The address given to the player (escaped for a URL), none when the main address was refused.
    const std::optional<std::string>& currentUrl() const;
    // The other lines that are http or https addresses.
    const std::vector<std::string>& vodUrlList() const;
    std::uint64_t currentSeconds() const;
    std::uint64_t totalSeconds() const;
    unsigned playerType() const;
    const std::shared_ptr<QVTPlayer>& player() const;
    QVTPlaybackVideoView& videoView();
    QVTPlaybackCoverView& coverView();
    QVTPlaybackControlView& controlView();

    // Whether an address is one the player may be given: http or https with a host.
    static bool isPlayableAddress(const std::string& url);
    // Escapes what may not stand in a URL query, keeping escapes already made.
    static std::string escapedForQuery(const std::string& url);

private:
    void start(CGRect frame, std::string playUrlStr, std::vector<std::string> vodUrls, QVTClassRoomContextPtr context,
               std::weak_ptr<QVTPlaybackViewModelDelegate> delegate);
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace qvt
