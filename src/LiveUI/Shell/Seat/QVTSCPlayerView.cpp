/*
 * Draws one participant's seat tile and keeps it in step with the bound seat model. The
 * constructor builds the parts and gives them their first constraints; binding a model subscribes
 * a reaction for each observed property, and the reactions hide, show and re-anchor the parts. The
 * icons at the top right hang on one another, so a change of camera state runs on through the
 * drawing permission to the courseware permission, in that order. The award badge and the name bar
 * share the bottom edge in the same way. Award changes arrive through delayed timers, which
 * rebinding and destruction cancel.
 */
#include "LiveUI/Shell/Seat/QVTSCPlayerView.h"

#include "Base/Core/StringUtils.h"
#include "LiveUI/Shell/Seat/QVTSeatVoiceLevels.h"
#include "Platform/UIKit/MASConstraint.h"

#include <array>

namespace qvt {

namespace {

constexpr std::uint64_t kTileTeacherRole = 2;
constexpr std::uint64_t kTilePowerAssistantRole = 5;
constexpr std::uint64_t kTileSmallClassRoom = 2;
constexpr CGFloat kTileIconGap = 4;
constexpr CGFloat kTileSeatLarge = 48, kTileSeatSmall = 24;
// A tile must be higher than this to get the large seat image; a height of exactly 120 still gets
// the small one.
constexpr CGFloat kTileTall = 120;
constexpr CGFloat kTileNameBarShare = 0.42;

// Lower bounds of the speaking levels, in ascending order. The position here is also the position
// of the icon in the volume table, so the two lists must keep the same order and the icons must
// not outnumber these entries.
constexpr std::array<std::int64_t, 6> kTileVolumeThresholds{0, 10, 20, 30, 50, 70};
// Stands for a negative volume. It differs from the initial -2 of shownVolumeLevel_, so the first
// negative report still sets the icon.
constexpr int kTileAudioLogoLevel = -1;

std::shared_ptr<UIImageView> tileImageView(UIImagePtr image, bool hidden) {
    auto view = std::make_shared<UIImageView>(std::move(image));
    view->setHidden(hidden);
    return view;
}

}  // namespace

QVTSCPlayerView::QVTSCPlayerView(QVTSeatServices services) : services_(std::move(services)) {
    // The parts must exist and be subviews of the tile before layoutUI ties them to it and to each
    // other.
    setupUI();
    layoutUI();
}

QVTSCPlayerView::~QVTSCPlayerView() {
    *alive_ = false;
    // The flag is lowered before the timers are cancelled. Should a callback still run, it holds
    // only a weak reference to the flag and returns when the flag is false or gone, without
    // touching the tile.
    const auto& clock = services_.clock;
    for (auto id : awardTimers_) clock->cancel(id);
}

// MARK: - Building

void QVTSCPlayerView::setupUI() {
    const auto skin = services_.videoContext();
    // Takes a pointer to the context's image field, so that one place handles a missing video
    // context: skinImage then gets null and has only the name to go by.
    const auto skinned = [&](UIImagePtr QVTVideoContext::*field, const char* name) {
        return services_.skinImage(skin ? (*skin).*field : nullptr, name);
    };
    setClipsToBounds(true);
    setBackgroundColor(UIColor::colorWithHex(0x0F0F14));

    videoView_ = std::make_shared<UIImageView>();
    videoView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    videoView_->setClipsToBounds(true);
    audioMuteView_ = tileImageView(skinned(&QVTVideoContext::audioMuteLogo, "playerView_sound_mute"), true);
    userNameView_ = std::make_shared<QVTPlayerUserNameView>(services_.isPad);
    soundView_ = tileImageView(skinned(&QVTVideoContext::audioMuteLogo, "playerView_sound0"), true);
    authorizeView_ = tileImageView(skinned(&QVTVideoContext::audioMuteLogo, "playerView_authorize"), true);
    docAuthorizeView_ = tileImageView(skinned(&QVTVideoContext::audioMuteLogo, "doc_authorize"), true);
    handUpView_ = std::make_shared<UIView>();
    handUpView_->setBackgroundColor(UIColor::blackColor());
    handUpView_->setAlpha(0.6);
    handUpView_->setHidden(true);
    handUpImgView_ = tileImageView(services_.frameworkImage("handUpPress"), true);
    videoMuteImgView_ = tileImageView(services_.frameworkImage("playerView_video_mute"), true);
    offlineImgView_ = tileImageView(services_.frameworkImage("playerView_offline"), true);
    powerAssistantImgView_ = tileImageView(services_.frameworkImage("power_assis_tag"), true);
    videoMuteView_ = tileImageView(services_.frameworkImage("playerView_seat"), true);
    videoMuteView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    seatPlaceHolderView_ = std::make_shared<QVTSeatPlaceHolderView>(services_.isPad);
    const QVTLiveUISkinManager fallbackSkin;
    // Without a skin manager the badge is created from a default-constructed one.
    awardView_ = QVTPlayerAwardView::initWithType(QVTPlayerAwardView::Inline, services_.isPad,
                                                  services_.skinManager ? *services_.skinManager : fallbackSkin);
    awardView_->setHidden(true);
    stateImgView_ = tileImageView(services_.frameworkImage("playerView_video_mute"), true);
    stateLabel_ = std::make_shared<UILabel>();
    stateLabel_->setFont(UIFont::systemFontOfSize(services_.byIdiom<CGFloat>(10, 15)));
    stateLabel_->setTextColor(UIColor::colorWithHex(0x4F546D));

    // Later subviews are drawn over earlier ones: the video lies at the bottom, and the hand-up
    // shade dims what is added before it while the hand image stays above the shade. Being a
    // subview also matters later, because several layout methods skip a part that is not directly
    // in the tile.
    for (const std::shared_ptr<UIView>& v : std::initializer_list<std::shared_ptr<UIView>>{
             videoView_, audioMuteView_, userNameView_, soundView_, authorizeView_, docAuthorizeView_, handUpView_,
             handUpImgView_, videoMuteImgView_, offlineImgView_, powerAssistantImgView_, videoMuteView_,
             seatPlaceHolderView_, awardView_, stateImgView_, stateLabel_})
        addSubview(v);
}

void QVTSCPlayerView::layoutUI() {
    UIView* tile = this;
    const CGFloat icon = services_.byIdiom<CGFloat>(16, 20);
    // The first constraints. The top right icons form a chain from right to left: sound, camera,
    // drawing permission, courseware permission. With 16-point icons the sound icon covers 2 to 18
    // points from the right edge, and the next one starts 4 points further left. Moving the sound
    // icon therefore moves the whole chain.
    videoView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.width().height().top().right().equalTo(tile);
    });
    videoMuteView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(tile);
        make.width().height().equalTo(kTileSeatSmall);
    });
    seatPlaceHolderView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(tile); });
    userNameView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().bottom().equalTo(tile);
        make.right().equalTo(awardView_->mas_right());  // the badge is hidden at first
        make.height().equalTo(28);
    });
    soundView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(tile).offset(-2);
        make.top().equalTo(tile).offset(2);
        make.width().height().equalTo(icon);
    });
    // The muted and the speaking icon share one frame and are shown in turn, so switching between
    // them does not shift the icons to their left.
    audioMuteView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(soundView_); });
    videoMuteImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(audioMuteView_->mas_left()).offset(-kTileIconGap);
        make.centerY().height().equalTo(soundView_);
        // Starts without width because the icon is hidden at first; onCameraStatusChange gives it
        // its real width when the camera is not on.
        make.width().equalTo(0);
    });
    authorizeView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(videoMuteImgView_->mas_left()).offset(-kTileIconGap);
        make.top().width().height().equalTo(soundView_);
    });
    docAuthorizeView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(authorizeView_->mas_left()).offset(-kTileIconGap);
        make.top().width().height().equalTo(soundView_);
    });
    offlineImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(tile).offset(2);
        make.top().bottom().equalTo(soundView_);
        make.width().height().equalTo(icon);
    });
    handUpView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(tile); });
    handUpImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(tile);
        make.width().height().equalTo(services_.byIdiom<CGFloat>(30, 60));
    });
    awardView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(tile->mas_safeAreaLayoutGuideRight()).offset(-2);
        make.bottom().equalTo(tile).offset(-6);
        make.width().equalTo(42);
        make.height().equalTo(16);
    });
    // The state image ends 2 points above the tile's centre and the label begins 2 points below
    // it, so the pair stays centred at any tile size.
    stateImgView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.bottom().equalTo(tile->mas_centerY()).offset(-2);
        make.centerX().equalTo(tile);
        make.width().equalTo(22);
        make.height().equalTo(18);
    });
    stateLabel_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(tile->mas_centerY()).offset(2);
        make.centerX().equalTo(tile);
    });
}

// MARK: - Binding

std::uint64_t QVTSCPlayerView::boundRole() const {
    // Gives 0 without a model or user info, which matches neither the teacher nor the power
    // assistant, so callers need no null check of their own.
    const auto info = model_ ? model_->userInfo.get() : nullptr;
    return info ? info->role : 0;
}

void QVTSCPlayerView::setPlayerStatusModel(QVTSCPlayerStatusModelPtr model) {
    // Compared before the move below, since afterwards the old binding is gone. The new model is
    // also in place before observe runs, so a reaction that fires while subscribing reads the new
    // seat and not the old one.
    const bool changed = model != model_;
    model_ = std::move(model);
    if (changed) {
        // The previous seat's observations and pending award texts end with its binding: a tile
        // rebound to another user must not show the old user's changes.
        modelBag_.clear();
        const auto& clock = services_.clock;
        for (auto id : awardTimers_) clock->cancel(id);
        awardTimers_.clear();
        if (model_) observe(model_);
    }
    // Binding null ends the observation but leaves the parts looking as they did.
    if (!model_) return;
    const auto info = model_->userInfo.get();
    const std::optional<std::string> name = info ? info->name : std::nullopt;
    userNameView_->nameLabel()->setText(name.value_or(""));
    seatPlaceHolderView_->setName(name);
    // The tag takes the same top left corner as the offline mark, so the mark is hidden here. The
    // role is read only at this point and userInfo is not observed: after a change of the user
    // info, the same model has to be set again to refresh name and tag.
    if (boundRole() == kTilePowerAssistantRole) {
        offlineImgView_->setHidden(true);
        powerAssistantImgView_->setHidden(false);
        UIView* tile = this;
        powerAssistantImgView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.left().equalTo(tile).offset(2);
            make.top().equalTo(soundView_);
            make.width().equalTo(24);
            make.height().equalTo(16);
        });
    } else {
        powerAssistantImgView_->setHidden(true);
    }
}

void QVTSCPlayerView::observe(const QVTSCPlayerStatusModelPtr& m) {
    QVTSCPlayerStatusModel* model = m.get();
    // The handlers capture the bare tile pointer, so their subscriptions must not outlive it. They
    // are held in modelBag_, which rebinding clears and which, being declared after the views, is
    // destroyed before them.
    model->audioStatus.values().subscribeNext([this](const std::uint64_t& v) { onAudioEnable(v == 1); }).disposedBy(modelBag_);
    // The handler ignores the delivered value and reads the status from the model again, so it
    // draws what the seat holds at that moment.
    model->cameraStatus.values()
        .subscribeNext([this](const std::uint64_t&) {
            if (model_) onCameraStatusChange(model_->cameraStatus.get());
        })
        .disposedBy(modelBag_);
    model->volume.values().subscribeNext([this](const std::int64_t& v) { onVolumeChanged(v); }).disposedBy(modelBag_);
    model->doodlePermissionEnable.values().subscribeNext([this](const bool& v) { onDoodlePermissionEnable(v); }).disposedBy(modelBag_);
    model->docPermissionEnable.values().subscribeNext([this](const bool& v) { onDocPermissionEnable(v); }).disposedBy(modelBag_);
    // Award and online changes are dropped for a power assistant, which keeps the offline mark
    // from appearing over the tag. The role is looked up at each change, not once at subscription.
    model->awardCount.values()
        .subscribeNext([this](const std::int64_t& v) {
            if (boundRole() != kTilePowerAssistantRole) onAwardCountChanged(v);
        })
        .disposedBy(modelBag_);
    model->isOnline.values()
        .subscribeNext([this](const bool& v) {
            if (boundRole() != kTilePowerAssistantRole) onIsOnlineChanged(v);
        })
        .disposedBy(modelBag_);
    model->isOnPlatform.values().subscribeNext([this](const bool& v) { onPlatformStateChanged(v); }).disposedBy(modelBag_);
    model->isHandup.values().subscribeNext([this](const bool& v) { onHandupChanged(v); }).disposedBy(modelBag_);
    // A seat whose roomType still has its default of 0 fails the test below, so its tile is
    // neither hidden when sharing starts nor shown again when it ends.
    model->isScreenSharing.values()
        .subscribeNext([this](const bool& sharing) {
            // Only the small class hides a sharing user's tile (the share plays elsewhere).
            if (model_ && model_->roomType.get() == kTileSmallClassRoom) setHidden(sharing);
        })
        .disposedBy(modelBag_);
    model->gourpIndex.values().subscribeNext([this](const std::uint64_t& v) { onGroupIndexChanged(v); }).disposedBy(modelBag_);
    model->left.values().subscribeNext([this](const bool& v) { onIsLeft(v); }).disposedBy(modelBag_);
}

// MARK: - Geometry

void QVTSCPlayerView::setFrame(const CGRect& frame) {
    UIView::setFrame(frame);
    // Does nothing while the parts are not yet built or not in a view; otherwise each new frame
    // picks the seat image size again from the new height.
    if (videoMuteImgView_ && videoMuteImgView_->superview()) layoutSeatImage(frame.size.height);
}

void QVTSCPlayerView::layoutSeatImage(CGFloat height) {
    // For example, a height of 90 gives a 24-point image and a height of 200 one of 48. The
    // constraints are remade rather than added to, since two different sizes at once would
    // conflict.
    const CGFloat side = height > kTileTall ? kTileSeatLarge : kTileSeatSmall;
    UIView* tile = this;
    videoMuteView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(tile);
        make.width().height().equalTo(side);
    });
}

void QVTSCPlayerView::safeAreaInsetsDidChange() {
    UIView* tile = this;
    // Never reset: from now on the name bar starts at the safe area and takes 42 percent of the
    // tile's height instead of a fixed 28 points, so a tile 100 points high gets a bar of 42. It
    // must be set before layoutNameBar reads it.
    nameBarFollowsSafeArea_ = true;
    layoutNameBar();
    updateAwardLayout();
    // Constraints against this tile only suit a part that still sits in it, so one that was moved
    // to another parent is left alone.
    if (inTile(soundView_)) {
        soundView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.right().equalTo(tile->mas_safeAreaLayoutGuideRight()).offset(-2);
            make.top().equalTo(tile).offset(2);
            make.width().height().equalTo(services_.byIdiom<CGFloat>(16, 20));
        });
    }
}

// MARK: - Reactions

void QVTSCPlayerView::onAudioEnable(bool enabled) {
    audioMuteView_->setHidden(enabled);
    soundView_->setHidden(!enabled);
}

void QVTSCPlayerView::updateBackgroundImage() { videoView_->setBackgroundColor(UIColor::blackColor()); }

// Sets only the content. The caller has to make the image and the label visible.
void QVTSCPlayerView::showState(const char* image, const std::string& text) {
    stateImgView_->setImage(services_.frameworkImage(image));
    stateLabel_->setText(text);
}

void QVTSCPlayerView::onCameraStatusChange(std::uint64_t status) {
    if (model_ && model_->isOnline.get()) updateBackgroundImage();
    const bool on = status == QVTPlayerStatusModel::DeviceOn;
    // The icon's visibility has to be settled first: the permission layouts further down read it
    // to choose what they anchor to.
    videoMuteImgView_->setHidden(on);
    if (inTile(videoMuteImgView_)) {
        const CGFloat icon = services_.byIdiom<CGFloat>(16, 20);
        videoMuteImgView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
            // With the camera on, both gap and width fall to 0, so the icon's left edge coincides
            // with the sound icon's and leaves no hole in the chain.
            make.right().equalTo(audioMuteView_->mas_left()).offset(on ? 0 : -kTileIconGap);
            make.centerY().height().equalTo(soundView_);
            make.width().equalTo(on ? 0 : icon);
        });
    }
    // The own preview hides whole; a remote surface hides its rendered pictures and keeps its colour.
    if (isCurrentUser_) {
        videoView_->setHidden(!on);
    } else {
        for (const auto& sub : videoView_->subviews()) sub->setHidden(!on);
    }
    // Run again even though the permission has not changed, because the camera icon next to it has
    // just appeared or gone. This call goes on to the courseware icon as well.
    onDoodlePermissionEnable(model_ && model_->doodlePermissionEnable.get());
    // Sets the common case, with name bar, state image and label all visible; the switch then
    // takes back what its status does not need.
    showBottomName(true);
    stateImgView_->setHidden(false);
    stateLabel_->setHidden(false);
    switch (status) {
    case QVTPlayerStatusModel::DeviceOn:
        stateImgView_->setHidden(true);
        stateLabel_->setHidden(true);
        break;
    // A camera that is simply off gets no state image or text: the seat placeholder replaces the
    // name bar.
    case QVTPlayerStatusModel::DeviceOff:
        stateImgView_->setHidden(true);
        stateLabel_->setHidden(true);
        showBottomName(false);
        break;
    case QVTPlayerStatusModel::DeviceNoPermission:
        showState("unAuth_camera", services_.text("liveui_one2one_unauthorize_camera"));
        break;
    case QVTPlayerStatusModel::DeviceInBackground:
        showState("backState", services_.text("liveui_one2one_app_background"));
        break;
    // Any status without a case of its own ends up here and is shown as an unchecked camera.
    default:
        showState("unAuth_camera", services_.text("liveui_one2one_uncheck_camera"));
        break;
    }
}

// Name bar and placeholder exclude each other: showing one always hides the other.
void QVTSCPlayerView::showBottomName(bool show) {
    userNameView_->setHidden(!show);
    userNameView_->nameLabel()->setHidden(!show);
    seatPlaceHolderView_->setHidden(show);
}

void QVTSCPlayerView::layoutNameBar() {
    if (!inTile(userNameView_)) return;
    UIView* tile = this;
    // A hidden badge leaves its room to the name: a short tile would otherwise cut it.
    const bool badgeShown = !awardView_->isHidden();
    userNameView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        if (nameBarFollowsSafeArea_)
            make.left().equalTo(tile->mas_safeAreaLayoutGuideLeft());
        else
            make.left().equalTo(tile);
        // A hidden view keeps its frame in the layout, so the badge's edges can be used either
        // way. In a tile 160 points wide without insets, a 42-point badge covers 116 to 158: the
        // name ends at 116 when the badge is shown and at 158 when it is hidden.
        make.right().equalTo(badgeShown ? awardView_->mas_left() : awardView_->mas_right());
        make.bottom().equalTo(tile);
        if (nameBarFollowsSafeArea_)
            make.height().equalTo(tile).multipliedBy(kTileNameBarShare);
        else
            make.height().equalTo(28);
    });
}

void QVTSCPlayerView::showAward(bool shown) {
    // Returns when the badge is already in the wanted state. After the set-up, this class changes
    // the badge's visibility only here, so that the name bar is laid out again with each change.
    if (awardView_->isHidden() == !shown) return;
    awardView_->setHidden(!shown);
    layoutNameBar();
}

void QVTSCPlayerView::buildVolumeTable() {
    const auto icons = QVTSeatVoiceLevels::icons(
        services_.videoContext(), [this](const UIImagePtr& skin, const std::string& name) { return services_.skinImage(skin, name); });
    // The table is filled on first use and then kept for the life of the tile, so a skin that
    // changes later does not reach it.
    soundVolumeArray_.clear();
    for (std::size_t i = 0; i < icons.size(); ++i) soundVolumeArray_.push_back({kTileVolumeThresholds[i], icons[i]});
}

UIImagePtr QVTSCPlayerView::getSoundVolumeImage(std::size_t index) {
    if (soundVolumeArray_.empty()) buildVolumeTable();
    // An index past the end gives null, and so does an entry without an icon.
    return index < soundVolumeArray_.size() ? soundVolumeArray_[index].icon : nullptr;
}

std::size_t QVTSCPlayerView::volumeLevel(std::int64_t volume) {
    std::size_t level = 0;
    // The last threshold reached wins, which relies on their ascending order. A volume of 35
    // passes 0, 10, 20 and 30 and gives level 3; 70 and above give 5.
    for (std::size_t i = 0; i < kTileVolumeThresholds.size(); ++i)
        if (volume >= kTileVolumeThresholds[i]) level = i;
    return level;
}

void QVTSCPlayerView::onVolumeChanged(std::int64_t volume) {
    if (volume == 0) return;  // silence keeps the level shown
    // Reports come ten times a second per seat: only a new level touches the icon.
    const int level = volume < 0 ? kTileAudioLogoLevel : static_cast<int>(volumeLevel(volume));
    // Volumes 12 and 18 both fall in level 1, so the second leaves the icon alone. Code that sets
    // the sound image elsewhere must also update shownVolumeLevel_, or the next report of the same
    // level will not restore the icon.
    if (level == shownVolumeLevel_) return;
    shownVolumeLevel_ = level;
    if (volume < 0) {
        const auto skin = services_.videoContext();
        soundView_->setImage(services_.skinImage(skin ? skin->audioLogo : nullptr, "playerView_sound0"));
        return;
    }
    auto icon = getSoundVolumeImage(static_cast<std::size_t>(level));
    // Falls back to the lowest level's icon when this level has none.
    soundView_->setImage(icon ? icon : getSoundVolumeImage(0));
}

void QVTSCPlayerView::layoutAuthorizeView(bool enabled) {
    const bool cameraIconShown = !videoMuteImgView_->isHidden();
    authorizeView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        if (enabled) {
            // With 16-point icons and the camera icon shown at 22 to 38 points from the right
            // edge, this icon covers 42 to 58. With the camera icon hidden it moves up to 22 to
            // 38.
            make.right().equalTo(cameraIconShown ? videoMuteImgView_->mas_left() : soundView_->mas_left()).offset(-kTileIconGap);
            make.top().width().height().equalTo(soundView_);
        } else {
            // When disabled, the icon shrinks to no width and drops its gap, so it takes no room
            // in the chain.
            make.right().equalTo(videoMuteImgView_->mas_left());
            make.top().height().equalTo(soundView_);
            make.width().equalTo(0);
        }
    });
}

void QVTSCPlayerView::layoutDocAuthorizeView(bool enabled) {
    docAuthorizeView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        if (enabled) {
            // Anchors to the nearest neighbour that is visible: drawing permission, then camera,
            // then sound. The visibility of those icons must therefore be final before this runs.
            const MASViewAttribute anchor = !authorizeView_->isHidden()     ? authorizeView_->mas_left()
                                            : !videoMuteImgView_->isHidden() ? videoMuteImgView_->mas_left()
                                                                             : soundView_->mas_left();
            make.right().equalTo(anchor).offset(-kTileIconGap);
            make.top().width().height().equalTo(soundView_);
        } else {
            make.right().equalTo(authorizeView_->mas_left());
            make.top().height().equalTo(soundView_);
            make.width().equalTo(0);
        }
    });
}

void QVTSCPlayerView::onDoodlePermissionEnable(bool enabled) {
    authorizeView_->setHidden(!enabled);
    // Remembered apart from the icon's visibility, because gather mode hides the icon while the
    // permission stays; setGatherMode restores the icon from this value.
    doodlePermissionEnable_ = enabled;
    if (!inTile(authorizeView_)) return;
    layoutAuthorizeView(enabled);
    // The courseware icon may be anchored to the icon just shown or hidden, so it is laid out
    // again after it, with the permission the model holds.
    onDocPermissionEnable(model_ && model_->docPermissionEnable.get());
}

void QVTSCPlayerView::onDocPermissionEnable(bool enabled) {
    docAuthorizeView_->setHidden(!enabled);
    docPermissionEnable_ = enabled;
    if (inTile(docAuthorizeView_)) layoutDocAuthorizeView(enabled);
}

std::string QVTSCPlayerView::awardText(std::int64_t count) {
    // Below the cap the text ends in a space: 7 gives "7 " and 999 gives "999 ", while 1000 gives
    // "999+".
    return count >= kAwardCap ? std::string("999+") : std::to_string(count) + " ";
}

void QVTSCPlayerView::onAwardCountChanged(std::int64_t count) {
    const auto& clock = services_.clock;
    std::weak_ptr<bool> alive = alive_;
    // Each change gets a timer of its own that carries its count and takes effect two seconds
    // later. Several quick changes are thus applied one after another, and the last count stays.
    const Clock::TimerId id = clock->schedule(clock->now() + kAwardDelay, services_.mainExecutor, [this, alive, count] {
        auto flag = alive.lock();
        if (!flag || !*flag) return;  // the tile went in the meantime
        // All timers have the same delay and should fire in the order they were scheduled, so the
        // one running now is the first in the list.
        if (!awardTimers_.empty()) awardTimers_.erase(awardTimers_.begin());
        // A count of 0 only hides the badge and leaves the old text in it. The text is set before
        // updateAwardLayout asks the badge for its width.
        if (count != 0) awardView_->awardLabel()->setText(awardText(count));
        showAward(count != 0);
        updateAwardLayout();
    });
    awardTimers_.push_back(id);
}

void QVTSCPlayerView::updateAwardLayout() {
    if (!inTile(awardView_)) return;
    const CGFloat width = awardView_->caculateAwardViewWidth();
    UIView* tile = this;
    awardView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(tile->mas_safeAreaLayoutGuideRight()).offset(-2);
        make.bottom().equalTo(tile).offset(-6);
        make.height().equalTo(16);
        make.width().equalTo(width);
    });
}

void QVTSCPlayerView::onIsOnlineChanged(bool online) {
    updateBackgroundImage();
    if (online) {
        // The model's current values are applied again here, because the audio and volume
        // reactions run only on changes of their own properties.
        const bool audioOn = model_ && model_->audioStatus.get() == QVTPlayerStatusModel::DeviceOn;
        soundView_->setHidden(!audioOn);
        audioMuteView_->setHidden(audioOn);
        offlineImgView_->setHidden(true);
        if (model_) onVolumeChanged(model_->volume.get());
        showBottomName(true);
        videoMuteView_->setHidden(true);
    } else {
        // This writes to the shared seat model, so other observers of the seat receive the -1 as
        // well.
        if (model_) model_->volume = -1;  // its observation shows the plain audio logo
        // The user's own tile does not get the offline mark.
        if (!isCurrentUser_) offlineImgView_->setHidden(false);
        showAward(false);
    }
}

// Both directions do the same: the badge is measured and placed again, whether the tile goes to
// the stage or comes back.
void QVTSCPlayerView::onPlatformStateChanged(bool) { updateAwardLayout(); }

void QVTSCPlayerView::onHandupChanged(bool up) {
    handUpView_->setHidden(!up);
    handUpImgView_->setHidden(!up);
}

void QVTSCPlayerView::onGroupIndexChanged(std::uint64_t group) {
    // Group 3 picks the image QVTSCUserNameFlag3. Group 0 and the teacher's seat leave the flag
    // image as it is.
    if (group == 0 || boundRole() == kTileTeacherRole) return;
    userNameView_->setFlagImage(services_.frameworkImage("QVTSCUserNameFlag" + std::to_string(group)));
}

void QVTSCPlayerView::onIsLeft(bool left) {
    if (left) {
        videoView_->setImage(nullptr);
        audioMuteView_->setHidden(true);
        soundView_->setHidden(true);
        videoMuteView_->setHidden(true);
    }
    // Hidden in both cases: once the user has left, the state image and text in the centre tell it
    // instead.
    offlineImgView_->setHidden(true);
    const bool teacher = boundRole() == kTileTeacherRole;
    // A teacher who left keeps the name bar, while for anyone else who left the placeholder takes
    // its place.
    showBottomName(teacher || !left);
    // Unlike an award change, this takes effect at once. The badge needs a present user and at
    // least one award.
    showAward(!left && model_ && model_->awardCount.get() >= 1);
    if (left) {
        stateImgView_->setHidden(false);
        stateLabel_->setHidden(false);
        showState("teacher_leave", services_.text(teacher ? "liveui_one2one_teacher_left" : "学生已离开"));
    } else {
        stateImgView_->setHidden(true);
        stateLabel_->setHidden(true);
    }
}

void QVTSCPlayerView::setGatherMode(bool gather) {
    gatherMode_ = gather;
    authorizeView_->setHidden(gather || !doodlePermissionEnable_);
    const auto info = model_ ? model_->userInfo.get() : nullptr;
    // The seat image follows gather mode only on an empty seat, meaning one without user info or
    // with a blank user id. On a taken seat it is left to the other reactions.
    if (!info || qvt_isBlankString(info->uid)) videoMuteView_->setHidden(!gather);
}

void QVTSCPlayerView::hiddenOtherView() {
    // Hides the parts once and does not end the observation, so a later change in the model can
    // show some of them again. The mute icon, the assistant tag and the state image and label are
    // not in the list and keep their state.
    for (const std::shared_ptr<UIView>& v : std::initializer_list<std::shared_ptr<UIView>>{
             userNameView_, soundView_, authorizeView_, docAuthorizeView_, handUpView_, handUpImgView_,
             videoMuteImgView_, offlineImgView_, videoMuteView_, seatPlaceHolderView_})
        v->setHidden(true);
    // Goes through showAward rather than the list above, so the name bar's right edge is adjusted
    // too.
    showAward(false);
}

}  // namespace qvt
