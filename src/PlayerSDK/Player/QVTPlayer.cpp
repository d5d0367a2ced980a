/*
 * Gives the player back-ends their common part: error and time texts, the scrubbing overlay,
 * system brightness and volume, and the gestures. A pan recogniser feeds panBegan, panChanged and
 * then panEnded or panCancelled. The start fixes the direction; a horizontal pan pauses playback
 * and keeps a target in sumTime_, each change moves it and shows it in the overlay, and the end
 * seeks there through the virtual seekToTime. installGestures uses shared_from_this, so the player
 * must already be owned by a shared_ptr.
 */
#include "PlayerSDK/Player/QVTPlayer.h"

#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"
#include "PlayerSDK/QVTTXVodPlayer/QVTTXVodPlayer.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Player/SystemOutput.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace qvt {

namespace {

constexpr std::string_view kAVErrorTexts[] = {"状态错误", "播放地址为空", "未知错误"};
constexpr QVTErrorCategory kAVErrors{QVTErrorDomain::AVPlayer, kAVErrorTexts};

// Colour parts come in as 0 to 255 and alpha as 0 to 1: the accent rgb(82, 128, 251) becomes about
// 0.32, 0.50, 0.98.
CGColor rgb(double r, double g, double b, double a = 1.0) { return CGColor{r / 255.0, g / 255.0, b / 255.0, a}; }

}  // namespace

std::string avErrorDescriptionWithCode(std::int64_t code) { return std::string(kAVErrors.errorDescription(code)); }
QVTError avErrorWithErrorCode(std::int64_t code) { return kAVErrors.errorWithCode(code); }
QVTError avErrorWithNSError(const QVTError& error) { return kAVErrors.errorWithError(error); }

std::string QVTPlayerTimeFormat(double milliseconds) {
    // The negated test also catches NaN, which QVTAVPlayer reports without an item, and gives the
    // empty text.
    if (!(milliseconds >= 0)) return "";
    const auto total = static_cast<long long>(milliseconds / 1000.0);
    const long long seconds = total % 60, minutes = total / 60 % 60, hours = total / 3600;
    std::array<char, 48> buffer{};
    // Below an hour, total / 60 is already the minutes: 65000 gives "01:05". From an hour on,
    // 3725000 gives "1:02:05".
    if (milliseconds < 3600000.0)
        std::snprintf(buffer.data(), buffer.size(), "%02lld:%02lld", total / 60, seconds);
    else
        std::snprintf(buffer.data(), buffer.size(), "%lld:%02lld:%02lld", hours, minutes, seconds);
    return buffer.data();
}

// ---------------- QVTPlayerFastView ----------------

QVTPlayerFastView::QVTPlayerFastView() {
    layer()->setCornerRadius(6);
    setBackgroundColor(UIColor::colorWithRed(11 / 255.0, 10 / 255.0, 5 / 255.0, 0.8));
}

const std::shared_ptr<UILabel>& QVTPlayerFastView::label() {
    if (!label_) {
        label_ = std::make_shared<UILabel>();
        label_->setTextColor(UIColor::whiteColor());
        label_->setTextAlignment(NSTextAlignment::Center);
        label_->setFont(UIFont::systemFontOfSize(18));
        addSubview(label_);
    }
    return label_;
}

void QVTPlayerFastView::showText(const NSAttributedString& text) {
    auto& l = label();
    l->setAttributedText(text);
    l->sizeToFit();
    // Centred last, because sizeToFit changes the label's size.
    l->setCenter(CGPoint{bounds().size.width / 2, bounds().size.height / 2});
}

void QVTPlayerFastView::fadeShow() {
    cancelFadeOut();
    auto self = std::static_pointer_cast<QVTPlayerFastView>(shared_from_this());
    UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionCurveEaseIn, [self] { self->setHidden(false); });
}

void QVTPlayerFastView::fadeOut(double delay) {
    // The counter's present value is the ticket for this fade: fadeShow raises it, so the delayed
    // block then finds a different number and leaves the view visible.
    const auto seed = fadeSeed_;
    std::weak_ptr<UIView> weak = shared_from_this();
    dispatchAfter(delay, [weak, seed] {
        auto view = std::static_pointer_cast<QVTPlayerFastView>(weak.lock());
        if (!view || view->fadeSeed_ != seed) return;
        UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionCurveEaseOut, [view] { view->setHidden(true); });
        // Raises the counter, so other fades still waiting with the same number are dropped.
        view->cancelFadeOut();
    });
}

// ---------------- QVTPlayer ----------------

std::shared_ptr<QVTPlayer> QVTPlayer::initWithPlayerSdk(unsigned sdk, unsigned scalingMode) {
    // An unknown selector gives the inert base player rather than null.
    std::shared_ptr<QVTPlayer> player;
    if (sdk == QVTPlayerSdkSystem)
        player = std::make_shared<QVTAVPlayer>();
    else if (sdk == QVTPlayerSdkTencentVod)
        player = std::make_shared<QVTTXVodPlayer>();
    else
        player = std::make_shared<QVTPlayer>();
    player->setScalingMode(scalingMode);
    player->setRate(1.0f);
    return player;
}

float QVTPlayer::brightness() const { return SystemOutput::screenBrightness(); }
void QVTPlayer::setBrightness(float brightness) { SystemOutput::setScreenBrightness(brightness); }
float QVTPlayer::volume() const { return volumeView_ ? volumeView_->volume() : 0.0f; }
void QVTPlayer::setVolume(float volume) {
    if (volumeView_) volumeView_->setVolume(volume);
}

void QVTPlayer::sendStatus(unsigned status) {
    // Stored first, so status() already reads the new value inside the delegate's callback.
    status_ = status;
    if (auto d = delegate()) d->playerStatusChange(*this, status);
}

void QVTPlayer::makeVolumeView() {
    volumeView_ = std::make_shared<MPVolumeView>();
    volumeViewSlider_ = volumeView_->volumeSlider();
}

void QVTPlayer::installGestures(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    gestureView_ = view;
    std::weak_ptr<UIGestureRecognizerDelegate> self = shared_from_this();
    doubleTap_ = std::make_shared<UITapGestureRecognizer>();
    doubleTap_->numberOfTapsRequired = 2;
    doubleTap_->numberOfTouchesRequired = 1;
    // The views under the video hear a touch only once it is not a double tap.
    doubleTap_->delaysTouchesBegan = true;
    doubleTap_->delegate = self;
    doubleTap_->addTarget([](UIGestureRecognizer&) {});
    view->addGestureRecognizer(doubleTap_);

    pan_ = std::make_shared<UIPanGestureRecognizer>();
    pan_->maximumNumberOfTouches = 1;
    pan_->cancelsTouchesInView = true;
    pan_->delaysTouchesBegan = true;
    pan_->delaysTouchesEnded = true;
    pan_->delegate = self;
    // The player keeps the recogniser and the recogniser keeps this callback, so a strong
    // reference here would be a cycle.
    std::weak_ptr<QVTPlayer> weak = shared_from_this();
    pan_->addTarget([weak](UIGestureRecognizer& g) {
        auto player = weak.lock();
        if (!player) return;
        auto& pan = static_cast<UIPanGestureRecognizer&>(g);
        auto v = player->gestureView_.lock();
        const CGPoint velocity = pan.velocityInView(v.get());
        switch (pan.state()) {
            case UIGestureRecognizerState::Began: player->panBegan(velocity); break;
            case UIGestureRecognizerState::Changed: player->panChanged(velocity); break;
            case UIGestureRecognizerState::Ended: player->panEnded(); break;
            case UIGestureRecognizerState::Cancelled: player->panCancelled(); break;
            default: break;
        }
    });
    view->addGestureRecognizer(pan_);
}

bool QVTPlayer::gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) {
    (void)recognizer;
    auto touched = touch.view();
    if (!touched) return true;
    // Touches on a slider, or on a view directly inside one, are refused here, so dragging it does
    // not scrub the video as well.
    if (dynamic_cast<UISlider*>(touched.get())) return false;
    auto parent = touched->superview();
    return !(parent && dynamic_cast<UISlider*>(parent.get()));
}

void QVTPlayer::panBegan(CGPoint velocity) {
    const double x = std::fabs(velocity.x), y = std::fabs(velocity.y);
    isDragging_ = true;
    // A start velocity of (300, -40) is horizontal, since 300 > 40. The direction holds for the
    // whole pan: panChanged does not judge it again.
    if (x > y) {
        panDirection_ = 0;
    } else if (y > x) {
        panDirection_ = 1;
    }
    // Equal speeds keep the previous pan's direction; a horizontal pan scrubs from the current position.
    if (panDirection_ == 0) {
        sumTime_ = currentTime();
        // Read before scrubPause, which can make isPlaying() false.
        playingBeforePan_ = isPlaying();
        scrubPause();
    }
}

void QVTPlayer::panChanged(CGPoint velocity) {
    if (panDirection_ != 0) return;
    CGFloat width = UIScreen::mainScreen()->bounds().size.width;
    if (width <= 0) return;
    // Speed, not distance, moves the target: at a width of 400, a callback at 200 points per
    // second adds 200 / 400 * 2000 = 1000 ms.
    sumTime_ += velocity.x / width * 2000.0;
    const double total = totalTime();
    // Clamped to 0 and, when it is finite, to the total. With 0.0 as its first argument std::max
    // returns 0 for a NaN sumTime_, so a scrub begun without an item falls back to 0.
    sumTime_ = std::max(0.0, std::isfinite(total) ? std::min(sumTime_, total) : sumTime_);
    showProgress(std::trunc(sumTime_));
}

void QVTPlayer::showProgress(double target) {
    auto view = gestureView_.lock();
    if (!fastView_) {
        fastView_ = std::make_shared<QVTPlayerFastView>();
        fastView_->setFrame(CGRect{{0, 0}, {182, 44}});
        if (view) {
            view->addSubview(fastView_);
            fastView_->setCenter(CGPoint{view->bounds().size.width / 2, view->bounds().size.height / 2});
        }
    }
    const std::string head = QVTPlayerTimeFormat(target);
    NSMutableAttributedString text(head + " / " + QVTPlayerTimeFormat(totalTime()),
                                   NSTextAttributes{.font = UIFont::systemFontOfSize(14),
                                                    .foregroundColor = rgb(255, 255, 255)});
    NSTextAttributes accent;
    accent.foregroundColor = rgb(82, 128, 251);
    // The accent covers the target alone: in "01:05 / 03:00" that is the first five characters.
    // With a NaN total nothing follows the slash.
    text.addAttributes(accent, NSRange{0, NSAttributedString(head).length()});
    fastView_->showText(text);
    fastView_->fadeShow();
}

void QVTPlayer::panEnded() {
    if (panDirection_ == 0) {
        const double target = sumTime_;
        // The delegate hears the target before the seek is asked for.
        if (auto d = delegate()) d->playerPanGesEndUpdateProgress(*this, target);
        seekToTime(target);
        sumTime_ = 0;
        scrubResume();
    }
    isDragging_ = false;
    if (fastView_) fastView_->fadeOut(0.1);
}

// No seek is made, so the position stays where the scrub paused it. playingBeforePan_ is written
// by horizontal pans alone and may be left from an earlier one, so the direction is tested with
// it.
void QVTPlayer::panCancelled() {
    // A cancelled scrub goes back to where it was: playing again when it played before.
    const bool resume = panDirection_ == 0 && playingBeforePan_;
    sumTime_ = 0;
    isDragging_ = false;
    if (fastView_) fastView_->fadeOut(0.1);
    if (resume) scrubResume();
}

}  // namespace qvt
