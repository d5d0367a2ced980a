#pragma once

#include "Base/Core/QVTError.h"
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTPlayer;
class MPVolumeView;
class UISlider;

// Kit selectors of QVTPlayer::initWithPlayerSdk.
enum : unsigned { QVTPlayerSdkSystem = 1, QVTPlayerSdkTencentVod = 3 };

// Status values sent with player(_:statusChange:).
enum QVTPlayerStatus : unsigned {
    QVTPlayerStatusNone = 0,
    QVTPlayerStatusPrepared = 1,
    QVTPlayerStatusReady = 2,
    QVTPlayerStatusBuffering = 3,
    QVTPlayerStatusSeekFinished = 4,
    QVTPlayerStatusEnded = 5,
    QVTPlayerStatusFailed = 6,
};

class QVTPlayerDelegate {
public:
    virtual ~QVTPlayerDelegate() = default;
    virtual void playerStatusChange(QVTPlayer& player, unsigned status) { (void)player, (void)status; }
    virtual void playerToast(QVTPlayer& player, const std::string& text) { (void)player, (void)text; }
    // A horizontal scrubbing pan ended at `milliseconds`, before the seek.
    virtual void playerPanGesEndUpdateProgress(QVTPlayer& player, double milliseconds) { (void)player, (void)milliseconds; }
};

// The player errors ("QVTAVPlayerErrorDomain").
std::string avErrorDescriptionWithCode(std::int64_t code);
QVTError avErrorWithErrorCode(std::int64_t code);
// A platform failure wrapped into the player's domain with its code and user information.
QVTError avErrorWithNSError(const QVTError& error);

// "mm:ss" below an hour, "h:mm:ss" from an hour on, the empty text for a negative value.
std::string QVTPlayerTimeFormat(double milliseconds);

// The scrubbing overlay: a rounded dark box with one centred label. Fading keeps a counter, so a show
// during a pending fade-out always cancels it.
class QVTPlayerFastView : public UIView {
public:
    QVTPlayerFastView();
    void showText(const NSAttributedString& text);
    const std::shared_ptr<UILabel>& label();

    // Shows the view (0.2 s ease-in) and cancels a pending fade-out.
    void fadeShow();
    // Hides it after `delay` seconds (0.2 s ease-out) unless shown again meanwhile.
    void fadeOut(double delay);
    void cancelFadeOut() { ++fadeSeed_; }

private:
    std::shared_ptr<UILabel> label_;
    std::uint64_t fadeSeed_ = 0;
};

// One recorded video in a view. initWithPlayerSdk gives the back-end for the selector; the base itself is
// inert. Main thread only.
class QVTPlayer : public UIGestureRecognizerDelegate, public std::enable_shared_from_this<QVTPlayer> {
public:
    static std::shared_ptr<QVTPlayer> initWithPlayerSdk(unsigned sdk, unsigned scalingMode);
    QVTPlayer() = default;
    ~QVTPlayer() override = default;

    virtual void create(const std::shared_ptr<UIView>& view) { (void)view; }
    virtual void loadURL(const std::optional<std::string>& url) { (void)url; }
    virtual void play() {}
    virtual bool isPlaying() { return false; }
    virtual void pause() {}
    virtual void stop() {}
    virtual void seekToTime(double milliseconds) { (void)milliseconds; }
    virtual double currentTime() { return 0; }
    virtual double totalTime() { return 0; }
    virtual double bufferDuration() { return 0; }
    virtual void destory() {}
    virtual void setStartTime(double milliseconds) { (void)milliseconds; }

    unsigned scalingMode() const { return scalingMode_; }
    void setScalingMode(unsigned mode) { scalingMode_ = mode; }
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    void setView(const std::shared_ptr<UIView>& view) { view_ = view; }
    std::shared_ptr<QVTPlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVTPlayerDelegate>& delegate) { delegate_ = delegate; }
    bool repeat() const { return repeat_; }
    void setRepeat(bool repeat) { repeat_ = repeat; }
    virtual bool isMuted() const { return muted_; }
    virtual void setMuted(bool muted) { muted_ = muted; }
    // The screen's brightness and the system output volume (0 … 1); the volume reads 0 and ignores
    // writes until create() made the volume view.
    virtual float brightness() const;
    virtual void setBrightness(float brightness);
    virtual float volume() const;
    virtual void setVolume(float volume);
    virtual float rate() const { return rate_; }
    virtual void setRate(float rate) { rate_ = rate; }
    unsigned status() const { return status_; }
    void setStatus(unsigned status) { status_ = status; }
    const std::optional<QVTError>& error() const { return error_; }
    void setError(std::optional<QVTError> error) { error_ = std::move(error); }

    // ---- Scrubbing (shared by the back-ends) ----
    // The pan's handlers, with the pan's velocity in the player's view (points per second).
    void panBegan(CGPoint velocity);
    void panChanged(CGPoint velocity);
    void panEnded();
    void panCancelled();
    bool isDragging() const { return isDragging_; }
    int panDirection() const { return panDirection_; }
    double sumTime() const { return sumTime_; }
    const std::shared_ptr<QVTPlayerFastView>& fastView() const { return fastView_; }
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) override;

protected:
    // Sets `status` and tells the delegate.
    void sendStatus(unsigned status);
    // The two-tap and the pan recognisers on `view`, and the system volume view.
    void installGestures(const std::shared_ptr<UIView>& view);
    void makeVolumeView();
    // The kit's own pause and resume around a pan.
    virtual void scrubPause() {}
    virtual void scrubResume() {}
    void showProgress(double target);

    std::weak_ptr<UIView> gestureView_;
    std::shared_ptr<UITapGestureRecognizer> doubleTap_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<MPVolumeView> volumeView_;
    std::shared_ptr<UISlider> volumeViewSlider_;

private:
    unsigned scalingMode_ = 0;
    std::optional<std::string> url_;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<QVTPlayerDelegate> delegate_;
    bool repeat_ = false;
    bool muted_ = false;
    float rate_ = 1.0f;
    unsigned status_ = QVTPlayerStatusNone;
    std::optional<QVTError> error_;
    std::shared_ptr<QVTPlayerFastView> fastView_;
    int panDirection_ = 0;  // 0 horizontal, 1 vertical
    double sumTime_ = 0;
    bool isDragging_ = false;
    bool playingBeforePan_ = false;
};

}  // namespace qvt
