/*
 * Turns changes in a seat's status model into what its tile shows. setPlayerStatusModel subscribes
 * one handler to each followed value and keeps the subscriptions in bag_; the handlers also read
 * other model values, so the icon and the cover depend on the stage flag as well as on their own
 * value. The leave-stage control takes a round trip through the model: a tap only writes
 * showOffLianMai, the change shows the control and starts a timer, and the timer writes the value
 * back. Voice level pictures come from a table built on first use.
 */
#include "LiveUI/LargeClass/View/QVTLCPlayerView.h"

#include "LiveUI/Shell/Seat/QVTSeatVoiceLevels.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/Runtime/MainQueue.h"

#include <algorithm>

namespace qvt {

QVTLCPlayerView::QVTLCPlayerView(const QVTUIServices& services) : services_(services) {
    const auto* skin = services_.skinManager.get();
    const auto video = skin ? skin->videoContext() : nullptr;
    videoView_ = std::make_shared<UIImageView>(video ? video->videoBackgroundImage : nullptr);
    videoMuteView_ = std::make_shared<UIImageView>(video ? video->videoDisableImage : nullptr);
    videoMuteView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    videoMuteView_->setBackgroundColor(UIColor::colorWithHex(0xBBD9EF));
    userNameView_ = std::make_shared<QVTLCUserNameView>(skin);
    // This picture must be set before the constraints below, which take the icon's fixed size from
    // it.
    audioMuteView_ = std::make_shared<UIImageView>(skinImage(video ? video->audioLogo : nullptr, "playerView_sound0"));
    cornerMaskView_ = std::make_shared<UIImageView>();
    cornerMaskView_->setHidden(true);
    offLianMaiView_ = std::make_shared<QVTLCOffLianMaiView>(skin);
    offLianMaiView_->setHidden(true);

    // The cover lies over the view the stream renders into, so a frame never covers it.
    addSubview(videoView_);
    addSubview(videoMuteView_);
    addSubview(userNameView_);
    addSubview(audioMuteView_);
    addSubview(cornerMaskView_);
    addSubview(offLianMaiView_);
    videoView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(this); });
    videoMuteView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(videoView_); });
    userNameView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().bottom().right().equalTo(videoView_);
        make.height().equalTo(30);
    });
    // The icon keeps the size of its first picture, at the right end of the name strip: over the
    // picture's top-left corner it covered what the video shows there. The name stops short of it.
    const CGSize icon = audioMuteView_->image() ? audioMuteView_->image()->size() : CGSize{kIconSide, kIconSide};
    audioMuteView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(userNameView_).offset(-kNameInset);
        make.centerY().equalTo(userNameView_);
        make.width().equalTo(icon.width);
        make.height().equalTo(icon.height);
    });
    // Remade, not added to: the name strip's own constructor already gave the label a width that
    // runs to the strip's right end, which would conflict with stopping at the icon.
    userNameView_->label()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().height().equalTo(userNameView_);
        make.left().equalTo(userNameView_).offset(kNameInset);
        make.right().equalTo(audioMuteView_->mas_left()).offset(-2);
    });
    // A small tile (the phone's stage) has little room beside the icon: the name shrinks rather than
    // losing its end.
    userNameView_->label()->setAdjustsFontSizeToFitWidth(true);
    // The strip sets a 13 point font, so the name shrinks to 9.1 points at the smallest.
    userNameView_->label()->setMinimumScaleFactor(0.7);
    cornerMaskView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(videoView_); });
    offLianMaiView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(videoView_); });
    offLianMaiView_->offLineBtn()->addTarget([this](UIControl&) { offLineBtnAction(); }, UIControlEventTouchUpInside);

    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget([this](UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerState::Ended) handleTapActionAboutShowOrHideOffLineView();
    });
    addGestureRecognizer(tap);
}

QVTLCPlayerView::~QVTLCPlayerView() {
    if (hideTimer_ && services_.clock) services_.clock->cancel(hideTimer_);
}

std::shared_ptr<UIImage> QVTLCPlayerView::skinImage(const std::shared_ptr<UIImage>& skin, std::string_view name) const {
    if (services_.skinManager) return services_.skinManager->qvtSkinImage(skin, name);
    return skin;
}

void QVTLCPlayerView::layoutSubviews() {
    UIView::layoutSubviews();
    // A tile squeezed to zero width hides itself and shows again once it has a width. Each layout
    // pass decides this anew, so a hidden flag set from outside lasts only until the next pass.
    setHidden(bounds().size.width == 0);
}

const std::vector<QVTLCPlayerView::SoundLevel>& QVTLCPlayerView::soundVolumeArray() {
    if (!soundTableMade_) {
        // A flag rather than a test for an empty table: a skin without any level picture gives an
        // empty table, and it must not be asked again at every volume change.
        soundTableMade_ = true;
        // The lowest volume of each level, in rising order, matched to the icons by index.
        // onVolumeChanged relies on this order.
        static constexpr std::uint64_t kStarts[QVTSeatVoiceLevels::kCount] = {0, 5, 15, 35, 70, 90};
        const auto icons = QVTSeatVoiceLevels::icons(services_.skinManager.get());
        // A level without any picture is left out.
        for (std::size_t i = 0; i < icons.size(); ++i)
            if (icons[i]) soundVolumeArray_.push_back({kStarts[i], icons[i]});
    }
    return soundVolumeArray_;
}

std::shared_ptr<UIImage> QVTLCPlayerView::getSoundVolumeImage(std::size_t index) {
    const auto& table = soundVolumeArray();
    // The index counts the entries kept, not the levels: when a level without a picture is left
    // out, those after it move down by one. An index past the end gives null.
    return index < table.size() ? table[index].icon : nullptr;
}

void QVTLCPlayerView::setPlayerStatusModel(std::shared_ptr<QVTLCPlayerStatusModel> model) {
    // The old subscriptions go before the model is replaced, so the former model no longer drives
    // this tile. With a null model the tile keeps its last look and just stops following.
    bag_.clear();
    model_ = std::move(model);
    if (!model_) return;
    const auto& info = model_->userInfo.get();
    userNameView_->label()->setText(info && info->name ? *info->name : std::string());
    const bool teacher = info && info->role == QVTHostUserRoleTeacher;
    const auto video = services_.skinManager ? services_.skinManager->videoContext() : nullptr;
    auto placeholder = skinImage(video ? video->videoBackgroundImage : nullptr,
                                 teacher ? "image_placeholder_teacher_43" : "image_placeholder_student_43");
    // The cover and the video view get the same placeholder, chosen by whether the user is the
    // teacher; a missing user counts as a student with an empty name.
    videoMuteView_->setImage(placeholder);
    videoView_->setImage(placeholder);
    videoMuteView_->setBackgroundColor(UIColor::colorWithHex(teacher ? 0xBBC4E7 : 0xC7D8DA));
    model_->audioStatus.values().subscribeNext([this](std::uint64_t v) { onAudioEnable(v == 1); }).disposedBy(bag_);
    model_->isInLianMai.values().subscribeNext([this](bool v) { onIsInLianMai(v); }).disposedBy(bag_);
    model_->cameraStatus.values().subscribeNext([this](std::uint64_t v) { onCameraEnabled(v == 1); }).disposedBy(bag_);
    model_->volume.values()
        .subscribeNext([this](std::int64_t v) { onVolumeChanged(static_cast<std::uint64_t>(v)); })
        .disposedBy(bag_);
    model_->showOffLianMai.values().subscribeNext([this](bool v) { onShowLianMaiChanged(v); }).disposedBy(bag_);
}

// A handler called off the main thread runs again there (the tile held weakly).
bool QVTLCPlayerView::hopToMain(std::function<void(QVTLCPlayerView&)> task) {
    // False means the caller is already on the main thread and must carry on itself. True means
    // the work was posted and the caller must return at once, or it would touch the views from the
    // wrong thread.
    if (isMainThread()) return false;
    std::weak_ptr<UIView> weak = weak_from_this();
    services_.mainExecutor->post([weak, task = std::move(task)] {
        if (auto me = std::static_pointer_cast<QVTLCPlayerView>(weak.lock())) task(*me);
    });
    return true;
}

void QVTLCPlayerView::onAudioEnable(bool on) {
    // The posted task calls this same handler again; on the main thread hopToMain returns false
    // and the code below runs.
    if (hopToMain([on](QVTLCPlayerView& me) { me.onAudioEnable(on); })) return;
    const auto video = services_.skinManager ? services_.skinManager->videoContext() : nullptr;
    audioMuteView_->setImage(on ? skinImage(video ? video->voiceLevel0 : nullptr, "playerView_sound0")
                                : skinImage(video ? video->audioMuteLogo : nullptr, "playerView_sound_mute"));
}

void QVTLCPlayerView::onIsInLianMai(bool inLianMai) {
    // Going on stage shows only the icon, since the cover depends on the camera and is left to
    // onCameraEnabled. Leaving the stage hides both.
    if (inLianMai) {
        audioMuteView_->setHidden(false);
        return;
    }
    if (model_) model_->volume = -1;
    audioMuteView_->setHidden(true);
    videoMuteView_->setHidden(true);
}

void QVTLCPlayerView::onCameraEnabled(bool on) {
    if (hopToMain([on](QVTLCPlayerView& me) { me.onCameraEnabled(on); })) return;
    // The cover shows only on stage with the camera off. Off stage both views stay hidden,
    // whatever the camera does.
    if (model_ && model_->isInLianMai.get()) {
        audioMuteView_->setHidden(false);
        videoMuteView_->setHidden(on);
    } else {
        videoMuteView_->setHidden(true);
        audioMuteView_->setHidden(true);
    }
}

void QVTLCPlayerView::onVolumeChanged(std::uint64_t volume) {
    // Zero leaves the last picture in place. While the microphone is not on, a volume must not
    // replace the muted picture.
    if (volume == 0 || !model_ || model_->audioStatus.get() != 1) return;
    const auto& table = soundVolumeArray();
    if (table.empty()) return;
    // The last entry that starts at or below the volume wins. With a full table, 40 passes 0, 5,
    // 15 and 35 but not 70, so index 3 is picked. A volume below the first kept entry falls back
    // to index 0.
    std::size_t pick = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].volume <= volume) pick = i;
    audioMuteView_->setImage(table[pick].icon);
}

void QVTLCPlayerView::handleTapActionAboutShowOrHideOffLineView() {
    // A tap while the control is already showing changes nothing, so it does not prolong the time
    // left.
    if (!needOffLianMaiView || !model_ || model_->showOffLianMai.get()) return;
    model_->showOffLianMai = true;
}

void QVTLCPlayerView::onShowLianMaiChanged(bool show) {
    offLianMaiView_->setHidden(!show);
    // Each change drops the pending timer first, so one left from an earlier showing cannot end
    // this one early.
    if (hideTimer_ && services_.clock) services_.clock->cancel(hideTimer_);
    hideTimer_ = 0;
    if (!show || !services_.clock || !services_.mainExecutor) return;
    std::weak_ptr<QVTLCPlayerView> weak = std::static_pointer_cast<QVTLCPlayerView>(shared_from_this());
    hideTimer_ = services_.clock->schedule(services_.clock->now() + kOffLianMaiShowTime, services_.mainExecutor, [weak] {
        if (auto me = weak.lock()) {
            // Cleared before hiding, because hiding writes the model and that change leads back
            // into onShowLianMaiChanged, which would cancel an id already spent.
            me->hideTimer_ = 0;
            me->hideOffLianMaiView();
        }
    });
}

void QVTLCPlayerView::hideOffLianMaiView() {
    // Only the model is written; the view is hidden by the handler that follows this value.
    if (model_) model_->showOffLianMai = false;
}

void QVTLCPlayerView::offLineBtnAction() {
    if (auto d = delegate.lock()) d->playerViewOffLianTapAction();
}

void QVTLCPlayerView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (touches.empty()) return UIView::touchesMoved(touches, event);
    const auto& touch = touches.front();
    const CGPoint now = touch->locationInView(this), before = touch->previousLocationInView(this);
    CGFloat dx = now.x - before.x, dy = now.y - before.y;
    CGRect range = movingRange;
    // With no range of its own and no parent to take one from, the tile stays where it is.
    if (range == CGRectZero) {
        auto parent = superview();
        if (!parent) return;
        range = parent->bounds();
    }
    const CGRect f = frame();
    // The step is cut so that the tile stops at the edge of the range. With a range from 0 to 300
    // and a tile from 200 to 280, a step of 50 becomes 20 and a step of -250 becomes -200. The
    // upper limit is applied last, so a tile wider than the range lines up with its right edge.
    dx = std::min(std::max(dx, range.minX() - f.minX()), range.maxX() - f.maxX());
    dy = std::min(std::max(dy, range.minY() - f.minY()), range.maxY() - f.maxY());
    // The shift is added to the transform and the constraints stay as they are. In UIKit the frame
    // reflects the transform, so the next step is limited from where the tile now stands.
    setTransform(transform().translated(dx, dy));
}

}  // namespace qvt
