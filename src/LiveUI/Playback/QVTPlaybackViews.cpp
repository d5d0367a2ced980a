/*
 * Builds the four views that lie over a recorded class: the video surface, the cover, the control
 * bar and the full-window line chooser. Taps go out through weakly held delegates, and state comes
 * back through the observed playback model, whose changes redraw the bar's buttons, times and
 * slider. The bar makes the chooser when it is first needed, and a chosen line is written to the
 * model before the delegate hears of it. Positions are worked out in the layoutSubviews methods
 * from the bounds, so a setter that changes a measured text or a visible button has to ask for a
 * new layout. The views are handed out as delegates without being owned, which makes the teardown
 * order in the bar's destructor matter.
 */
#include "LiveUI/Playback/QVTPlaybackViews.h"

#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/UIWindow.h"
#include "LiveUI/Playback/QVTPlaybackSliderView.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvt {
namespace {

// Without a context the key itself becomes the text, so a label built early or in isolation shows
// its key and not an empty string.
std::string textFor(const QVTClassRoomContextPtr& context, std::string_view key) {
    return context ? context->services.text(key) : std::string(key);
}

std::shared_ptr<UIImage> picture(std::string_view name) { return UIImage::imageNamed(name, ImageBundle::framework()); }

// The skin's background picture, else the framework's picture `fallback`.
std::shared_ptr<UIImage> backgroundPicture(const QVTClassRoomContextPtr& context, std::string_view fallback) {
    // Each link may be missing: the context, the skin manager, its background context or the
    // picture itself. If one is, the bundled fallback is used.
    const auto& skin = context ? context->services.skinManager : nullptr;
    auto image = skin && skin->backgroundContext() ? skin->backgroundContext()->backgroundImage : nullptr;
    return image ? image : picture(fallback);
}

// A missing context counts as a phone and gives 12.
CGFloat fontSize(const QVTClassRoomContextPtr& context) {
    return context && context->services.isPad() ? 16 : 12;
}

}  // namespace

// ---- Video view ----

QVTPlaybackVideoView::QVTPlaybackVideoView(const CGRect& frame, const QVTClassRoomContextPtr& context)
    : UIView(frame),
      container_(std::make_shared<UIView>(bounds())),
      bottom_(std::make_shared<UIImageView>(bounds())),
      tag_(std::make_shared<UILabel>()) {
    // The order of the addSubview calls is the stacking order: picture, video container, tag,
    // hint. The container is clear so that the picture shows through wherever no video is drawn.
    setBackgroundColor(UIColor::colorWithHex(0x2A2D3B));
    bottom_->setImage(backgroundPicture(context, "classRoom_coverBackground"));
    bottom_->setContentMode(UIViewContentMode::ScaleAspectFill);
    bottom_->setClipsToBounds(true);
    addSubview(bottom_);
    container_->setBackgroundColor(UIColor::clearColor());
    addSubview(container_);
    tag_->setText(textFor(context, "liveui_layout_view_playback_player_textview_fc_replay_hint_tv"));
    tag_->setFont(UIFont::systemFontOfSize(11));
    tag_->setTextColor(UIColor::whiteColor());
    tag_->setTextAlignment(NSTextAlignment::Center);
    tag_->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    tag_->layer()->setCornerRadius(12);
    tag_->setClipsToBounds(true);
    // The shorter side is used so that the offset is the same in portrait and landscape. Without a
    // context 667 by 375 stands in, which gives 375 and so an offset of 40 by 40.
    const auto screen = context ? context->services.device.screenSize : DeviceScreenSize{667, 375};
    tagOffset_ = tagLabelOffset(context && context->services.isPad(),
                                static_cast<CGFloat>(std::min(screen.width, screen.height)));
    tag_->setFrame({tagOffset_, {50, 24}});
    addSubview(tag_);
    // The hint starts hidden and without text; setHintText shows it when there is something to
    // say.
    hint_ = std::make_shared<UILabel>();
    hint_->setFont(UIFont::systemFontOfSize(fontSize(context)));
    hint_->setTextColor(UIColor::whiteColor());
    hint_->setTextAlignment(NSTextAlignment::Center);
    hint_->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    hint_->setHidden(true);
    addSubview(hint_);
}

CGPoint QVTPlaybackVideoView::tagLabelOffset(bool pad, CGFloat s) {
    if (pad) return s > 768 ? CGPoint{50 * s / 768, 40 * s / 768} : CGPoint{50, 40};
    return s < 563 ? CGPoint{40 * s / 375, 40 * s / 375} : CGPoint{40, 40};
}

void QVTPlaybackVideoView::setBottomImageViewImage(std::shared_ptr<UIImage> image) { bottom_->setImage(std::move(image)); }

// An empty text hides the hint. The label is brought to the front because views may have been
// added over it since, and a new layout is needed because its box is sized from the text.
void QVTPlaybackVideoView::setHintText(const std::string& text) {
    hint_->setText(text);
    hint_->setHidden(text.empty());
    bringSubviewToFront(hint_.get());
    setNeedsLayout();
}

// A negative inset counts as 0. The value does not add to the safe area: layoutSubviews takes the
// larger of the two.
void QVTPlaybackVideoView::setTagTopInset(CGFloat inset) {
    tagTopInset_ = std::max<CGFloat>(0, inset);
    setNeedsLayout();
}

void QVTPlaybackVideoView::layoutSubviews() {
    container_->setFrame(bounds());
    bottom_->setFrame(bounds());
    const UIEdgeInsets safe = safeAreaInsets();
    // With a safe top of 20, a tag inset of 44 and an offset of 40, the tag's y is 44 + 40 = 84.
    // Horizontally the safe left edge is simply added.
    tag_->setFrame({{safe.left + tagOffset_.x, std::max<CGFloat>(safe.top, tagTopInset_) + tagOffset_.y}, {50, 24}});
    // The box is the measured text plus 12 on each side and 6 above and below, centred in the
    // view. A text of 100 by 15 gives a box of 124 by 27.
    const CGSize hs = hint_->sizeThatFits({bounds().size.width, 60});
    const CGSize size{hs.width + 24, hs.height + 12};
    hint_->setFrame({{(bounds().size.width - size.width) / 2, (bounds().size.height - size.height) / 2}, size});
}

// ---- Cover ----

QVTPlaybackCoverView::QVTPlaybackCoverView(const CGRect& frame, const QVTClassRoomContextPtr& context)
    : UIView(frame),
      picture_(std::make_shared<UIImageView>()),
      dim_(std::make_shared<UIView>()),
      tip_(std::make_shared<UILabel>()),
      play_(UIButton::buttonWithType(UIButtonType::Custom)),
      pad_(context && context->services.isPad()) {
    // Stacked from back to front as picture, dimming layer, tip and button, so the dimming darkens
    // the picture but neither the tip nor the button.
    setBackgroundColor(UIColor::colorWithHex(0x2A2D3B));
    picture_->setImage(backgroundPicture(context, "lagerClass_cover_bg_after"));
    picture_->setContentMode(UIViewContentMode::ScaleAspectFill);
    picture_->setClipsToBounds(true);
    addSubview(picture_);
    dim_->setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
    addSubview(dim_);
    tip_->setTextColor(UIColor::whiteColor());
    tip_->setFont(UIFont::systemFontOfSize(fontSize(context)));
    tip_->setTextAlignment(NSTextAlignment::Center);
    addSubview(tip_);
    play_->setImage(picture("play_normal"), UIControlStateNormal);
    play_->setImage(picture("play_press"), UIControlStateHighlighted);
    // The button only reports the tap. The cover does not hide itself or start the player, and
    // once the delegate is gone a tap does nothing.
    play_->addTarget([this](UIControl&) {
        if (auto delegate = delegate_.lock()) delegate->playbackCoverViewPlayButtonTouched(*this);
    }, UIControlEventTouchUpInside);
    addSubview(play_);
}

void QVTPlaybackCoverView::setTipText(const std::string& text) {
    tip_->setText(text);
    setNeedsLayout();
}
void QVTPlaybackCoverView::hideTipLabel(bool hidden) { tip_->setHidden(hidden); }
void QVTPlaybackCoverView::hidePlayButton(bool hidden) { play_->setHidden(hidden); }

void QVTPlaybackCoverView::layoutSubviews() {
    const CGRect b = bounds();
    picture_->setFrame(b);
    dim_->setFrame(b);
    // A phone uses the picture's own size. The 86 square applies on a pad, and also on a phone
    // when the picture could not be loaded.
    CGSize size{86, 86};
    if (auto image = play_->imageForState(UIControlStateNormal); image && !pad_) size = image->size();
    play_->setFrame({{b.midX() - size.width / 2, b.midY() - size.height / 2}, size});
    // The tip is centred on the same middle line as the play button, so the two overlap when both
    // are shown. hideTipLabel and hidePlayButton let the owner show one of them.
    const CGSize tip = tip_->sizeThatFits({b.size.width, b.size.height});
    tip_->setFrame({{0, b.midY() - tip.height / 2}, {b.size.width, tip.height}});
}

// ---- Control bar ----

QVTPlaybackControlView::QVTPlaybackControlView(std::shared_ptr<QBUPlaybackModel> model,
                                               const QVTClassRoomContextPtr& context)
    : UIView(CGRectZero),
      context_(context),
      playOrPause_(UIButton::buttonWithType(UIButtonType::Custom)),
      current_(std::make_shared<UILabel>()),
      total_(std::make_shared<UILabel>()),
      eye_(UIButton::buttonWithType(UIButtonType::Custom)),
      speed_(UIButton::buttonWithType(UIButtonType::Custom)),
      route_(UIButton::buttonWithType(UIButtonType::Custom)),
      changePlayer_(UIButton::buttonWithType(UIButtonType::Custom)) {
    // A null model is replaced by a fresh one, so the frame can be read here and the handlers have
    // something to observe.
    if (!model) model = std::make_shared<QBUPlaybackModel>();
    const bool pad = context && context->services.isPad();
    const CGFloat height = pad ? kPadHeight : kPhoneHeight;
    const CGRect frame = model->frame.get();
    // The bar sits on the bottom edge of the model's frame: for a frame at y 0 with height 375, a
    // bar of height h starts at 375 - h.
    setFrame({{0, frame.origin.y + frame.size.height - height}, {frame.size.width, height}});
    setUserInteractionEnabled(true);
    // The bar's shade: clear at its top, dark at its bottom, behind everything else.
    backgroundImageView_ = std::make_shared<UIImageView>();
    backgroundImageView_->setImage(picture("playbackControl"));
    backgroundImageView_->setContentMode(UIViewContentMode::ScaleToFill);
    backgroundImageView_->setUserInteractionEnabled(true);
    addSubview(backgroundImageView_);

    slider_ = std::make_shared<QVTPlaybackSliderView>(
        CGRect{{32, pad ? 30.0 : 20.0}, {std::max<CGFloat>(0, frame.size.width - 64), 42}}, 5, 15,
        UIColor::colorWithHex(0xD1D1D1), UIColor::colorWithHex(0x5280FB), UIColor::whiteColor(), 0.5, nullptr, true);
    slider_->setShowAnchorPoint(true);
    slider_->roomManager = context ? context->services.roomManager : nullptr;
    // This shared pointer points at the bar but shares its count with alive_, so passing it on
    // does not make the slider an owner of the bar. Weak copies of it expire when the last strong
    // reference to alive_ goes.
    slider_->setDelegate(std::shared_ptr<QVTPlaybackSliderBarDelegate>(alive_, this));
    // The hooks hold the bar weakly: the slider may be held longer than the bar.
    std::weak_ptr<bool> alive = alive_;
    // Called with a marker when an interaction starts, or with null when only a seek is wanted. In
    // both cases the seek is sent, after the marker's own notice.
    slider_->startInteractionBlock = [this, alive](const boost::json::object* item, double seconds) {
        if (alive.expired()) return;
        if (item)
            if (auto delegate = delegate_.lock()) delegate->startPlaybackViewInteraction(*item);
        // NaN, infinite and negative seconds become 0, because converting them to an unsigned
        // integer is undefined. Fractions are cut off: 12.9 seeks to second 12.
        const double s = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
        if (auto delegate = delegate_.lock()) delegate->playbackControlViewSeekToTime(*this, static_cast<std::uint64_t>(s));
    };
    // Leaving an interaction only tells the delegate; unlike the start hook it does not seek.
    slider_->stopInteractionBlock = [this, alive](const boost::json::object& item) {
        if (alive.expired()) return;
        if (auto delegate = delegate_.lock()) delegate->stopPlaybackViewInteraction(item);
    };
    addSubview(slider_);

    playOrPause_->setImage(picture("playback_pause_normal"), UIControlStateNormal);
    playOrPause_->setImage(picture("playback_play_press"), UIControlStateHighlighted);
    playOrPause_->addTarget([this](UIControl&) {
        if (auto delegate = delegate_.lock()) delegate->playbackControlViewPlayOrPauseButtonTouched(*this);
    }, UIControlEventTouchUpInside);
    addSubview(playOrPause_);

    const UIFont font = UIFont::systemFontOfSize(fontSize(context), UIFontWeightSemibold);
    for (const auto& label : {current_, total_}) {
        label->setFont(font);
        label->setTextAlignment(NSTextAlignment::Center);
        addSubview(label);
    }
    current_->setTextColor(UIColor::whiteColor());
    total_->setTextColor(UIColor::colorWithWhite(1, 0.5));
    current_->setText("00:00");
    total_->setText("/ 00:00");

    eye_->setTitle(textFor(context, "liveui_dialog_big_setting_layout_textview_tv_eye_mode"), UIControlStateNormal);
    eye_->titleLabel()->setFont(pad ? UIFont::systemFontOfSize(18, UIFontWeightSemibold) : UIFont::systemFontOfSize(fontSize(context)));
    updateEyeColour();
    // The stored default is the only record of the on or off state, so a tap flips what is stored
    // there. It must be written before updateEyeColour, which reads it back to choose the colour.
    eye_->addTarget([this](UIControl&) {
        auto defaults = context_ ? context_->services.userDefaults : nullptr;
        const bool open = !(defaults && defaults->boolForKey(kProtectionEyeKey));
        if (defaults) defaults->setBool(open, kProtectionEyeKey);
        updateEyeColour();
        if (auto delegate = delegate_.lock()) delegate->openProtectionEyeBtn(open);
    }, UIControlEventTouchUpInside);

    const UIFont buttonFont = pad ? UIFont::systemFontOfSize(18, UIFontWeightSemibold) : UIFont::systemFontOfSize(fontSize(context));
    for (const auto& b : {speed_, route_, changePlayer_}) {
        b->titleLabel()->setFont(buttonFont);
        b->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        b->setBackgroundColor(UIColor::clearColor());
    }
    speed_->setTitle(speedTitle(1), UIControlStateNormal);
    speed_->layer()->setCornerRadius(3);
    speed_->layer()->setBorderWidth(1.5);
    speed_->layer()->setBorderColor(UIColor::whiteColor());
    speed_->addTarget([this](UIControl&) {
        if (auto delegate = delegate_.lock()) delegate->playbackControlViewChangeSpeedButtonTouched(*this);
    }, UIControlEventTouchUpInside);
    route_->setTitle(textFor(context, "线路") + " 1", UIControlStateNormal);
    route_->addTarget([this](UIControl&) { selectRoute(); }, UIControlEventTouchUpInside);
    // Hidden until hideRouteButton(false) is called; while hidden it takes no room in the layout.
    route_->setHidden(true);
    // The title names the player a tap would switch to, not the one in use. With the default set
    // to true, the Tencent player is in use and the native one is offered; a missing store counts
    // as false.
    const bool tencent = context && context->services.userDefaults && context->services.userDefaults->boolForKey("qvt_replayTypeAli_type");
    changePlayer_->setTitle(textFor(context, tencent ? "切换原生播放器" : "切换腾讯播放器"), UIControlStateNormal);
    changePlayer_->addTarget([this](UIControl&) {
        if (auto delegate = delegate_.lock()) delegate->playbackControlViewChangePlayerAction(*this);
    }, UIControlEventTouchUpInside);
    addSubview(speed_);
    addSubview(route_);
    addSubview(changePlayer_);
    addSubview(eye_);

    // Subscribing comes last, when the views the handlers write to have all been made.
    setModel(std::move(model));
}

// The observations end first, since their handlers hold a bare pointer to the bar. Resetting
// alive_ then makes the slider hooks' expiry check fail, and clearing the hooks drops them from a
// slider that someone else may still hold.
QVTPlaybackControlView::~QVTPlaybackControlView() {
    for (auto& o : observations_) o.dispose();
    alive_.reset();
    slider_->startInteractionBlock = nullptr;
    slider_->stopInteractionBlock = nullptr;
    // The chooser lies in the host's window, which outlives this bar.
    if (changeRouteView_) changeRouteView_->removeFromSuperview();
}

// The old subscriptions must end before the model is swapped, or a change in the old model would
// be drawn using the new model's length and lines. A null model leaves the bar unobserved. The new
// model's present values are not drawn until they change.
void QVTPlaybackControlView::setModel(std::shared_ptr<QBUPlaybackModel> model) {
    for (auto& o : observations_) o.dispose();
    observations_.clear();
    model_ = std::move(model);
    if (model_) observe();
}

void QVTPlaybackControlView::observe() {
    // Changes only (no current value first), as a key-value observation with new and old values.
    // Synchronous on the main queue; the bar ends its observations when it goes.
    auto& m = *model_;
    // Subscribes one handler to one signal and keeps the subscription for disposal. Handlers
    // receive only the new value; the bare `this` is sound because setModel and the destructor
    // dispose of the list.
    auto on = [&](auto signal, auto handler) {
        observations_.push_back(signal.subscribeNext([this, handler](const auto& change) { handler(*this, change.newValue); }));
    };
    on(m.playing.changes(), [](QVTPlaybackControlView& bar, bool playing) { bar.showPlaying(playing); });
    on(m.currentSeconds.changes(), [](QVTPlaybackControlView& bar, std::uint64_t p) { bar.showTimes(p, false); });
    // A new length changes the slider fraction and perhaps the time format too, so the current
    // position is drawn again with it.
    on(m.totalSeconds.changes(), [](QVTPlaybackControlView& bar, std::uint64_t) {
        bar.showTimes(bar.model_->currentSeconds.get(), false);
    });
    // The position of a swipe is kept in a field of its own, so it can move the slider and labels
    // without touching currentSeconds.
    on(m.panCurSeconds.changes(), [](QVTPlaybackControlView& bar, std::uint64_t p) { bar.showTimes(p, true); });
    on(m.playbackSpeed.changes(), [](QVTPlaybackControlView& bar, int speed) { bar.showSpeed(speed); });
    on(m.lineSelectedIndex.changes(), [](QVTPlaybackControlView& bar, std::int64_t line) { bar.showLine(line); });
}

// The picture shows what a tap would do: pause while playing, play while paused. Both button
// states are replaced together so that the pressed look matches.
void QVTPlaybackControlView::showPlaying(bool playing) {
    playOrPause_->setImage(picture(playing ? "playback_pause_normal" : "playback_play_normal"), UIControlStateNormal);
    playOrPause_->setImage(picture(playing ? "playback_pause_press" : "playback_play_press"),
                           UIControlStateHighlighted);
}

// Draws position `p` against the model's length. With p 90 and a length of 360 the fraction is
// 0.25 and the labels read "01:30" and "/ 06:00".
void QVTPlaybackControlView::showTimes(std::uint64_t p, bool fromSwipe) {
    const std::uint64_t t = model_->totalSeconds.get();
    const double f = static_cast<double>(p) / static_cast<double>(t);
    const std::string position = timeText(p, t), total = "/ " + timeText(t, t);
    if (fromSwipe) {
        current_->setText(position);
        total_->setText(total);
        slider_->setValue(f);
        // Only a swipe gets here: the slider is told that the pan is not its own and is then given
        // the fraction. Ordinary playback ticks just move its value, without this pan handling.
        slider_->setIsPanSelf(false);
        slider_->panTouchInteraction(f);
    } else {
        slider_->setValue(f);
        current_->setText(position);
        total_->setText(total);
    }
}

// Runs on each speed change the model reports, whoever made it, so the toast is not tied to a tap
// on this bar. When the bar is in no window, the toast is given a null host view.
void QVTPlaybackControlView::showSpeed(int index) {
    speed_->setTitle(speedTitle(index), UIControlStateNormal);
    if (context_ && context_->services.util)
        context_->services.util->showToastWithText(speedTitle(index) + " " + textFor(context_, "倍速播放"),
                                                   window() ? std::static_pointer_cast<UIView>(window()) : nullptr, 2);
    setNeedsLayout();
}

void QVTPlaybackControlView::showLine(std::int64_t index) {
    const auto titles = lineTitles(model_->vodUrlList.get().size());
    if (index >= 0 && static_cast<std::size_t>(index) < titles.size())
        route_->setTitle(titles[static_cast<std::size_t>(index)], UIControlStateNormal);
    setNeedsLayout();
}

// Speeds are numbered from 1. An index outside 2 to 4 reads as normal speed, so it never yields an
// empty title.
std::string QVTPlaybackControlView::speedTitle(int index) {
    switch (index) {
        case 2: return "1.25x";
        case 3: return "1.5x";
        case 4: return "2.0x";
        default: return "1.0x";
    }
}

void QVTPlaybackControlView::setInteractionArr(const boost::json::value& list) { slider_->setInteractionArr(list); }
void QVTPlaybackControlView::setTotalSeconds(double seconds) { slider_->setTotalSeconds(seconds); }
void QVTPlaybackControlView::setSeekSeconds(double seconds) { slider_->setSeekSeconds(seconds); }

// The eye-protection button is placed to the left of this one, so showing or hiding it moves that
// button and needs a new layout.
void QVTPlaybackControlView::hideRouteButton(bool hidden) {
    route_->setHidden(hidden);
    setNeedsLayout();
}

// Returns one title for each line, in order, and an empty list for a count of 0. Without a room
// manager the Chinese form is used. In another language two lines give the translated word
// followed by " 1" and " 2".
std::vector<std::string> QVTPlaybackControlView::lineTitles(std::size_t count) const {
    std::vector<std::string> titles;
    // Chinese numerals after the Chinese word; digits after any other language's.
    const auto& manager = context_ ? context_->services.roomManager : nullptr;
    const bool chinese = !manager || manager->isChineseEnv();
    for (std::size_t i = 1; i <= count; ++i)
        titles.push_back(chinese ? textFor(context_, "线路") + qvt_translation(std::to_string(i))
                                 : textFor(context_, "线路") + " " + std::to_string(i));
    return titles;
}

// The button is as wide as its title, and the line and eye buttons are placed from its left edge,
// so a new title shifts them as well.
void QVTPlaybackControlView::updatePlayerTitle(const std::string& title) {
    changePlayer_->setTitle(title, UIControlStateNormal);
    setNeedsLayout();
}

void QVTPlaybackControlView::selectRoute() {
    auto host = window();
    const std::size_t lines = model_->vodUrlList.get().size();
    // The chooser needs a window to lie in and at least one line to offer; otherwise the tap does
    // nothing.
    if (lines == 0 || !host) return;
    // Made on the first use and kept, so later openings only refresh its titles, selection and
    // frame.
    if (!changeRouteView_) {
        changeRouteView_ = std::make_shared<QVTPlaybackChangeRouteView>();
        changeRouteView_->titleLabel()->setText(textFor(context_, "liveui_dialog_big_setting_layout_textview_tv_switch"));
        changeRouteView_->setDelegate(std::shared_ptr<QVTPlaybackChangeRouteViewDelegate>(alive_, this));
    }
    const std::int64_t selected = model_->lineSelectedIndex.get();
    changeRouteView_->setLineTitlesArray(lineTitles(lines));
    // A negative selection means that none of these lines is chosen. It is passed as the line
    // count, one past the last tile: with 3 lines it becomes 3, which matches none of tiles 0 to
    // 2.
    changeRouteView_->setSelectedLine(selected < 0 ? lines : static_cast<std::size_t>(selected));
    // The reload must follow the titles and the selection, because the cells are filled from both.
    changeRouteView_->collectionView()->reloadData();
    changeRouteView_->setFrame(host->bounds());
    host->addSubview(changeRouteView_);
    // The bar hides while the chooser is up, and playbackChangeRouteView does not show it again.
    setHidden(true);
}

void QVTPlaybackControlView::playbackChangeRouteView(QVTPlaybackChangeRouteView& view, std::size_t index,
                                                     const std::vector<std::string>&) {
    // Writing the model is what updates the button title, through the observation and showLine.
    // The delegate is told last, when the model already holds the new line and the chooser is off
    // the screen.
    model_->lineSelectedIndex = static_cast<std::int64_t>(index);
    view.removeFromSuperview();
    if (auto delegate = delegate_.lock()) delegate->playbackControlViewChangeRoute(*this, index);
}

// Passes the fraction to the same slider call that a swipe ends in; the second argument is not
// used and the model is not written.
void QVTPlaybackControlView::progressBarCurPlayPrecent(double fraction, unsigned) { slider_->panTouchInteraction(fraction); }

// ---- Line chooser ----

QVTPlaybackChangeRouteViewCell::QVTPlaybackChangeRouteViewCell(const CGRect& frame)
    : UICollectionViewCell(frame), title_(std::make_shared<UILabel>()), line_(std::make_shared<UIView>()) {
    layer()->setCornerRadius(10);
    // Clipping lets the rounded corners cut the ends of the marker line, which runs the full width
    // along the bottom edge.
    setClipsToBounds(true);
    setBackgroundColor(UIColor::colorWithHex(0x262936, 0.6));
    title_->setFont(UIFont::systemFontOfSize(24, UIFontWeightMedium));
    title_->setTextAlignment(NSTextAlignment::Center);
    title_->setTextColor(UIColor::whiteColor());
    contentView()->addSubview(title_);
    line_->setBackgroundColor(UIColor::colorWithHex(0x5280FB));
    line_->setHidden(true);
    contentView()->addSubview(line_);
}

// Colour and line are set for both cases, because cells are reused: a tile that once showed the
// chosen line must lose its mark when it is filled for another.
void QVTPlaybackChangeRouteViewCell::setTitle(const std::string& title, bool chosen) {
    title_->setText(title);
    title_->setTextColor(chosen ? UIColor::colorWithHex(0x5280FB) : UIColor::whiteColor());
    line_->setHidden(!chosen);
    setNeedsLayout();
}

void QVTPlaybackChangeRouteViewCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    const CGRect b = bounds();
    const CGSize ts = title_->sizeThatFits(b.size);
    title_->setFrame({{b.midX() - ts.width / 2, b.midY() - ts.height / 2}, ts});
    line_->setFrame({{0, b.size.height - 4}, {b.size.width, 4}});
}

QVTPlaybackChangeRouteView::QVTPlaybackChangeRouteView() {
    setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
    setUserInteractionEnabled(true);
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->scrollDirection = UICollectionViewScrollDirection::Horizontal;
    layout->itemSize = {kTileSide, kTileSide};
    layout->minimumLineSpacing = kTileGap;
    layout->minimumInteritemSpacing = kTileGap;
    // No section inset, because layoutSubviews already puts the side margins into the collection's
    // own frame.
    layout->sectionInset = {};
    collection_ = std::make_shared<UICollectionView>(CGRectZero, layout);
    collection_->setBackgroundColor(UIColor::clearColor());
    collection_->registerClass([](const std::string&) { return std::make_shared<QVTPlaybackChangeRouteViewCell>(); },
                               QVTPlaybackChangeRouteViewCell::kReuseIdentifier);
    // As in the bar, these pointers share the count of alive_ and do not own the view, so the
    // collection, which is a subview, does not keep its parent alive.
    collection_->setDataSource(std::shared_ptr<UICollectionViewDataSource>(alive_, this));
    collection_->setDelegate(std::shared_ptr<UICollectionViewDelegateFlowLayout>(alive_, this));
    addSubview(collection_);
    title_ = std::make_shared<UILabel>();
    title_->setTextColor(UIColor::whiteColor());
    title_->setFont(UIFont::systemFontOfSize(24, UIFontWeightMedium));
    addSubview(title_);
}

long QVTPlaybackChangeRouteView::numberOfItemsInSection(UICollectionView&, long) {
    return static_cast<long>(titles_.size());
}

UICollectionViewCellPtr QVTPlaybackChangeRouteView::cellForItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) {
    auto cell = c.dequeueReusableCellWithReuseIdentifier(QVTPlaybackChangeRouteViewCell::kReuseIdentifier, p);
    // A cell of another type or an item outside the titles is returned unfilled instead of reading
    // past the list.
    if (auto* tile = dynamic_cast<QVTPlaybackChangeRouteViewCell*>(cell.get());
        tile && p.item() >= 0 && static_cast<std::size_t>(p.item()) < titles_.size()) {
        const auto i = static_cast<std::size_t>(p.item());
        tile->setTitle(titles_[i], i == selected_);
    }
    return cell;
}

void QVTPlaybackChangeRouteView::didSelectItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) {
    // The collection's own selection is dropped at once; the highlight comes from selected_ when
    // the cells are filled. This view does not close itself: the delegate is handed it and the
    // index, and takes it down.
    c.deselectItemAtIndexPath(p, false);
    const std::size_t index = p.item() < 0 ? 0 : static_cast<std::size_t>(p.item());
    if (auto delegate = delegate_.lock()) delegate->playbackChangeRouteView(*this, index, titles_);
}

// Places each visible cell in the slot of its item number, so the result is in line order whatever
// order the paths come in.
std::vector<std::shared_ptr<QVTPlaybackChangeRouteViewCell>> QVTPlaybackChangeRouteView::tiles() const {
    std::vector<std::shared_ptr<QVTPlaybackChangeRouteViewCell>> out(titles_.size());
    for (const auto& p : collection_->indexPathsForVisibleItems())
        if (p.item() >= 0 && static_cast<std::size_t>(p.item()) < out.size())
            out[static_cast<std::size_t>(p.item())] =
                std::dynamic_pointer_cast<QVTPlaybackChangeRouteViewCell>(collection_->cellForItemAtIndexPath(p));
    // Slots of tiles that are off screen are still null and are removed. After scrolling,
    // positions are therefore not line numbers: if only items 2 and 3 are visible they come back
    // as 0 and 1.
    std::erase(out, nullptr);
    return out;
}

void QVTPlaybackChangeRouteView::layoutSubviews() {
    const CGRect b = bounds();
    // The 30 margins count from the safe area: on a phone the room's edges lie under the notch.
    const UIEdgeInsets safe = safeAreaInsets();
    const CGFloat left = 30 + safe.left, right = 30 + safe.right;
    const CGFloat top = b.size.height - 60 - kTileSide;
    // With a width of 812 and safe insets of 44 on both sides, the row starts at 74 and is 812 -
    // 148 = 664 wide. Its bottom edge is 60 above the view's, and the title ends 30 above the row.
    collection_->setFrame({{left, top}, {std::max<CGFloat>(0, b.size.width - left - right), kTileSide}});
    const CGSize ts = title_->sizeThatFits({b.size.width, 40});
    title_->setFrame({{left, top - 30 - ts.height}, ts});
}

// The total, not the position, picks the format, so both labels keep the same shape throughout a
// recording. 90 seconds reads "00:01:30" when the total is 3600 and "01:30" when it is 600. The
// hours of the largest 64-bit value take 16 digits, so the buffer cannot overflow.
std::string QVTPlaybackControlView::timeText(std::uint64_t s, std::uint64_t total) {
    char buf[48];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s % 3600 / 60), static_cast<unsigned long long>(s % 60));
    else
        std::snprintf(buf, sizeof buf, "%02llu:%02llu", static_cast<unsigned long long>(s % 3600 / 60),
                      static_cast<unsigned long long>(s % 60));
    return buf;
}

// Reads the stored default afresh, so the colour follows what was last saved. With no store the
// button is white.
void QVTPlaybackControlView::updateEyeColour() {
    auto defaults = context_ ? context_->services.userDefaults : nullptr;
    const bool open = defaults && defaults->boolForKey(kProtectionEyeKey);
    eye_->setTitleColor(open ? UIColor::colorWithHex(0x5280FB) : UIColor::whiteColor(), UIControlStateNormal);
}

// The insets enter nearly every position in layoutSubviews, so a change such as a rotation must
// lay the bar out again even if its size stays the same.
void QVTPlaybackControlView::safeAreaInsetsDidChange() { setNeedsLayout(); }

void QVTPlaybackControlView::layoutSubviews() {
    const bool pad = context_ && context_->services.isPad();
    const CGRect b = bounds();
    const auto shade = backgroundImageView_->image();
    // The shade keeps its picture's height and is fixed to the bottom edge, so a picture taller
    // than the bar reaches above it: 120 in a bar of 80 starts at -40. Without a picture it fills
    // the bar.
    const CGFloat shadeHeight = shade ? shade->size().height : b.size.height;
    backgroundImageView_->setFrame({{0, b.size.height - shadeHeight}, {b.size.width, shadeHeight}});
    // The shade spans the whole width; the controls keep clear of a phone's notch and home indicator.
    const UIEdgeInsets safe = safeAreaInsets();
    const CGFloat left = safe.left, rightInset = safe.right, bottom = safe.bottom;
    // The track moves up by the bottom inset but stops at the bar's top: on a phone with an inset
    // of 21, 20 - 21 is held at 0. A width of 812 with side insets of 44 leaves 660, starting at
    // 76.
    const CGRect track{{32 + left, std::max<CGFloat>(0, (pad ? 30.0 : 20.0) - bottom)},
                       {std::max<CGFloat>(0, b.size.width - 64 - left - rightInset), 42}};
    slider_->setFrame(track);
    const CGFloat bottomInset = (pad ? 12 : 3) + bottom;
    playOrPause_->setFrame({{(pad ? 22.0 : 8.0) + left, b.size.height - bottomInset - 40}, {40, 40}});
    // The play button is placed first because both time labels are centred on its middle line, and
    // each starts where the view before it ends.
    const CGFloat midY = playOrPause_->frame().midY();
    const CGSize cs = current_->sizeThatFits({200, 40});
    current_->setFrame({{playOrPause_->frame().maxX() + (pad ? 60 : 20), midY - cs.height / 2}, cs});
    const CGSize ts = total_->sizeThatFits({200, 40});
    total_->setFrame({{current_->frame().maxX() + (pad ? 8 : 4), midY - ts.height / 2}, ts});
    // From the right: speed, player switch, line (when shown), eye protection; each one gap apart.
    const CGFloat gap = pad ? 40 : 30;
    const CGSize speedSize = pad ? CGSize{48, 26} : CGSize{36, 20};
    // On a phone 812 wide with a right inset of 44, the speed button starts at 812 - 44 - 20 - 36
    // = 712. The player switch then ends one gap further left, at 682.
    speed_->setFrame({{b.size.width - rightInset - (pad ? 30 : 20) - speedSize.width,
                       b.size.height - bottom - (pad ? 18 : 14) - speedSize.height}, speedSize});
    const CGFloat buttonsMidY = speed_->frame().midY();
    CGFloat right = speed_->frame().minX() - gap;
    const CGSize ps = changePlayer_->sizeThatFits({300, 40});
    changePlayer_->setFrame({{right - ps.width, buttonsMidY - ps.height / 2}, ps});
    right = changePlayer_->frame().minX() - gap;
    // `right` carries the next free edge leftwards. When the line button is hidden the edge stays
    // put, and the eye button takes the place beside the player switch.
    if (!route_->isHidden()) {
        const CGSize rs = route_->sizeThatFits({300, 40});
        route_->setFrame({{right - rs.width, buttonsMidY - rs.height / 2}, rs});
        right = route_->frame().minX() - gap;
    }
    const CGSize es = eye_->sizeThatFits({300, 40});
    eye_->setFrame({{right - es.width, buttonsMidY - es.height / 2}, es});
}

}  // namespace qvt
