/*
 * Builds the grouped class's settings column and carries out what its switches ask for. A flipped
 * switch goes from the view to its delegate, the presenter, which checks the rules, stores the
 * value in the shared settings object and passes it on to the video pane or the room's playing
 * list. Camera changes also travel the other way: the student's seat writes into the settings
 * object, and the view follows it with its switch. This works when view and presenter hold the
 * same settings object, so the view should be given the presenter's own.
 */
#include "LiveUI/Grouped/QVTGCSettings.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveUI/Shell/Video/QVTVideoViewController.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIScrollView.h"

namespace qvt {

namespace {

// A permission the user has not yet been asked about counts as refused, the same as a denied one.
bool authorized(const QVTCapturePermission& permission, AVMediaType type) {
    return permission.status(type) == AVAuthorizationStatus::Authorized;
}

// Without a context the key itself becomes the text, so labels still get a string.
std::string textFor(const QVTClassRoomContextPtr& context, std::string_view key) {
    return context ? context->services.text(key) : std::string(key);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Panel

std::shared_ptr<QVTGCSettingsView> QVTGCSettingsView::initWithSettingsInfo(std::shared_ptr<QVTGCSettingsInfo> info,
                                                                           QVTClassRoomContextPtr context) {
    // Building is a second step because build() calls shared_from_this(), which needs a shared_ptr
    // that already owns the view; inside the constructor there is none yet.
    std::shared_ptr<QVTGCSettingsView> view(new QVTGCSettingsView(std::move(info), std::move(context)));
    view->build();
    return view;
}

// A null info is replaced by a fresh one, so the rest of the view can use settingsInfo_ unchecked.
// Changes made in such a private object reach no presenter.
QVTGCSettingsView::QVTGCSettingsView(std::shared_ptr<QVTGCSettingsInfo> info, QVTClassRoomContextPtr context)
    : settingsInfo_(info ? std::move(info) : std::make_shared<QVTGCSettingsInfo>()), context_(std::move(context)) {}

QVTGCSettingsView::~QVTGCSettingsView() = default;

void QVTGCSettingsView::build() {
    setBackgroundColor(std::nullopt);
    auto self = std::static_pointer_cast<QVTGCSettingsView>(shared_from_this());
    // The closures below hold the view weakly: the view owns the controls and the recognizer that
    // keep these closures, so a strong capture would be a cycle and the view would not be freed.
    std::weak_ptr<QVTGCSettingsView> weak = self;

    tap_ = std::make_shared<UITapGestureRecognizer>();
    tap_->delegate = std::weak_ptr<UIGestureRecognizerDelegate>(self);
    tap_->addTarget([weak](UIGestureRecognizer& r) {
        auto me = weak.lock();
        if (me && r.state() == UIGestureRecognizerStateRecognized) me->removeFromSuperview();
    });
    addGestureRecognizer(tap_);

    scrollView_ = std::make_shared<UIScrollView>();
    scrollView_->setBackgroundColor(UIColor::colorWithWhite(0, 0.79));
    addSubview(scrollView_);
    contentView_ = std::make_shared<UIView>();
    scrollView_->addSubview(contentView_);

    auto label = [](CGFloat size, std::string text) {
        auto l = std::make_shared<UILabel>();
        l->setFont(UIFont::systemFontOfSize(size));
        l->setTextColor(UIColor::whiteColor());
        l->setText(std::move(text));
        return l;
    };
    titleLabel_ = label(18, textFor(context_, "liveui_setting"));
    hearClassmateVoiceLabel_ = label(14, "听同学的声音");
    cameraLabel_ = label(14, "我的摄像头");
    hearClassmateVoiceSwitch_ = std::make_shared<UISwitch>();
    // The value is read once here; unlike cameraOn below, later changes to this property are not
    // carried back to the switch.
    hearClassmateVoiceSwitch_->setOn(settingsInfo_->hearClassmateVoiceOn.get());
    cameraSwitch_ = std::make_shared<UISwitch>();
    cameraSwitch_->setOn(settingsInfo_->cameraOn.get());
    helpButton_ = std::make_shared<UIButton>();
    helpButton_->setTitle(textFor(context_, "liveui_dialog_other_help_layout_textview_tv_btn_help"), UIControlStateNormal);
    helpButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    helpButton_->titleLabel()->setFont(UIFont::systemFontOfSize(14));
    helpButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    const auto& info = context_ ? context_->classInfo : nullptr;
    // With no context or class info yet, the help button stays visible.
    helpButton_->setHidden(info && info->roomType == QVTHostRoomTypeTwoTeacher);

    for (const auto& v : {std::static_pointer_cast<UIView>(titleLabel_), std::static_pointer_cast<UIView>(hearClassmateVoiceLabel_),
                          std::static_pointer_cast<UIView>(hearClassmateVoiceSwitch_), std::static_pointer_cast<UIView>(cameraLabel_),
                          std::static_pointer_cast<UIView>(cameraSwitch_), std::static_pointer_cast<UIView>(helpButton_)})
        contentView_->addSubview(v);

    // The delegate is looked up at the time of the event, so it may be set after the view is
    // built. With none set, the event is dropped.
    hearClassmateVoiceSwitch_->addTarget(
        [weak](UIControl& c) {
            auto me = weak.lock();
            auto d = me ? me->delegate.lock() : nullptr;
            if (d) d->settingsViewDidHearClassmateVoice(*me, static_cast<UISwitch&>(c).isOn());
        },
        UIControlEventValueChanged);
    cameraSwitch_->addTarget(
        [weak](UIControl& c) {
            auto me = weak.lock();
            auto d = me ? me->delegate.lock() : nullptr;
            if (d) d->settingsViewDidChangeCamera(*me, static_cast<UISwitch&>(c).isOn());
        },
        UIControlEventValueChanged);
    helpButton_->addTarget(
        [weak](UIControl&) {
            auto me = weak.lock();
            auto d = me ? me->delegate.lock() : nullptr;
            if (d) d->didNeedHelpWithSettingsView(*me);
        },
        UIControlEventTouchUpInside);

    settingsInfo_->cameraOn.values()
        .subscribeNext([weak](const bool& on) {
            auto me = weak.lock();
            // The comparison skips the write when the change came from this very switch, which
            // already shows the new value.
            if (me && me->cameraSwitch_->isOn() != on) me->cameraSwitch_->setOn(on);
        })
        .disposedBy(bag_);
    setNeedsLayout();
}

// The flag is kept besides hiding the two views because layoutSubviews reads it to close the gap
// and move the help button up.
void QVTGCSettingsView::setCameraCellHidden(bool hidden) {
    cameraCellHidden_ = hidden;
    cameraLabel_->setHidden(hidden);
    cameraSwitch_->setHidden(hidden);
    setNeedsLayout();
}

void QVTGCSettingsView::layoutSubviews() {
    const CGRect b = bounds();
    scrollView_->setFrame(CGRectMake(b.width() - kColumnWidth, 0, kColumnWidth, b.height()));
    contentView_->setFrame(CGRectMake(0, 0, kColumnWidth, b.height()));
    const auto fit = [](const std::shared_ptr<UIView>& v) { return v->sizeThatFits(CGSizeMake(kColumnWidth, 100)); };
    const CGSize title = fit(titleLabel_);
    titleLabel_->setFrame(CGRectMake(20, 30, title.width, title.height));
    const CGSize switchSize = hearClassmateVoiceSwitch_->intrinsicContentSize();
    auto row = [&](const std::shared_ptr<UILabel>& label, const std::shared_ptr<UISwitch>& sw, CGFloat top) {
        const CGSize s = fit(label);
        label->setFrame(CGRectMake(20, top, s.width, s.height));
        // The switch is centred on its label and ends 20 points before the column's edge, at 180
        // of 200. With a label 17 high at top 73 and a switch 31 high, the switch starts at 73 +
        // 8.5 - 15.5 = 66.
        sw->setFrame(CGRectMake(kColumnWidth - 20 - switchSize.width, top + s.height / 2 - switchSize.height / 2,
                                switchSize.width, switchSize.height));
    };
    row(hearClassmateVoiceLabel_, hearClassmateVoiceSwitch_, titleLabel_->frame().maxY() + 25);
    // Tracks the lowest visible switch, from which the help button takes its top and right edge.
    const std::shared_ptr<UISwitch>* above = &hearClassmateVoiceSwitch_;
    if (!cameraCellHidden_) {
        row(cameraLabel_, cameraSwitch_, hearClassmateVoiceLabel_->frame().maxY() + 30);
        above = &cameraSwitch_;
    }
    const CGFloat helpTop = (*above)->frame().maxY() + 30;
    const CGSize help = fit(helpButton_);
    // The left edge is 20, so taking 20 from the switch's right edge lines both up on the right:
    // 180 - 20 gives a width of 160.
    helpButton_->setFrame(CGRectMake(20, helpTop, (*above)->frame().maxX() - 20, std::max<CGFloat>(help.height, 20)));
}

bool QVTGCSettingsView::gestureRecognizerShouldReceiveTouch(UIGestureRecognizer&, UITouch& touch) {
    // A touch on the column reports the scroll view or something inside it as its view, so it
    // fails this test.
    return touch.view().get() == this;
}

// ---------------------------------------------------------------------------------------------------
// Presenter

QVTGCSettingsPresenter::QVTGCSettingsPresenter(QVTClassRoomContextPtr context) : context_(std::move(context)) {
    // The context must not be null here. Both closures copy the permission object, so they depend
    // on neither the presenter nor the context, and they ask again on each call, so a permission
    // granted later counts.
    const auto& permission = context_->services.capturePermission;
    cameraAuthorized = [permission] { return authorized(permission, AVMediaType::Video); };
    microphoneAuthorized = [permission] { return authorized(permission, AVMediaType::Audio); };
}

// Made on first use, then the same object is returned. The camera starts on if permission is there
// at that moment; replacing cameraAuthorized afterwards does not change that starting value.
const std::shared_ptr<QVTGCSettingsInfo>& QVTGCSettingsPresenter::settingsInfo() {
    if (!settingsInfo_) {
        settingsInfo_ = std::make_shared<QVTGCSettingsInfo>();
        settingsInfo_->cameraOn.set(cameraAuthorized && cameraAuthorized());
    }
    return settingsInfo_;
}

void QVTGCSettingsPresenter::setCurrentUserInfo(std::shared_ptr<QVTUserInfo> user,
                                               const std::shared_ptr<QVTVideoViewController>& video) {
    currentUserInfo = std::move(user);
    videoViewController = video;
    // Dropping the old subscriptions first keeps a former seat from writing into the settings. If
    // one of the checks below then returns, the settings keep their last values and no seat is
    // followed until the next call.
    seatBag_.clear();
    if (!video || !currentUserInfo || !currentUserInfo->uid) return;
    auto seat = video->getPlayerStatusModelWithUid(*currentUserInfo->uid);
    if (!seat) return;
    auto info = settingsInfo();
    std::weak_ptr<QVTGCSettingsInfo> weak = info;
    seat->cameraStatus.values()
        .subscribeNext([weak](const std::uint64_t& s) {
            // Any status other than DeviceOn counts as off.
            if (auto i = weak.lock()) i->cameraOn.set(s == QVTPlayerStatusModel::DeviceOn);
        })
        .disposedBy(seatBag_);
    seat->audioStatus.values()
        .subscribeNext([weak](const std::uint64_t& s) {
            if (auto i = weak.lock()) i->microphoneOn.set(s == QVTPlayerStatusModel::DeviceOn);
        })
        .disposedBy(seatBag_);
}

// The flag is the inverse of the argument: on = true clears the mute. The microphone itself is not
// switched here; the flag is checked when the student next turns it on.
void QVTGCSettingsPresenter::teacherUpdateAudioSwitch(bool on) { settingsInfo()->microphoneMutedByTeacher.set(!on); }

// Acts on the users playing at the time of the call, so someone who starts playing later needs
// another call.
void QVTGCSettingsPresenter::applyHearClassmates(bool on) {
    auto playing = liveRoom ? liveRoom->playingVM() : nullptr;
    if (!playing) return;
    const std::string own = currentUserInfo ? currentUserInfo->uid.value_or("") : "";
    const std::string teacher = teacherInfo ? teacherInfo->uid.value_or("") : "";
    for (const auto& user : playing->playingUsers()) {
        // With own id 7, teacher 9 and users 7, 8 and 9 playing, on = false mutes user 8 alone.
        if (!user || user->user.uid() == own || user->user.uid() == teacher) continue;
        playing->setPlayingUserAudioMute(user, !on);
    }
}

void QVTGCSettingsPresenter::settingsViewDidHearClassmateVoice(QVTGCSettingsView&, bool on) {
    // Stored before it is applied, so the choice is kept even when there is no room or playing
    // list to act on.
    settingsInfo()->hearClassmateVoiceOn.set(on);
    applyHearClassmates(on);
}

void QVTGCSettingsPresenter::settingsViewDidChangeCamera(QVTGCSettingsView&, bool on) {
    if (on && !(cameraAuthorized && cameraAuthorized())) return;
    settingsInfo()->cameraOn.set(on);
    // The pane is held weakly; once it is gone, the setting still changes but no recording call is
    // made.
    if (auto video = videoViewController.lock()) video->studentSetRecordVideo(on);
}

void QVTGCSettingsPresenter::settingsViewDidChangeMicrophone(QVTGCSettingsView&, bool on) {
    if (on && !(microphoneAuthorized && microphoneAuthorized())) return;
    auto video = videoViewController.lock();
    // The teacher's mute blocks turning on, not turning off. The refusal stands even if the toast
    // cannot be shown because the pane, its delegate or the util is missing.
    if (on && settingsInfo()->microphoneMutedByTeacher.get()) {
        settingsInfo()->microphoneOn.set(false);
        auto d = video ? video->delegate().lock() : nullptr;
        const auto& util = context_ ? context_->services.util : nullptr;
        if (d && util) util->showToastWithText(textFor(context_, "liveui_one2one_record_teacher_closed"), d->roomTopLevelView());
        return;
    }
    settingsInfo()->microphoneOn.set(on);
    if (video) video->studentSetRecordAudio(on);
}

void QVTGCSettingsPresenter::didNeedHelpWithSettingsView(QVTGCSettingsView&) {
    if (openHelp) openHelp();
}

}  // namespace qvt
