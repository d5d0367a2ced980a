/*
 * Draws three pieces of a grouped class: a column of round buttons over the room, a tile with the
 * group's name and awards, and a reminder that counts down. The overlay and the reminder are made
 * in two steps, because build hands out weak pointers to an object that must already have a shared
 * owner. Taps go from a button through a weak delegate to the room, and the room answers through
 * the setters. In the reminder a one-second timer drives tick until the number reaches zero; then
 * it fades, leaves its superview and reports back.
 */
#include "LiveUI/Grouped/QVTGCGroupViews.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/Executor.h"

#include <algorithm>

namespace qvt {

namespace {

std::shared_ptr<UIImage> bundleImage(std::string_view name) { return UIImage::imageNamed(name, ImageBundle::framework()); }

// A round button with the bundle's picture; without the picture, a titled dark disc so the button
// can still be found and pressed.
std::shared_ptr<UIButton> roundButton(std::string_view image, const char* fallbackTitle = nullptr) {
    auto button = std::make_shared<UIButton>();
    // An empty name gives a bare button whose picture the caller sets later, as build does for the
    // full-screen button.
    if (image.empty()) return button;
    // Only a picture the bundle really has (imageNamed answers a stand-in for a missing one).
    auto picture = QVTLiveUISkinManager::loadLocalBundleImage(image, ImageBundle::framework());
    // The picture may be null here. The titled disc below then takes over, provided the caller
    // gave a title.
    button->setImage(picture, UIControlStateNormal);
    if (!picture && fallbackTitle) {
        button->setTitle(std::string(fallbackTitle), UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->setBackgroundColor(UIColor::colorWithHex(0x2B2E3D, 0.85));
        button->titleLabel()->setFont(UIFont::systemFontOfSize(12));
        // Half of the 36-point side used on a phone; layoutSubviews sets the radius again from the
        // real side, 30 on a pad.
        button->layer()->setCornerRadius(18);
        button->setClipsToBounds(true);
    }
    return button;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Tool bar

std::shared_ptr<QVTGCGroupToolView> QVTGCGroupToolView::make(const CGRect& frame, const QVTUIServices& services) {
    std::shared_ptr<QVTGCGroupToolView> bar(new QVTGCGroupToolView(services));
    // The frame and build come after construction, since build calls shared_from_this, which needs
    // the shared_ptr made on the line above.
    bar->setFrame(frame);
    bar->build();
    return bar;
}

QVTGCGroupToolView::QVTGCGroupToolView(const QVTUIServices& services) : services_(services) {}

QVTGCGroupToolView::~QVTGCGroupToolView() { *alive_ = false; }

// Builds a hidden bubble and returns it, while the label inside goes out through the reference so
// that the caller can change its text later. Neither the bubble nor the label gets a size here;
// layoutSubviews gives the bubble its frame.
std::shared_ptr<UIView> QVTGCGroupToolView::tipBubble(std::shared_ptr<UILabel>& label, const std::string& text) {
    auto bubble = std::make_shared<UIView>();
    auto back = std::make_shared<UIImageView>(bundleImage("handup_tips_back"));
    // Sized by the bubble, not by the picture.
    back->setFrame(CGRectZero);
    // Picture and label start at zero size inside a zero-sized bubble, so when the bubble grows to
    // 260 by 40 both grow by the same amount and fill it.
    back->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    bubble->addSubview(back);
    label = std::make_shared<UILabel>();
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(std::nullopt);
    label->setFont(UIFont::systemFontOfSize(services_.byIdiom<CGFloat>(12, 15)));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setText(text);
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    bubble->addSubview(label);
    bubble->setHidden(true);
    return bubble;
}

void QVTGCGroupToolView::build() {
    setBackgroundColor(std::nullopt);
    const bool pad = services_.isPad();
    std::weak_ptr<QVTGCGroupToolView> weak = std::static_pointer_cast<QVTGCGroupToolView>(shared_from_this());
    // Wraps a delegate call as a button handler. The bar owns the button and the button owns the
    // handler, so a strong pointer in it would keep the bar alive for good. A tap does nothing
    // when the bar or its delegate is gone.
    auto send = [weak](auto call) {
        return [weak, call](UIControl& control) {
            auto me = weak.lock();
            if (!me) return;
            auto d = me->delegate.lock();
            auto* button = dynamic_cast<UIButton*>(&control);
            if (d && button) call(*d, *button, *me);
        };
    };

    tearchButton_ = roundButton("tearchNormal", "老师");
    tearchButton_->addTarget(send([](auto& d, UIButton& b, auto&) { d.handerTearchClickAction(b); }),
                             UIControlEventTouchUpInside);
    tearchTipsView_ = tipBubble(tearchTipsLabel_, "真棒！成为第一个进入教室的组员");
    leaderboardButton_ = roundButton("leaderboard", "排行");
    leaderboardButton_->addTarget(send([](auto& d, UIButton& b, auto&) { d.buttonPressedLeaderboardClickAction(b); }),
                                  UIControlEventTouchUpInside);
    chatButton_ = roundButton("classroom_chat_normal");
    // On a pad the selected chat button keeps its normal picture; on a phone it changes to the
    // selected one.
    chatButton_->setImage(bundleImage(pad ? "classroom_chat_normal" : "classroom_chat_selected"), UIControlStateSelected);
    chatButton_->setImage(bundleImage("classroom_chat_selected"), UIControlStateHighlighted);
    chatButton_->addTarget(send([](auto& d, UIButton& b, auto&) { d.chatButtonClick(b); }), UIControlEventTouchUpInside);
    // Bare for now: its picture depends on the full-screen state and is drawn by setFullscreenOn
    // at the end of build.
    fullscreenButton_ = roundButton("");
    // The column hangs over the courseware: the line-drawn chat and full-screen pictures get a dark
    // disc so they show on a light page too.
    for (const auto& lined : {chatButton_, fullscreenButton_}) {
        lined->setBackgroundColor(UIColor::colorWithHex(0x2B2E3D, 0.6));
        lined->setClipsToBounds(true);
    }
    fullscreenButton_->addTarget(
        [weak](UIControl& control) {
            auto me = weak.lock();
            if (!me) return;
            // The button flips its own state first and then reports the new value, so the delegate
            // receives the state to enter, not the one just left. Without a delegate the picture
            // still changes.
            me->setFullscreenOn(!me->fullscreenOn_);
            auto d = me->delegate.lock();
            if (auto* button = dynamic_cast<UIButton*>(&control); d && button)
                d->fullscreenButtonClickAction(*button, me->fullscreenOn_);
        },
        UIControlEventTouchUpInside);

    handupButton_ = std::make_shared<UIButton>();
    auto normal = bundleImage("handUpNormal");
    auto press = bundleImage("handUpPress");
    handupButton_->setImage(normal, UIControlStateNormal);
    handupButton_->setImage(press, UIControlStateSelected);
    if (!normal || !press) {
        handupButton_->setTitle(std::string("举手"), UIControlStateNormal);
        handupButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        handupButton_->setBackgroundColor(UIColor::lightGrayColor());
        handupButton_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
        handupButton_->layer()->setBorderColor(UIColor::whiteColor());
        handupButton_->layer()->setBorderWidth(0.5);
        handupButton_->layer()->setCornerRadius(18);
        handupButton_->setClipsToBounds(true);
    }
    // The hand goes up on touch down, not on a completed tap, because the button is meant to be
    // held.
    handupButton_->addTarget(send([](auto& d, UIButton& b, auto&) { d.handUpButtonHandUpAction(b); }),
                             UIControlEventTouchDown);
    // Three ways for the press to end share one handler. Without the outside and cancel events, a
    // finger sliding off the button or a touch taken by the system would leave the hand up.
    handupButton_->addTarget(send([](auto& d, UIButton& b, auto&) { d.handUpButtonHandOffAction(b); }),
                             UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
    // Stays hidden until setShouldShowHandUp(true).
    handupButton_->setHidden(true);
    handUpTipsView_ = tipBubble(handUpTipsLabel_, services_.roomManager ? services_.roomManager->getLanguageForKey("举手中")
                                                                        : std::string("举手中"));

    // The order of this list is the stacking order, later views lying over earlier ones.
    for (const auto& v : {std::static_pointer_cast<UIView>(tearchButton_), tearchTipsView_,
                          std::static_pointer_cast<UIView>(leaderboardButton_), std::static_pointer_cast<UIView>(chatButton_),
                          std::static_pointer_cast<UIView>(fullscreenButton_), std::static_pointer_cast<UIView>(handupButton_),
                          handUpTipsView_})
        addSubview(v);
    // The teacher's tip lies over everything else.
    bringSubviewToFront(tearchTipsView_.get());
    fullscreenOn_ = true;  // so that the first set below draws the entry image
    // setFullscreenOn returns early when the state is unchanged, so this call draws a picture only
    // because the field was turned to true just before.
    setFullscreenOn(false);
    setNeedsLayout();
}

void QVTGCGroupToolView::layoutSubviews() {
    const bool pad = services_.isPad();
    const CGFloat side = pad ? 60 : 36;
    const CGFloat edge = pad ? 26 : 12;
    const CGFloat gap = pad ? 20 : 15;
    const CGRect b = bounds();
    // The bar is as large as the screen: the column keeps its margins inside the safe area, clear of
    // the home indicator and the rounded corner.
    const auto& insets = services_.device.safeAreaInsets;
    // On a phone of 667 by 375 without insets, x is 667 - 12 - 36 = 619. The tops are 327 for full
    // screen, then 276 for chat, 225 for leaderboard and 174 for teacher, each 51 (side plus gap)
    // above the last.
    const CGFloat x = b.width() - insets.right - edge - side;
    // The column hangs from the lower right corner: full screen at the bottom, then chat,
    // leaderboard and teacher above.
    CGFloat y = b.height() - insets.bottom - edge - side;
    fullscreenButton_->setFrame(CGRectMake(x, y, side, side));
    y -= gap + side;
    chatButton_->setFrame(CGRectMake(x, y, side, side));
    y -= gap + side;
    leaderboardButton_->setFrame(CGRectMake(x, y, side, side));
    y -= gap + side;
    tearchButton_->setFrame(CGRectMake(x, y, side, side));
    for (const auto& round : {tearchButton_, leaderboardButton_, chatButton_, fullscreenButton_})
        round->layer()->setCornerRadius(side / 2);
    const CGRect teacher = tearchButton_->frame();
    // The tip ends 5 points left of the teacher button and is centred on it: with the button at
    // 619, 174 it starts at 354, 172.
    tearchTipsView_->setFrame(CGRectMake(teacher.minX() - 5 - 260, teacher.midY() - 20, 260, 40));
    // The hand-up button sits left of the chat button, its bubble left of it.
    const CGRect chat = chatButton_->frame();
    // With the same numbers the hand-up button lands at 568, 276 and its bubble at 443, 274.
    handupButton_->setFrame(CGRectMake(chat.minX() - gap - side, chat.minY(), side, side));
    handUpTipsView_->setFrame(CGRectMake(handupButton_->frame().minX() - 5 - 120, chat.midY() - 20, 120, 40));
}

void QVTGCGroupToolView::setFullscreenOn(bool on) {
    // An unchanged state loads no picture again. The delegate is not told from here, so the room
    // can call this without getting its own request back.
    if (on == fullscreenOn_) return;
    fullscreenOn_ = on;
    fullscreenButton_->setImage(bundleImage(on ? "classroom_fullscreen_exit" : "classroom_fullscreen_entry"),
                                UIControlStateNormal);
}

void QVTGCGroupToolView::setShouldShowHandUp(bool show) {
    shouldShowHandUp_ = show;
    handupButton_->setHidden(!show);
}

void QVTGCGroupToolView::setTeatchTipsMessage(const std::string& text) {
    if (text.empty()) return;
    tearchTipsLabel_->setText(text);
    tearchTipsView_->setHidden(false);
    // Without a clock or an executor nothing takes the tip down, and it stays until the bubble is
    // hidden some other way.
    if (!services_.clock || !services_.mainExecutor) return;
    std::weak_ptr<bool> alive = alive_;
    auto label = tearchTipsLabel_;
    auto bubble = tearchTipsView_;
    // The timer is not cancelled when the bar goes. The weak flag expires together with the bar,
    // and the callback then leaves the label and bubble alone, though it holds both until it has
    // run.
    services_.clock->schedule(services_.clock->now() + kTipDuration, services_.mainExecutor, [alive, label, bubble] {
        if (alive.expired()) return;
        label->setText(std::string());
        bubble->setHidden(true);
    });
}

// Does not pass the call on to UIView, so the overlay itself keeps its visibility. In full screen
// setHidden(true) leaves just the full-screen button of these four, the way back out; outside full
// screen the argument has no effect. The hand-up button is not touched, as setShouldShowHandUp
// governs it. Set fullscreenOn_ before calling this.
void QVTGCGroupToolView::setHidden(bool hidden) {
    tearchButton_->setHidden(fullscreenOn_);
    leaderboardButton_->setHidden(hidden && fullscreenOn_);
    chatButton_->setHidden(hidden && fullscreenOn_);
    fullscreenButton_->setHidden(false);
}

// The overlay covers the whole room, so a plain hit test would swallow touches meant for the
// document. The loop climbs from the view that was hit towards the bar and accepts the hit if it
// meets one of the five buttons. A tip bubble or bare background gives null, and the touch goes to
// the views below. A new button must be added here or it cannot be pressed.
std::shared_ptr<UIView> QVTGCGroupToolView::hitTest(CGPoint point, UIEvent* event) {
    auto hit = UIView::hitTest(point, event);
    for (UIView* v = hit.get(); v && v != this; v = v->superview().get()) {
        if (v == chatButton_.get() || v == handupButton_.get() || v == tearchButton_.get() ||
            v == leaderboardButton_.get() || v == fullscreenButton_.get())
            return hit;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Group name tile

QVTGCGroupNameView::QVTGCGroupNameView() {
    setBackgroundColor(UIColor::colorWithHex(0x454961));
    groupNameLabel_ = std::make_shared<UILabel>();
    groupNameLabel_->setFont(UIFont::fontWithName("PingFangSC-Semibold", 12));
    groupNameLabel_->setTextColor(UIColor::whiteColor());
    awardImageView_ = std::make_shared<UIImageView>(bundleImage("classroom_prize"));
    awardsLabel_ = std::make_shared<UILabel>();
    awardsLabel_->setFont(UIFont::fontWithName("PingFangSC-Medium", 12));
    awardsLabel_->setTextColor(UIColor::whiteColor());
    // Must agree with the initial awards_ of 0: setAwards(0) counts as no change and would not
    // write the text.
    awardsLabel_->setText(std::string("0"));
    addSubview(groupNameLabel_);
    addSubview(awardImageView_);
    addSubview(awardsLabel_);
}

// The label's text is the one store of the name; there is no separate field to keep in step.
std::string QVTGCGroupNameView::groupName() const { return groupNameLabel_->text().value_or(""); }

void QVTGCGroupNameView::setGroupName(const std::string& name) {
    groupNameLabel_->setText(name);
    // The label's width is measured from its text in layoutSubviews, so a new name needs a new
    // pass.
    setNeedsLayout();
}

void QVTGCGroupNameView::setAwards(std::int64_t awards) {
    if (awards < 0 || awards == awards_) return;
    awards_ = awards;
    awardsLabel_->setText(std::to_string(awards));
    setNeedsLayout();
}

void QVTGCGroupNameView::layoutSubviews() {
    const CGRect b = bounds();
    const CGFloat mid = b.height() / 2;
    // Clamped at zero because a tile narrower than its margins, or one not sized yet, would give a
    // negative width.
    const CGFloat maxWidth = std::max<CGFloat>(0, b.width() - 16);
    const CGSize name = groupNameLabel_->sizeThatFits(CGSizeMake(maxWidth, 20));
    const CGFloat nameHeight = std::max<CGFloat>(name.height, 14);
    // Two rows meet around the middle with a gap of 10. In a tile 60 high the middle is 30: a
    // 14-point name runs from 11 to 25, the prize picture from 35 to 47.
    groupNameLabel_->setFrame(CGRectMake(8, mid - 5 - nameHeight, std::min(name.width, maxWidth), nameHeight));
    awardImageView_->setFrame(CGRectMake(8, mid + 5, 12, 12));
    const CGSize count = awardsLabel_->sizeThatFits(CGSizeMake(maxWidth, 20));
    const CGFloat countX = 8 + 12 + 4;
    // The count is centred on the picture's middle, 6 points below its top: with the middle at 30
    // and a 14-point text it runs from 34 to 48. Its width stops 8 points before the right edge.
    awardsLabel_->setFrame(CGRectMake(countX, mid + 5 + 6 - std::max<CGFloat>(count.height, 14) / 2,
                                      std::min(count.width, std::max<CGFloat>(0, b.width() - 8 - countX)),
                                      std::max<CGFloat>(count.height, 14)));
}

// ---------------------------------------------------------------------------------------------------
// Reminder

std::shared_ptr<QVTGCGroupReminderView> QVTGCGroupReminderView::initWithView(const UIView& view,
                                                                             const QVTUIServices& services) {
    // Takes only the size of the given view; the caller still has to add the reminder to it.
    return make(view.bounds(), services);
}

std::shared_ptr<QVTGCGroupReminderView> QVTGCGroupReminderView::make(const CGRect& frame, const QVTUIServices& services) {
    std::shared_ptr<QVTGCGroupReminderView> view(new QVTGCGroupReminderView(services));
    view->setFrame(frame);
    view->build();
    return view;
}

QVTGCGroupReminderView::QVTGCGroupReminderView(const QVTUIServices& services) : services_(services) {}

// Cancels a pending tick, so the clock does not keep a timer for a reminder that is gone.
QVTGCGroupReminderView::~QVTGCGroupReminderView() { stopCountdown(); }

std::string QVTGCGroupReminderView::text(std::string_view key) const {
    return services_.text(key);
}

void QVTGCGroupReminderView::build() {
    // Starts fully clear; showAnimated fades in the half-black backdrop.
    setBackgroundColor(UIColor::colorWithWhite(0, 0));
    setOpaque(false);
    period_ = kSearchPeriod;
    contentView_ = std::make_shared<UIView>();
    contentView_->setBackgroundColor(UIColor::whiteColor());
    contentView_->layer()->setCornerRadius(services_.byIdiom<CGFloat>(10, 13));
    contentView_->setClipsToBounds(true);
    addSubview(contentView_);
    searchImageView_ = std::make_shared<UIImageView>(bundleImage("reminder_search"));
    auto label = [](UIFont font) {
        auto l = std::make_shared<UILabel>();
        l->setFont(font);
        l->setTextColor(UIColor::colorWithHex(0x202428));
        l->setTextAlignment(NSTextAlignmentCenter);
        l->setNumberOfLines(0);
        return l;
    };
    textLabel_ = label(UIFont::boldSystemFontOfSize(14));
    // The search texts are written here because mode_ already starts as Searching, and
    // setMode(Searching) would return without writing them. The grace time stays 0 until the owner
    // sets it, and with 0 no countdown starts.
    textLabel_->setText(text("liveui_dialog_join_group_loading_textview_tv_title"));
    subTextLabel_ = label(UIFont::boldSystemFontOfSize(14));
    subTextLabel_->setText(text("即将进入教室..."));
    numberLabel_ = label(UIFont::systemFontOfSize(12));
    closeButton_ = std::make_shared<UIButton>();
    auto cross = std::make_shared<UIImageView>(bundleImage("reminder_close"));
    cross->setFrame(CGRectMake(20, 20, 12, 12));
    // The cross is a mere picture; with interaction off the touch reaches the 52-point button
    // around it (20 + 12 + 20).
    cross->setUserInteractionEnabled(false);
    closeButton_->addSubview(cross);
    std::weak_ptr<QVTGCGroupReminderView> weak = std::static_pointer_cast<QVTGCGroupReminderView>(shared_from_this());
    closeButton_->addTarget(
        [weak](UIControl&) {
            // Closing by hand stops the countdown without calling reminderHideAction;
            // didLeaveScreen still runs after the fade.
            if (auto me = weak.lock()) me->hideAnimated(true);
        },
        UIControlEventTouchUpInside);
    for (const auto& v : {std::static_pointer_cast<UIView>(searchImageView_), std::static_pointer_cast<UIView>(textLabel_),
                          std::static_pointer_cast<UIView>(subTextLabel_), std::static_pointer_cast<UIView>(numberLabel_),
                          std::static_pointer_cast<UIView>(closeButton_)})
        contentView_->addSubview(v);
    setNeedsLayout();
}

void QVTGCGroupReminderView::layoutSubviews() {
    const CGRect b = bounds();
    const CGFloat w = 270, h = 185;
    // The card has a fixed size and sits in the middle: in 667 by 375 it starts at 198.5, 95.
    contentView_->setFrame(CGRectMake((b.width() - w) / 2, (b.height() - h) / 2, w, h));
    closeButton_->setFrame(CGRectMake(w - 52, 0, 52, 52));
    switch (mode_) {
    case Searching:
        searchImageView_->setFrame(CGRectMake((w - 24) / 2, 50, 24, 24));
        textLabel_->setFrame(CGRectMake(0, 50 + 24 + 31, w, 14));
        numberLabel_->setFrame(CGRectMake(0, textLabel_->frame().maxY() + 10, w, 12));
        // Zero height takes the second line out of view in this mode, where its text is empty as
        // well.
        subTextLabel_->setFrame(CGRectMake(0, textLabel_->frame().maxY() + 10, w, 0));
        break;
    case Joined:
        // With the picture hidden the three lines move up: title at 54, second line at 78, number
        // at 107.
        textLabel_->setFrame(CGRectMake(0, 54, w, 14));
        subTextLabel_->setFrame(CGRectMake(0, textLabel_->frame().maxY() + 10, w, 14));
        numberLabel_->setFrame(CGRectMake(0, subTextLabel_->frame().maxY() + 15, w, 12));
        break;
    default:
        textLabel_->setFrame(CGRectMake(0, 70, w, 14));
        numberLabel_->setFrame(CGRectMake(0, textLabel_->frame().maxY() + 10, w, 12));
        subTextLabel_->setFrame(CGRectMake(0, textLabel_->frame().maxY() + 10, w, 0));
        break;
    }
}

void QVTGCGroupReminderView::setMode(std::uint64_t mode) {
    // Setting the same mode again must not restart the countdown.
    if (mode == mode_) return;
    mode_ = mode;
    setNeedsLayout();
    updateSubviews();
}

void QVTGCGroupReminderView::updateSubviews() {
    switch (mode_) {
    case Searching:
        searchImageView_->setHidden(false);
        // Emptied because the second line belongs to the joined state alone.
        subTextLabel_->setText(std::string());
        textLabel_->setText(text("liveui_dialog_join_group_loading_textview_tv_title"));
        period_ = kSearchPeriod;
        setGraceTime(kSearchPeriod);
        break;
    case Joined:
        searchImageView_->setHidden(true);
        textLabel_->setText(text("你加入了") + groupName_ + text("组"));
        subTextLabel_->setText(text("即将进入教室..."));
        period_ = kJoinedPeriod;
        setGraceTime(kJoinedPeriod);
        break;
    // Takes JoinedLate and any other value, since the mode is a plain integer.
    default:
        searchImageView_->setHidden(true);
        textLabel_->setText(text("你已迟到，即将加入") + groupName_ + text("组"));
        subTextLabel_->setText(std::string());
        period_ = kJoinedPeriod;
        setGraceTime(kJoinedPeriod);
        break;
    }
    // Comes after the new grace time is set, because restartCountdown starts no timer when that is
    // 0.
    restartCountdown();
}

// The name may arrive before or after the mode changes. It is kept for updateSubviews, and the
// title is rewritten at once for the current mode; while searching, the name is stored but not
// shown.
void QVTGCGroupReminderView::setGroupName(const std::string& name) {
    groupName_ = name;
    if (mode_ == Joined)
        textLabel_->setText(text("你加入了") + groupName_ + text("组"));
    else if (mode_ == JoinedLate)
        textLabel_->setText(text("你已迟到，即将加入") + groupName_ + text("组"));
    else
        textLabel_->setText(text("liveui_dialog_join_group_loading_textview_tv_title"));
}

// Sets the number and its label without starting or stopping the timer.
void QVTGCGroupReminderView::setGraceTime(std::uint64_t seconds) {
    graceTime_ = seconds;
    numberLabel_->setText(std::to_string(seconds) + "s");
}

void QVTGCGroupReminderView::stopCountdown() {
    if (graceTimer_ && services_.clock) services_.clock->cancel(graceTimer_);
    // Zero means that no timer is pending, which is what isCounting reads.
    graceTimer_ = 0;
}

void QVTGCGroupReminderView::restartCountdown() {
    stopCountdown();
    if (graceTime_ != 0) scheduleTick();
}

void QVTGCGroupReminderView::scheduleTick() {
    if (!services_.clock || !services_.mainExecutor) return;
    std::weak_ptr<QVTGCGroupReminderView> weak = std::static_pointer_cast<QVTGCGroupReminderView>(shared_from_this());
    // A one-shot timer, renewed by tick, so there is at most one pending as long as callers stop
    // the old one first.
    graceTimer_ = services_.clock->schedule(services_.clock->now() + 1, services_.mainExecutor, [weak] {
        if (auto me = weak.lock()) {
            // The timer has fired, so its id is dropped before tick, which may store the id of the
            // next one or stop the countdown.
            me->graceTimer_ = 0;
            me->tick();
        }
    });
}

void QVTGCGroupReminderView::tick() {
    // Counts period - 1 ... 0 from a full period; the period belongs to this reminder alone.
    const std::uint64_t p = std::max<std::uint64_t>(period_, 1);
    // With a period of 30 the step from 30 is (30 + 29) % 30 = 29, and from 1 it is 30 % 30 = 0.
    // With a period of 2 the number goes 2, 1, 0 and the reminder hides after two seconds. The
    // lower bound of 1 keeps the modulo from dividing by zero.
    setGraceTime((graceTime_ + p - 1) % p);
    if (graceTime_ == 0) {
        hideAnimated(true);
        auto d = delegate.lock();
        if (d && d->implementsReminderHideAction()) d->reminderHideAction();
        return;
    }
    scheduleTick();
}

void QVTGCGroupReminderView::showAnimated(bool) {
    // Undoes a fade that may still be running; the completion in hideAnimated checks this alpha.
    setAlpha(1);
    UIView::animateWithDuration(0.3, [this] { setBackgroundColor(UIColor::colorWithWhite(0, 0.5)); });
    // Dropping the old timer first keeps a second show from making the number fall twice a second.
    // The count goes on from the current number.
    stopCountdown();
    if (graceTime_ != 0) scheduleTick();
}

void QVTGCGroupReminderView::hideAnimated(bool) {
    // Stopped before the fade, so no tick can reach zero and hide the reminder a second time.
    stopCountdown();
    std::weak_ptr<QVTGCGroupReminderView> weak = std::static_pointer_cast<QVTGCGroupReminderView>(shared_from_this());
    UIView::animateWithDuration(
        0.3, [this] { setAlpha(0); },
        [weak](bool) {
            auto me = weak.lock();
            // A showing that began during the fade keeps the reminder up.
            if (!me || me->alpha() >= 0.01 || !me->superview()) return;
            // Removed before the callback, so an owner that asks whether the reminder is on screen
            // already gets no for an answer. The superview check above also keeps two overlapping
            // fades from reporting twice.
            me->removeFromSuperview();
            if (me->didLeaveScreen) me->didLeaveScreen();
        });
}

}  // namespace qvt
