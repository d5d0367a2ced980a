/*
 * Builds a seat tile out of stacked subviews, and the avatar view that lies beneath one, and keeps
 * both in step with a shared status model. Setting a model drops the old subscriptions, shows the
 * name and ties each observed key to one handler, which shows, hides or redraws the views
 * concerned. Several handlers write the same views: the microphone icons follow audio, online and
 * left, and the state icon and name bar follow camera and left, so the last handler to run decides
 * what is seen. Handlers also read other keys from the model, which is why it is stored before
 * anything subscribes.
 */
#include "LiveUI/OneToOne/View/QVTOOPlayerView.h"

#include "LiveUI/Shell/Seat/QVTSeatVoiceLevels.h"
#include "LiveUI/Shell/Video/QVTPlayerAwardView.h"
#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"
#include "LiveUI/Shell/Video/QVTSeatPlaceHolderView.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/Runtime/MainQueue.h"

namespace qvt {

// Holds a line break, so a label showing it must allow more than one line. The avatar view uses
// the same text.
const char* QVTOOPlayerView::kScreenSharingText = "屏幕共享中\n视频暂停观看";

QVTOOPlayerView::QVTOOPlayerView(const QVTUIServices& services) : services_(services) {
    const bool pad = services_.isPad();
    setBackgroundColor(UIColor::clearColor());
    if (pad) {
        layer()->setCornerRadius(15);
        setClipsToBounds(true);
    }
    const auto video = services_.skinManager ? services_.skinManager->videoContext() : nullptr;
    const auto muteLogo = video ? video->audioMuteLogo : nullptr;
    backgroundImgView_ = std::make_shared<UIImageView>();
    backgroundImgView_->setBackgroundColor(UIColor::colorWithHex(0xBBD9EF));
    backgroundImgView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    backgroundImgView_->setHidden(true);
    videoMuteImgView_ = std::make_shared<UIImageView>(bundleImage("playerView_video_mute"));
    videoMuteImgView_->setHidden(true);
    videoView_ = std::make_shared<UIImageView>();
    videoView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    videoView_->setUserInteractionEnabled(true);
    if (pad) {
        videoView_->layer()->setCornerRadius(15);
        videoView_->setClipsToBounds(true);
    }
    audioView_ = std::make_shared<UIImageView>(muteLogo ? muteLogo : bundleImage("playerView_sound_mute"));
    audioView_->setHidden(true);
    soundView_ = std::make_shared<UIImageView>(muteLogo ? muteLogo : bundleImage("playerView_sound0"));
    soundView_->setHidden(true);
    userNameView_ = std::make_shared<QVTPlayerUserNameView>(pad);
    authorizeView_ = std::make_shared<UIImageView>(muteLogo ? muteLogo : bundleImage("playerView_authorize"));
    authorizeView_->setHidden(true);
    // The star sits at the badge's left edge and the count after it, so the badge's measured width
    // (count + 18) holds both: the corner form's insets would push them past the seat's edge.
    if (services_.skinManager) awardView_ = QVTPlayerAwardView::initWithType(QVTPlayerAwardView::Inline, pad, *services_.skinManager);
    else awardView_ = std::make_shared<QVTPlayerAwardView>(QVTPlayerAwardView::Inline, pad, QVTLiveUISkinManager());
    awardView_->setHidden(true);
    seatPlaceHolderView_ = std::make_shared<QVTSeatPlaceHolderView>(pad);
    stateImgView_ = std::make_shared<UIImageView>(bundleImage("playerView_video_mute"));
    stateImgView_->setHidden(true);
    stateLabel_ = std::make_shared<UILabel>();
    stateLabel_->setFont(UIFont::systemFontOfSize(pad ? 15 : 10));
    stateLabel_->setTextColor(UIColor::colorWithHex(0x4F546D));
    stateLabel_->setHidden(true);

    // The order here is the stacking order, later views on top: the placeholder covers the video
    // and the icon row, while the state icon and its text stay visible above the placeholder. The
    // name bar is raised above them all at the end of the constructor.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{backgroundImgView_, videoMuteImgView_, videoView_, audioView_,
                                                              soundView_, userNameView_, authorizeView_, awardView_,
                                                              seatPlaceHolderView_, stateImgView_, stateLabel_})
        addSubview(v);

    const CGFloat m = pad ? 10 : 5, icon = pad ? 30 : 24, inset = pad ? 8 : 4;
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{videoView_, backgroundImgView_, seatPlaceHolderView_})
        v->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(this); });
    // The anchor of the top row: the other icons take their height and vertical position from it.
    // On a pad it is 30 points square, 8 in from the right edge and 10 down; elsewhere 24 square,
    // 4 in and 5 down.
    soundView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(this).offset(-inset);
        make.top().equalTo(this).offset(m);
        make.width().height().equalTo(icon);
    });
    // Exactly the same frame as the level icon, because the microphone-off picture takes its
    // place; the handlers show one and hide the other.
    audioView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(soundView_); });
    authorizeView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(soundView_->mas_left()).offset(-m);
        make.top().width().height().equalTo(soundView_);
    });
    // Starts with no width, matching its hidden state. The constraints are kept so that
    // onCameraStatusChange can take them off before it installs the next set.
    cameraIconConstraints_ = videoMuteImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(audioView_->mas_left()).offset(-4);
        make.centerY().height().equalTo(soundView_);
        make.width().equalTo(0);
    });
    // Only the placement until the first award update: applyAward remakes these constraints and
    // moves the badge to the bottom right corner.
    awardView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(this).offset(m);
        make.top().bottom().equalTo(soundView_);
        make.width().equalTo(pad ? 58 : 45);
    });
    userNameView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.width().centerX().equalTo(this);
        make.bottom().equalTo(this).offset(-m);
        make.height().equalTo(30);
    });
    // The icon ends 2 points above the middle and the text below starts 2 points under it, so the
    // two stand around the centre line with a gap of 4.
    stateImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(this);
        make.bottom().equalTo(this->mas_centerY()).offset(-2);
        make.width().equalTo(22);
        make.height().equalTo(18);
    });
    stateLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(this);
        make.top().equalTo(this->mas_centerY()).offset(2);
    });
    updateUserNameViewWidthWithContent(userNameView_->nameLabel()->text().value_or(""));
}

void QVTOOPlayerView::updateUserNameViewWidthWithContent(const std::string&) {
    // Back on top of every overlay, along the seat's bottom edge.
    bringSubviewToFront(userNameView_.get());
    // Remaking discards the bar's earlier constraints, both the constructor's and those of a
    // previous call, so that repeated name changes do not pile up competing ones.
    userNameView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().right().bottom().equalTo(this);
        make.height().equalTo(30);
    });
    if (services_.isPad()) userNameView_->setNameInsets(kPadNameInset, kPadNameInset);
}

QVTOOPlayerView::~QVTOOPlayerView() = default;

// Null without a skin manager, so an image view built from it then simply has no picture.
std::shared_ptr<UIImage> QVTOOPlayerView::bundleImage(std::string_view name) const {
    return services_.skinManager ? services_.skinManager->loadLocalBundleImage(name) : nullptr;
}

std::string QVTOOPlayerView::text(std::string_view key) const {
    return services_.text(key);
}

// Built on the first call and then kept, so the icons stay those the skin gave at that moment.
// Each start is the lowest volume of its level: the second icon serves 5 to 14, the last one
// everything from 90 up. The starts must stay in ascending order, since onVolumeChanged takes the
// last one that fits, and there must be one for each icon.
const std::vector<QVTOOPlayerView::SoundLevel>& QVTOOPlayerView::soundVolumeArray() {
    if (soundVolumeArray_.empty()) {
        static constexpr std::int64_t kStarts[QVTSeatVoiceLevels::kCount] = {0, 5, 15, 35, 70, 90};
        const auto icons = QVTSeatVoiceLevels::icons(services_.skinManager.get());
        for (std::size_t i = 0; i < icons.size(); ++i) soundVolumeArray_.push_back({kStarts[i], icons[i]});
    }
    return soundVolumeArray_;
}

// An index past the end gives null instead of reading outside the table.
std::shared_ptr<UIImage> QVTOOPlayerView::getSoundVolumeImage(std::size_t i) {
    const auto& table = soundVolumeArray();
    return i < table.size() ? table[i].icon : nullptr;
}

// Created on first use, since many seats may never need it. Being added later than the
// constructor's views, it lands on top of them. It starts hidden, and calling this getter alone
// does not show it.
const std::shared_ptr<UILabel>& QVTOOPlayerView::screenSharingTipsLabel() {
    if (!screenSharingTipsLabel_) {
        screenSharingTipsLabel_ = std::make_shared<UILabel>();
        NSParagraphStyle style;
        style.lineSpacing = 8;
        style.alignment = NSTextAlignment::Center;
        NSTextAttributes a;
        a.font = UIFont::systemFontOfSize(15);
        a.foregroundColor = UIColor::whiteColor();
        a.paragraphStyle = style;
        screenSharingTipsLabel_->setAttributedText(NSAttributedString(kScreenSharingText, a));
        screenSharingTipsLabel_->setTextAlignment(NSTextAlignment::Center);
        screenSharingTipsLabel_->setNumberOfLines(0);
        screenSharingTipsLabel_->setHidden(true);
        addSubview(screenSharingTipsLabel_);
        screenSharingTipsLabel_->mas_makeConstraints([&](MASConstraintMaker& make) { make.center().equalTo(this); });
    }
    return screenSharingTipsLabel_;
}

// Moves the tile to another model, or to none. Without a model only the level icon and the name
// bar are hidden; the other views keep what they last showed, and nothing is subscribed.
void QVTOOPlayerView::setPlayerStatusModel(std::shared_ptr<QVTOOPlayerStatusModel> model) {
    // Must come before the model changes: the old subscriptions would otherwise go on drawing a
    // former participant into this tile. They hold a bare pointer to the tile, so they have to
    // stay in its own bag.
    bag_.clear();
    model_ = std::move(model);
    const auto info = model_ ? model_->userInfo.get() : nullptr;
    soundView_->setHidden(!model_);
    userNameView_->setHidden(!model_);
    userNameView_->nameLabel()->setHidden(!model_);
    if (!model_) return;
    userNameView_->nameLabel()->setFont(UIFont::systemFontOfSize(16));
    showName(info ? info->name : std::nullopt);
    auto& m = *model_;
    // Only the value 1 counts as microphone on; any other status shows the microphone-off picture.
    m.audioStatus.values().subscribeNext([this](std::uint64_t v) { onAudioEnable(v == 1); }).disposedBy(bag_);
    m.isOnline.values().subscribeNext([this](bool v) { onIsOnlineChanged(v); }).disposedBy(bag_);
    m.cameraStatus.values().subscribeNext([this](std::uint64_t v) { onCameraStatusChange(v); }).disposedBy(bag_);
    m.volume.values().subscribeNext([this](std::int64_t v) { onVolumeChanged(v); }).disposedBy(bag_);
    m.doodlePermissionEnable.values().subscribeNext([this](bool v) { onDoodlePermissionEnable(v); }).disposedBy(bag_);
    m.awardCount.values().subscribeNext([this](std::int64_t v) { onAwardCountChanged(v); }).disposedBy(bag_);
    m.isScreenSharing.values().subscribeNext([this](bool v) { onScreenSharingChanged(v); }).disposedBy(bag_);
    m.left.values().subscribeNext([this](bool v) { onIsLeft(v); }).disposedBy(bag_);
}

// A missing name empties the bar, but the placeholder receives the optional itself and can tell
// "no name" from an empty one.
void QVTOOPlayerView::showName(const std::optional<std::string>& name) {
    userNameView_->nameLabel()->setText(name.value_or(""));
    updateUserNameViewWidthWithContent(name.value_or(""));
    seatPlaceHolderView_->setName(name);
}

// A handler called off the main thread runs again there (the tile held weakly).
bool QVTOOPlayerView::hopToMain(std::function<void(QVTOOPlayerView&)> task) {
    // False means the caller is already on the main thread and carries on. True means the task has
    // been posted and the caller must return at once; the task calls the same handler again, which
    // then gets false here and does the work.
    if (isMainThread()) return false;
    std::weak_ptr<UIView> weak = weak_from_this();
    services_.mainExecutor->post([weak, task = std::move(task)] {
        if (auto me = std::static_pointer_cast<QVTOOPlayerView>(weak.lock())) task(*me);
    });
    return true;
}

// The video view fits its picture without cropping, so black fills whatever the picture leaves
// free.
void QVTOOPlayerView::updateBackgroundImage() { videoView_->setBackgroundColor(UIColor::blackColor()); }

// Ignored while the participant is offline, so that no microphone icon appears on an empty seat.
// Nothing is lost: onIsOnlineChanged reads the status again when the participant comes online.
void QVTOOPlayerView::onAudioEnable(bool enabled) {
    if (hopToMain([enabled](QVTOOPlayerView& me) { me.onAudioEnable(enabled); })) return;
    if (!model_ || !model_->isOnline.get()) return;
    audioView_->setHidden(enabled);
    soundView_->setHidden(!enabled);
}

void QVTOOPlayerView::onIsOnlineChanged(bool online) {
    updateBackgroundImage();
    if (!model_) return;
    if (online) {
        // Changes made while offline were skipped by onAudioEnable, so the current status and
        // volume are taken from the model here.
        const bool mic = model_->audioStatus.get() == 1;
        soundView_->setHidden(!mic);
        audioView_->setHidden(mic);
        onVolumeChanged(model_->volume.get());
    } else {
        soundView_->setHidden(true);
        audioView_->setHidden(true);
        // Writes back into the model. A negative volume means no level, so a return online starts
        // from the idle picture instead of the level last heard, unless a new volume has arrived
        // by then.
        model_->volume = -1;
    }
}

// The picture name alone decides visibility: with an empty one both icon and text are hidden,
// whatever the text. The old picture then stays loaded but unseen. Camera changes and leaving
// share this one icon, each replacing what the other set.
void QVTOOPlayerView::setState(const std::string& image, const std::string& stateText) {
    stateImageName_ = image;
    if (!image.empty()) stateImgView_->setImage(bundleImage(image));
    stateImgView_->setHidden(image.empty());
    stateLabel_->setText(stateText);
    stateLabel_->setHidden(image.empty());
}

// Redraws the seat for a camera state. With 1 the video shows and no icon does; with any other
// value the video content is hidden and the camera-off icon appears. State 2 puts the placeholder
// with the name in the middle, while the remaining ones keep the name bar and explain themselves
// with the state icon and a text.
void QVTOOPlayerView::onCameraStatusChange(std::uint64_t state) {
    if (hopToMain([state](QVTOOPlayerView& me) { me.onCameraStatusChange(state); })) return;
    if (model_ && model_->isOnline.get()) updateBackgroundImage();
    videoMuteImgView_->setHidden(state == 1);
    if (videoMuteImgView_->superview()) {
        // The new set is added, not swapped in, so the old one has to go first; otherwise widths
        // of 0 and 24 would both be required. With the camera on, the icon shrinks to nothing and
        // gives up its gap of 4 as well.
        for (auto& c : cameraIconConstraints_) c->uninstall();
        cameraIconConstraints_ = videoMuteImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.right().equalTo(audioView_->mas_left()).offset(state == 1 ? 0 : -4);
            make.centerY().height().equalTo(soundView_);
            make.width().equalTo(state == 1 ? 0 : 24);
        });
    }
    // The user's own video view is hidden as a whole. For others only its present subviews are, so
    // the view itself keeps showing its black background; a subview added afterwards is not
    // touched until the next camera change.
    if (isCurrentUser) {
        videoView_->setHidden(state != 1);
    } else {
        for (const auto& v : videoView_->subviews()) v->setHidden(state != 1);
    }
    onDoodlePermissionEnable(model_ && model_->doodlePermissionEnable.get());
    // Restores the bar after an earlier state 2; it has to precede the switch, where state 2 hides
    // it again.
    showBottomName(true);
    switch (state) {
        case 1: setState("", ""); break;
        case 2:
            setState("", "");
            showBottomName(false);
            break;
        case 5: setState("unAuth_camera", text("liveui_one2one_unauthorize_camera")); break;
        case 6: setState("backState", text("liveui_one2one_app_background")); break;
        // Takes every unlisted value, 0 included. The picture is the same as for state 5, only the
        // text differs.
        default: setState("unAuth_camera", text("liveui_one2one_uncheck_camera")); break;
    }
}

// Picks the icon with the highest start that does not exceed the volume. For 40 the starts 0, 5,
// 15 and 35 fit and 70 does not, so pick ends at 3, the fourth icon. A negative volume shows the
// idle picture, the skin's own or the bundled one.
void QVTOOPlayerView::onVolumeChanged(std::int64_t volume) {
    // Zero changes nothing: the last level drawn stays on screen.
    if (volume == 0) return;
    if (volume < 0) {
        const auto video = services_.skinManager ? services_.skinManager->videoContext() : nullptr;
        soundView_->setImage(services_.skinManager ? services_.skinManager->qvtSkinImage(video ? video->audioLogo : nullptr,
                                                                                        "playerView_sound0")
                                                   : nullptr);
        return;
    }
    const auto& table = soundVolumeArray();
    std::size_t pick = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].volume <= volume) pick = i;
    soundView_->setImage(table[pick].icon);
}

void QVTOOPlayerView::onDoodlePermissionEnable(bool enabled) { authorizeView_->setHidden(!enabled); }

// Shows the new count kAwardDelay later, or at once when there is no clock or main executor. Each
// change schedules its own update with the count it was given. The tile is held weakly and may be
// gone by then; it must already be owned by a shared_ptr when this runs, or shared_from_this
// throws.
void QVTOOPlayerView::onAwardCountChanged(std::int64_t count) {
    if (!services_.clock || !services_.mainExecutor) return applyAward(count);
    std::weak_ptr<QVTOOPlayerView> weak = std::static_pointer_cast<QVTOOPlayerView>(shared_from_this());
    services_.clock->schedule(services_.clock->now() + kAwardDelay, services_.mainExecutor, [weak, count] {
        if (auto me = weak.lock()) me->applyAward(count);
    });
}

void QVTOOPlayerView::applyAward(std::int64_t count) {
    if (count != 0) {
        // Four digits are not shown: 999 appears as it is, 1000 as "999+".
        awardView_->awardLabel()->setText(count >= 1000 ? std::string("999+") : std::to_string(count));
        awardView_->setHidden(false);
    } else {
        awardView_->setHidden(true);
    }
    if (!awardView_->superview()) return;
    // Measured only now, after the label has its new text, because the width depends on it. The
    // constraints below replace the constructor's placement at the top left.
    const CGFloat width = awardView_->caculateAwardViewWidth();
    awardView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(this->mas_safeAreaLayoutGuideRight()).offset(-2);
        make.bottom().equalTo(this).offset(-6);
        make.height().equalTo(16);
        make.width().equalTo(width);
    });
}

void QVTOOPlayerView::onScreenSharingChanged(bool sharing) {
    // The getter creates the label, so it is called only to show the note or to hide one that
    // already exists; a seat that never shares builds none.
    if (sharing || screenSharingTipsLabel_) screenSharingTipsLabel()->setHidden(!sharing);
    updateBackgroundImage();
}

// Handles both leaving and coming back. A teacher who leaves keeps the name bar, while a student's
// name moves to the placeholder. Coming back restores the bar and clears the state icon, but not
// the microphone icons, which are left to the audio and online handlers.
void QVTOOPlayerView::onIsLeft(bool left) {
    if (left) {
        // Removes the last picture, which would otherwise stay visible behind the "left" text.
        videoView_->setImage(nullptr);
        audioView_->setHidden(true);
        soundView_->setHidden(true);
    }
    const auto info = model_ ? model_->userInfo.get() : nullptr;
    // A participant whose information has not arrived counts as a student.
    const bool teacher = info && info->role == QVTHostUserRoleTeacher;
    userNameView_->setHidden(left);
    showBottomName(teacher || !left);
    // Set directly, without the award delay; on return the badge needs at least one award to show.
    awardView_->setHidden(left || !model_ || model_->awardCount.get() < 1);
    if (left) setState("teacher_leave", teacher ? text("liveui_one2one_teacher_left") : text("学生已离开"));
    else setState("", "");
}

// Keeps exactly one of the name bar and the placeholder visible, so the name never appears twice.
// The label is switched together with its bar because setPlayerStatusModel hides both.
void QVTOOPlayerView::showBottomName(bool show) {
    userNameView_->setHidden(!show);
    userNameView_->nameLabel()->setHidden(!show);
    seatPlaceHolderView_->setHidden(show);
}

// MARK: - Avatar view

QVTOOAvatarInfoView::QVTOOAvatarInfoView(const QVTUIServices& services) : services_(services) {
    const bool pad = services_.isPad();
    // It lies under the teacher's rounded tile, frame for frame: its black must not show at the corners.
    if (pad) {
        layer()->setCornerRadius(15);
        setClipsToBounds(true);
    }
    const auto video = services_.skinManager ? services_.skinManager->videoContext() : nullptr;
    avatarView_ = std::make_shared<UIImageView>(video ? video->videoScreenSharingImage : nullptr);
    avatarView_->setBackgroundColor(UIColor::blackColor());
    avatarView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    avatarView_->setClipsToBounds(true);
    userNameView_ = std::make_shared<QVTPlayerUserNameView>(pad);
    seatImgView_ = std::make_shared<UIImageView>(services_.skinManager ? services_.skinManager->loadLocalBundleImage("upStage")
                                                                       : nullptr);
    seatImgView_->setBackgroundColor(UIColor::blackColor());
    seatImgView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    seatImgView_->setClipsToBounds(true);
    // Stays hidden until onScreenSharing(false) shows it.
    seatImgView_->setHidden(true);
    onPlatLabel_ = std::make_shared<UILabel>();
    onPlatLabel_->setBackgroundColor(UIColor::clearColor());
    onPlatLabel_->setFont(UIFont::systemFontOfSize(pad ? 15 : 10));
    onPlatLabel_->setTextColor(UIColor::colorWithHex(0x4F546D));
    onPlatLabel_->setTextAlignment(NSTextAlignment::Center);
    onPlatLabel_->setNumberOfLines(0);
    onPlatLabel_->setText(std::string("已上讲台"));
    addSubview(avatarView_);
    addSubview(userNameView_);
    addSubview(seatImgView_);
    addSubview(onPlatLabel_);
    avatarView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(this); });
    userNameView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(this).offset(5);
        make.right().equalTo(this).offset(-5);
        make.bottom().equalTo(this).offset(-2);
        make.height().equalTo(this).multipliedBy(0.42);
    });
    onPlatLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(this);
        make.top().equalTo(this->mas_centerY()).offset(2);
    });
    seatImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(this);
        make.bottom().equalTo(this->mas_centerY()).offset(-2);
    });
    // Size is kept apart from position so that layoutSubviews can exchange the size alone.
    seatSize_ = seatImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.width().equalTo(22);
        make.height().equalTo(18);
    });
}

// Fits the seat icon to the tile: 44 points square when the tile is higher than 120, otherwise 22,
// with exactly 120 still giving 22.
void QVTOOAvatarInfoView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGFloat side = bounds().size.height > 120 ? 44 : 22;
    // Changing constraints asks for another layout pass, so an unchanged size must stop here. The
    // stored side starts at 0, hence the first pass always replaces the constructor's 22 by 18.
    if (side == seatSide_) return;
    seatSide_ = side;
    for (auto& c : seatSize_) c->uninstall();
    seatSize_ = seatImgView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.width().height().equalTo(side); });
}

// Every role other than teacher and power assistant, and a missing model or user, gets the student
// text.
std::string QVTOOAvatarInfoView::roleText() const {
    const auto info = model_ ? model_->userInfo.get() : nullptr;
    const auto role = info ? info->role : 0;
    const char* key = role == QVTHostUserRoleTeacher ? "老师已上讲台" : role == QVTHostUserRolePowerAssistant ? "助教已上讲台" : "学生已上讲台";
    return services_.text(key);
}

void QVTOOAvatarInfoView::setPlayerStatusModel(std::shared_ptr<QVTOOPlayerStatusModel> model) {
    bag_.clear();
    model_ = std::move(model);
    // Reads the role from the model just stored, so it has to follow the assignment.
    onPlatLabel_->setText(roleText());
    if (!model_) return;
    model_->isScreenSharing.values().subscribeNext([this](bool v) { onScreenSharing(v); }).disposedBy(bag_);
}

void QVTOOAvatarInfoView::onScreenSharing(bool sharing) {
    if (sharing) {
        if (services_.isPad()) {
            NSParagraphStyle style;
            style.lineSpacing = 8;
            style.alignment = NSTextAlignment::Center;
            NSTextAttributes a;
            // An attributed text carries its own font, so the label's present one is copied in to
            // keep the size unchanged.
            a.font = onPlatLabel_->font();
            a.paragraphStyle = style;
            onPlatLabel_->setAttributedText(NSAttributedString(QVTOOPlayerView::kScreenSharingText, a));
        } else {
            onPlatLabel_->setText(std::string(QVTOOPlayerView::kScreenSharingText));
        }
        seatImgView_->setHidden(true);
        return;
    }
    // Worked out again on each return from sharing, so a role that became known in the meantime is
    // shown.
    onPlatLabel_->setText(roleText());
    seatImgView_->setHidden(false);
}

void QVTOOAvatarInfoView::userNameHidden(bool hidden) { userNameView_->setHidden(hidden); }

}  // namespace qvt
