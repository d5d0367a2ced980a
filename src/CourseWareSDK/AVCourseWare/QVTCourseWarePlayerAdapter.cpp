/*
 * Wraps a QVTPlayer so that it can serve as a QVTCourseWarePlayer. Commands and queries go
 * straight to the wrapped player, while status changes come back through the adapter, which passes
 * them on with itself as the sender. The maker creates the player, wraps it and attaches the
 * adapter as its delegate before handing it out.
 */
#include "CourseWareSDK/AVCourseWare/QVTCourseWarePlayerAdapter.h"

#include "PlayerSDK/Player/QVTPlayer.h"

namespace qvt {

namespace {

class RecordedVideoPlayer final : public QVTCourseWarePlayer,
                                  public QVTPlayerDelegate,
                                  public std::enable_shared_from_this<RecordedVideoPlayer> {
public:
    explicit RecordedVideoPlayer(std::shared_ptr<QVTPlayer> player) : player_(std::move(player)) {}
    ~RecordedVideoPlayer() override {
        // The player is shared and may outlive the adapter, so it must not keep a delegate that is
        // going away.
        if (player_) player_->setDelegate(nullptr);
    }
    // Needs a shared_ptr owner: shared_from_this() would throw in the constructor, so this is a
    // separate step after make_shared.
    void attach() { player_->setDelegate(std::static_pointer_cast<QVTPlayerDelegate>(shared_from_this())); }

    void create(const UIViewPtr& view) override { player_->create(view); }
    void loadURL(const std::optional<std::string>& url) override { player_->loadURL(url); }
    void play() override { player_->play(); }
    void pause() override { player_->pause(); }
    void stop() override { player_->stop(); }
    void seekToTime(double milliseconds) override { player_->seekToTime(milliseconds); }
    double currentTime() const override { return player_->currentTime(); }
    double totalTime() const override { return player_->totalTime(); }
    double bufferDuration() const override { return player_->bufferDuration(); }
    float rate() const override { return player_->rate(); }
    void setRate(float rate) override { player_->setRate(rate); }
    void destory() override { player_->destory(); }
    std::optional<QVTError> error() const override { return player_->error(); }
    void setDelegate(std::weak_ptr<QVTCourseWarePlayerDelegate> delegate) override { delegate_ = std::move(delegate); }

    void playerStatusChange(QVTPlayer&, unsigned status) override {
        // Sends *this because the delegate knows only the courseware interface; once the delegate
        // is gone the status is dropped.
        if (auto delegate = delegate_.lock()) delegate->playerStatusChange(*this, status);
    }

private:
    std::shared_ptr<QVTPlayer> player_;
    std::weak_ptr<QVTCourseWarePlayerDelegate> delegate_;
};

}  // namespace

QVTCourseWarePlayerPtr QVTMakeRecordedVideoCourseWarePlayer(std::uint64_t playerSdk, std::uint64_t scalingMode) {
    auto player = QVTPlayer::initWithPlayerSdk(static_cast<unsigned>(playerSdk), static_cast<unsigned>(scalingMode));
    // attach() and the forwarding methods use player_ without a check, so a null player must stop
    // here.
    if (!player) return nullptr;
    auto adapter = std::make_shared<RecordedVideoPlayer>(std::move(player));
    adapter->attach();
    return adapter;
}

}  // namespace qvt
