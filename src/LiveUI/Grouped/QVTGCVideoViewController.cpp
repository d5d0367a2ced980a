/*
 * Runs the grouped class's video strip: it keeps one seat model per uid in seats_, moves tiles
 * between strip, stage and full screen, and decides which classmates are seen and heard. Stream
 * events update the seat and the layout lists, then reload the strip; the reload comes back as
 * onRightVideoViewPageChanged(), which starts idle streams and sends picture mutes.
 * onVideoFloatOutWithUid() and handleAdaptiveModelLayoutMessage() take tiles out of the strip,
 * onPlatformVideoBackWithUid() returns them, and floatOutUids_ records which are out. videoMuted_
 * remembers picture mutes per uid so that repeats are dropped.
 */
#include "LiveUI/Grouped/QVTGCVideoViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveUI/Grouped/QVTGCGroupViews.h"
#include "LiveUI/Grouped/QVTGCSettings.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/UIImageView.h"

#include <algorithm>
#include <map>

namespace qvt {

namespace {

// Bits of a stream type, tested with &: a type of 5 is 4 + 1 and matches both kScreen and kCamera.
constexpr std::uint64_t kCamera = 1;
constexpr std::uint64_t kScreen = 4;
constexpr std::uint64_t kFill = 1;

}  // namespace

QVTGCVideoViewController::QVTGCVideoViewController(QVTClassRoomContextPtr context)
    : QVTVideoViewController(std::move(context)) {}

QVTGCVideoViewController::~QVTGCVideoViewController() = default;

const std::shared_ptr<QVTSCVideoViewLayoutModel>& QVTGCVideoViewController::videoViewLayoutModel() {
    if (!layoutModel_) {
        layoutModel_ = std::make_shared<QVTSCVideoViewLayoutModel>();
        // Hands over the seat table itself, so that strip and controller look up the same seat
        // objects.
        layoutModel_->setUidToStatusModelDict(seats_);
    }
    return layoutModel_;
}

const std::shared_ptr<QVTGCVideoView>& QVTGCVideoViewController::videoView() {
    if (!videoView_) {
        videoView_ = QVTGCVideoView::initWithMaxUserCount(kMaxUserCount, QVTSeatServices::from(context()->services));
        videoView_->videoViewLayoutModel = videoViewLayoutModel();
        videoView_->delegate = std::weak_ptr<QVTGCVideoViewDelegate>(
            std::static_pointer_cast<QVTGCVideoViewController>(shared_from_this()));
        const auto& group = context()->groupInfo;
        if (group && !group->groupName.empty()) videoView_->setGroupName(group->groupName);
    }
    return videoView_;
}

const std::shared_ptr<QVTGCGroupNameView>& QVTGCVideoViewController::groupNameView() { return videoView()->groupNameView(); }

QVTSCPlayerStatusModelPtr QVTGCVideoViewController::makeSeat(const QVTUserInfo& user) {
    // Returns the existing seat unchanged when the uid is known, so repeated calls for one user
    // yield one seat object. A new seat gets its own copy of the user, which keeps later renames
    // off the class data, and is entered in both tables, which have to agree. A user without a uid
    // gets no seat.
    if (!user.uid || user.uid->empty()) return nullptr;
    auto it = seats_->find(*user.uid);
    if (it != seats_->end()) return it->second;
    auto model = std::make_shared<QVTSCPlayerStatusModel>();
    model->userInfo.set(std::make_shared<QVTUserInfo>(user.copy()));
    (*seats_)[*user.uid] = model;
    uidToStatusModelDict[*user.uid] = model;
    return model;
}

void QVTGCVideoViewController::makeSeats() {
    const auto& info = context()->classInfo;
    if (info) {
        for (const auto& s : info->students) makeSeat(s);
        if (info->teacher)
            if (auto teacher = makeSeat(*info->teacher)) teacher->roomType.set(info->roomType);
    }
    auto layout = videoViewLayoutModel();
    // Slot 0 is the group's tile, slot 1 the student's.
    auto empty = std::make_shared<QVTUserInfo>();
    // reloadData() matches the left list to tiles by position, so the placeholder must go in
    // before the student; without it his seat would land on the group tile.
    layout->addAvatarUserWithUserInfo(empty);
    layout->addLeftVideoUserWithUserInfo(empty);
    if (const auto& me = context()->currentUserInfo)
        if (auto own = makeSeat(*me)) {
            layout->addAvatarUserWithUserInfo(own->userInfo.get());
            layout->addLeftVideoUserWithUserInfo(own->userInfo.get());
        }
}

void QVTGCVideoViewController::viewDidLoad() {
    QVTVideoViewController::viewDidLoad();
    // Seats come first: the strip's reload and the teacher's tile below both look them up.
    makeSeats();
    auto strip = videoView();
    // The strip's list has a placeholder without a uid in slot 0, so reloadData() cannot bind the
    // teacher's seat; it is bound here.
    if (auto teacher = seat(teacherUid())) strip->getTeacherPlayerView()->setPlayerStatusModel(teacher);
    view()->addSubview(strip);
    strip->setFrame(view()->bounds());
    strip->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    teacherPreviewHidden.values()
        .subscribeNext(weakly(std::static_pointer_cast<QVTGCVideoViewController>(shared_from_this()),
                              &QVTGCVideoViewController::applyTeacherPreviewHidden))
        .disposedBy(bag_);
}

void QVTGCVideoViewController::viewDidLayoutSubviews() {
    QVTVideoViewController::viewDidLayoutSubviews();
    // Tests the member instead of calling videoView(), which would create the strip just for a
    // layout pass.
    if (videoView_) videoView_->setFrame(view()->bounds());
}

void QVTGCVideoViewController::startOwnStreams() {
    const auto& info = context()->classInfo;
    // Nothing starts once the class has ended. Otherwise the preview target and audio recording
    // are set up before publishing begins.
    if (info && info->classStatus == QVTHostClassStatusEnded) return;
    auto recording = recordingVM();
    if (!recording) return;
    auto own = videoView()->getSelfPlayerView();
    recording->startPreview(own ? own->videoView() : nullptr, kFill);
    recording->setRecordAudio(true);
    if (auto d = delegate().lock()) d->videoViewControllerTeacherSetRecordAudio(*this, true);
    recording->startPublish();
    if (auto model = ownStatusModel()) model->audioStatus.set(QVTPlayerStatusModel::DeviceOn);
}

void QVTGCVideoViewController::setTotalAwards(std::int64_t total) { videoView()->setTotalAwards(total); }

QVTSCPlayerStatusModelPtr QVTGCVideoViewController::seat(const std::string& uid) const {
    auto it = seats_->find(uid);
    return it == seats_->end() ? nullptr : it->second;
}

std::shared_ptr<UIView> QVTGCVideoViewController::getPlayerViewWithUid(const std::string& uid) {
    auto strip = videoView();
    std::shared_ptr<QVTSCPlayerView> tile;
    if (uid == ownUid())
        tile = strip->getSelfPlayerView();
    else if (uid == teacherUid())
        tile = strip->getTeacherPlayerView();
    else
        tile = strip->getRightPlayerViewWithUid(uid);
    // A tile without a seat is bound on first request, for callers that run before the next
    // reload.
    if (tile && !tile->playerStatusModel())
        if (auto s = seat(uid)) tile->setPlayerStatusModel(s);
    return tile;
}

std::shared_ptr<UIView> QVTGCVideoViewController::getPlayerContainerViewWithUid(const std::string& uid) {
    // The teacher's picture goes to its own render view, since his strip tile is covered by the
    // group's name.
    if (uid == teacherUid() && !uid.empty()) return teacherRenderView_;
    auto tile = std::dynamic_pointer_cast<QVTSCPlayerView>(getPlayerViewWithUid(uid));
    return tile ? tile->videoView() : nullptr;
}

std::shared_ptr<QVTPlayerStatusModel> QVTGCVideoViewController::getPlayerStatusModelWithUid(const std::string& uid) {
    return seat(uid);
}

void QVTGCVideoViewController::setPlayerStatusModel(std::shared_ptr<QVTPlayerStatusModel> model, const std::string& uid) {
    if (uid.empty()) return;
    auto sc = std::dynamic_pointer_cast<QVTSCPlayerStatusModel>(model);
    // A model of another type is replaced by a new seat that takes over only its user; its other
    // state is not copied. A null model gives a fresh seat.
    if (!sc) {
        sc = std::make_shared<QVTSCPlayerStatusModel>();
        if (model) sc->userInfo.set(model->userInfo.get());
    }
    (*seats_)[uid] = sc;
    uidToStatusModelDict[uid] = sc;
}

bool QVTGCVideoViewController::hearClassmates() const {
    auto presenter = settingsPresenter.lock();
    return !presenter || presenter->settingsInfo()->hearClassmateVoiceOn.get();
}

bool QVTGCVideoViewController::isClassmate(const std::string& uid) const {
    return !uid.empty() && uid != ownUid() && uid != teacherUid();
}

void QVTGCVideoViewController::applyTeacherPreviewHidden(bool hidden) {
    auto playing = playingVM();
    // With nothing playing there is no stream to mute; onAddPlayingUser() applies the hidden state
    // again when the teacher's stream arrives.
    if (!playing) return;
    for (const auto& user : playing->playingUsers())
        if (user && user->user.uid() == teacherUid()) playing->setPlayingUserVideoMute(user, hidden);
}

void QVTGCVideoViewController::onAddPlayingUser(const User& user, std::uint64_t streamType) {
    QVTVideoViewController::onAddPlayingUser(user, streamType);
    if (!user) return;
    auto playing = playingVM();
    const std::string uid = user->user.uid();
    if (teacherPreviewHidden.get() && uid == teacherUid()) applyTeacherPreviewHidden(true);
    if (isClassmate(uid) && !hearClassmates() && playing) playing->setPlayingUserAudioMute(user, true);
    if (isClassmate(uid)) {
        auto model = seat(uid);
        if (!model) model = makeSeat(QVTUserInfo::initWithUser(user->user));
        if (model) {
            // The layout lists hold the seat's user object: renamed in place, then announced.
            if (auto info = model->userInfo.get(); info && !user->user.name().empty()) {
                info->name = user->user.name();
                model->userInfo.set(info);
            }
            // The stream must be on the seat before reloadData(), because the page change it
            // triggers starts playback from streamUser().
            model->setStreamUser(user);
            videoViewLayoutModel()->addOtherUserWithUserInfo(model->userInfo.get());
            // Forgets the old mute, so the next pagePictureChanges() reports this uid again for
            // the new stream.
            videoMuted_.erase(uid);
            videoView()->reloadData();
        }
    }
    // The teacher's tile is the group's tile and his picture lives in the floating preview: only a
    // classmate's stream goes full screen by its play mode.
    if (!(streamType & kScreen) && user->playMode == 1 && isClassmate(uid)) fullScreenActionWithUser(user->user, 1);
    if ((streamType & kScreen) && uid == teacherUid())
        if (auto model = teacherStatusModel()) model->isScreenSharing.set(true);
    // Screen shares, and the teacher's own camera (the preview drops its placeholder).
    if (streamType == 5 || streamType == 6 || (uid == teacherUid() && (streamType & kCamera)))
        if (auto d = delegate().lock()) d->onAddPlayingUserDelegate(user, nullptr);
}

void QVTGCVideoViewController::onRemovePlayingUser(const User& user, std::uint64_t streamType) {
    QVTVideoViewController::onRemovePlayingUser(user, streamType);
    if (!user) return;
    const std::string uid = user->user.uid();
    // A tile out of the strip comes back first, while the layout still lists its user; after the
    // removal below there would be no tile to find.
    if ((streamType & kCamera) && std::find(floatOutUids_.begin(), floatOutUids_.end(), uid) != floatOutUids_.end())
        onPlatformVideoBackWithUid(uid);
    if ((streamType & kCamera) && isClassmate(uid)) {
        auto strip = videoView();
        // The tile moves to the end before the user leaves the layout: the move finds it through
        // the layout, and the other classmates keep their tiles afterwards.
        strip->otherUsersVideoArrayBringUserToLast(uid);
        if (auto model = seat(uid)) videoViewLayoutModel()->removeOtherUserWithUserInfo(model->userInfo.get());
        videoMuted_.erase(uid);
        strip->reloadData();
    }
    if (uid == teacherUid())
        if (auto d = delegate().lock()) d->onRemoveUserDelegate(user, nullptr);
}

void QVTGCVideoViewController::setVideoMute(const User& user, bool mute) {
    auto playing = playingVM();
    if (!playing || !user) return;
    const std::string uid = user->user.uid();
    // A repeat of the last value is dropped; a uid without an entry is always sent.
    auto it = videoMuted_.find(uid);
    if (it != videoMuted_.end() && it->second == mute) return;
    videoMuted_[uid] = mute;
    ++videoMuteCalls_;
    playing->setPlayingUserVideoMute(user, mute);
}

std::vector<std::pair<std::string, bool>> QVTGCVideoViewController::pagePictureChanges() {
    std::vector<std::pair<std::string, bool>> changes;
    if (!videoView_) return changes;
    auto layout = videoViewLayoutModel();
    // Records each change in videoMuted_ as it is found, so the caller has to pass the returned
    // list on. With A to D and three in view from index 0, the first call mutes D and unmutes A, B
    // and C; paging to index 1 then returns only A muted and D unmuted.
    auto want = [&](const std::string& uid, bool mute) {
        auto it = videoMuted_.find(uid);
        // Only changes reach the engine: a page change touches the tiles that moved in or out of sight.
        if (it != videoMuted_.end() && it->second == mute) return;
        videoMuted_[uid] = mute;
        changes.emplace_back(uid, mute);
    };
    const auto right = layout->rightVideoUserList();
    for (const auto& info : right)
        // Classmates off the page keep their sound and lose their picture.
        if (info && info->uid) want(*info->uid, !videoView_->isUserShowing(info));
    // Runs after the row, so that a classmate on the stage ends with his picture on, whatever the
    // row decided.
    for (const auto& info : layout->onPlatformUserList())
        if (info && info->uid) want(*info->uid, false);
    return changes;
}

void QVTGCVideoViewController::onRightVideoViewPageChanged() {
    auto playing = playingVM();
    if (!videoView_) return;
    if (playing) {
        const auto users = playing->playingUsers();
        auto layout = videoViewLayoutModel();
        // Covers seats whose stream is known but not in the playing list, on the page or not; a
        // seat without a stream is skipped until onAddPlayingUser() stores one.
        auto startIfIdle = [&](const std::shared_ptr<QVTUserInfo>& info) {
            if (!info || !info->uid) return;
            auto model = seat(*info->uid);
            auto stream = model ? model->streamUser() : nullptr;
            if (!stream) return;
            const bool isPlaying =
                std::any_of(users.begin(), users.end(), [&](const User& u) { return u && u->user.uid() == *info->uid; });
            if (isPlaying) return;
            auto tile = videoView_->getRightPlayerViewWithUid(*info->uid);
            // The playing view model puts a stored picture mute back on a fresh play, so what the
            // engine was last told still holds.
            playing->startPlaying(stream, tile ? tile->videoView() : nullptr, kFill, kCamera);
        };
        for (const auto& info : layout->rightVideoUserList()) startIfIdle(info);
        for (const auto& info : layout->onPlatformUserList()) startIfIdle(info);
    }
    // Mutes are sent after the idle streams are started, so they also reach a stream begun above.
    for (const auto& [uid, mute] : pagePictureChanges()) {
        ++videoMuteCalls_;
        auto model = seat(uid);
        auto stream = model ? model->streamUser() : nullptr;
        if (playing && stream) playing->setPlayingUserVideoMute(stream, mute);
    }
}

// ---------------------------------------------------------------------------------------------------
// The stage and full screen

std::shared_ptr<UIView> QVTGCVideoViewController::onVideoFloatOutWithUid(const std::string& uid,
                                                                        const std::shared_ptr<UIView>& target,
                                                                        const CGRect& frame, bool isFullScreen) {
    auto layout = videoViewLayoutModel();
    // In adaptive mode the layout table places the stage tiles, so only full screen is let through
    // here.
    if (layout->isAdaptiveMode && !isFullScreen) return nullptr;
    auto tile = std::dynamic_pointer_cast<QVTSCPlayerView>(getPlayerViewWithUid(uid));
    auto model = seat(uid);
    // Everything is checked before the move begins, so a failed call leaves the lists and the
    // tile's place alone.
    if (!tile || !target || !model) return nullptr;
    // Set before reloadData(), which skips a left tile whose seat is on the platform and would
    // otherwise take it back into the strip.
    model->isOnPlatform.set(true);
    if (isClassmate(uid)) {
        layout->addAvatarUserWithUserInfo(model->userInfo.get());
        layout->addUserToPlatformListWithUserInfo(model->userInfo.get());
    }
    if (isFullScreen) {
        if (currentFullScreenUid_ && *currentFullScreenUid_ != uid) onPlatformVideoBackWithUid(*currentFullScreenUid_);
        tile->removeFromSuperview();
        currentFullScreenUid_ = uid;
        target->insertSubview(tile, 0);
    } else {
        tile->videoView()->layer()->setBorderWidth(2);
        tile->videoView()->layer()->setBorderColor(UIColor::colorWithHex(0x5FA2EE));
        target->addSubview(tile);
    }
    // Each uid is listed once, so a tile that goes from stage to full screen needs one way back.
    if (std::find(floatOutUids_.begin(), floatOutUids_.end(), uid) == floatOutUids_.end()) floatOutUids_.push_back(uid);
    tile->setFrame(frame);
    videoView()->reloadData();
    return tile;
}

std::shared_ptr<UIView> QVTGCVideoViewController::onPlatformVideoMovedToSuperView(const std::shared_ptr<UIView>& target,
                                                                                 const CGRect& rect, const std::string& uid,
                                                                                 bool isFullScreen) {
    if (videoViewLayoutModel()->isAdaptiveMode) return nullptr;
    auto tile = getPlayerViewWithUid(uid);
    if (!tile || !target) return nullptr;
    // A tile not yet in the target is floated out first with an empty frame; the real one follows
    // below. A tile already there only moves.
    if (tile->superview() != target && !onVideoFloatOutWithUid(uid, target, CGRectZero, isFullScreen)) return nullptr;
    tile->setFrame(rect);
    return tile;
}

std::shared_ptr<UIView> QVTGCVideoViewController::onPlatformVideoBackWithUid(const std::string& uid) {
    auto tile = std::dynamic_pointer_cast<QVTSCPlayerView>(getPlayerViewWithUid(uid));
    auto model = seat(uid);
    if (!tile || !model) return nullptr;
    auto layout = videoViewLayoutModel();
    // Undoes onVideoFloatOutWithUid(): flag and lists change before reloadData(), which then puts
    // the tile back into the strip.
    model->isOnPlatform.set(false);
    if (isClassmate(uid)) {
        layout->removeAvatarUserWithUserInfo(model->userInfo.get());
        layout->removeUserFromPlatformListWithUserInfo(model->userInfo.get());
    }
    tile->removeFromSuperview();
    floatOutUids_.erase(std::remove(floatOutUids_.begin(), floatOutUids_.end(), uid), floatOutUids_.end());
    if (currentFullScreenUid_ == uid) currentFullScreenUid_.reset();
    auto& adaptive = layout->adaptiveOnPlatformUids;
    const auto named = std::find(adaptive.begin(), adaptive.end(), uid);
    // Noted before the uid is erased. Only the return of a tile named in the adaptive list needs
    // the rest spread anew; the uid must be gone from the list by then, or the layout would put it
    // on the stage again.
    const bool relayout = layout->isAdaptiveMode && named != adaptive.end();
    adaptive.erase(std::remove(adaptive.begin(), adaptive.end(), uid), adaptive.end());
    tile->layer()->setBorderWidth(0);
    tile->videoView()->layer()->setBorderWidth(0);
    videoView()->reloadData();
    if (relayout) handleAdaptiveModelLayoutMessage();
    return tile;
}

const std::shared_ptr<UIView>& QVTGCVideoViewController::playerViewAdaptiveLayoutHelperView() {
    if (!adaptiveHelper_) {
        adaptiveHelper_ = std::make_shared<UIView>();
        adaptiveHelper_->setBackgroundColor(UIColor::clearColor());
        adaptiveHelper_->setUserInteractionEnabled(false);
    }
    return adaptiveHelper_;
}

void QVTGCVideoViewController::onAdaptivePlatformWithUsers(const std::vector<QVTUser>& users, bool isAdaptiveMode) {
    auto layout = videoViewLayoutModel();
    // An empty user list ends the mode even if the flag asks for it. Switching it off moves no
    // tile here.
    layout->isAdaptiveMode = isAdaptiveMode && !users.empty();
    layout->adaptiveOnPlatformUids.clear();
    for (const auto& u : users)
        if (!u.uid().empty()) layout->adaptiveOnPlatformUids.push_back(u.uid());
    if (layout->isAdaptiveMode) handleAdaptiveModelLayoutMessage();
}

void QVTGCVideoViewController::handleAdaptiveModelLayoutMessage() {
    auto d = delegate().lock();
    auto container = d ? d->onPlatformContainerView() : nullptr;
    if (!container) return;
    auto layout = videoViewLayoutModel();
    auto& adaptive = layout->adaptiveOnPlatformUids;
    std::vector<std::string> placed;
    std::vector<std::string> beyond;
    for (const auto& uid : std::vector<std::string>(adaptive)) {
        // The teacher's tile carries the group's name in the strip; his picture is the preview's.
        if (uid == teacherUid()) continue;
        auto model = seat(uid);
        if (!model) continue;
        // A classmate's tile is found through the layout's list of other users, so he is added
        // before the lookup; the student has a fixed tile.
        if (uid != ownUid() && layout->getOtherUserIndexWithUserInfo(model->userInfo.get()) < 0)
            layout->addOtherUserWithUserInfo(model->userInfo.get());
        if (!getPlayerViewWithUid(uid)) continue;
        // The table places 16 videos at most: any more go back to their seats rather than onto the
        // stage without a place.
        if (placed.size() < QVTSCVideoViewLayoutModel::kMaxStageVideos)
            placed.push_back(uid);
        else
            beyond.push_back(uid);
    }
    for (const auto& uid : beyond) {
        // Erased from the list first: onPlatformVideoBackWithUid() calls this method again only
        // for a uid it still finds there, so this order prevents a recursion.
        adaptive.erase(std::remove(adaptive.begin(), adaptive.end(), uid), adaptive.end());
        if (auto model = seat(uid); model && model->isOnPlatform.get()) onPlatformVideoBackWithUid(uid);
    }
    const auto& table = layout->onPlatformLayoutDict();
    // Looked up after the surplus is gone: the key is the number of tiles really placed, and the
    // entry holds one rectangle per tile. A count without an entry leaves the frames as they are.
    const auto entry = table.find(placed.size());

    auto helper = playerViewAdaptiveLayoutHelperView();
    if (helper->superview() != container) {
        helper->removeFromSuperview();
        container->insertSubview(helper, 0);
    }
    helper->setFrame(container->bounds());
    helper->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>(helper->subviews())) v->removeFromSuperview();

    bool listsChanged = false;
    std::vector<std::shared_ptr<UIView>> tiles;
    for (const auto& uid : placed) {
        auto tile = getPlayerViewWithUid(uid);
        auto model = seat(uid);
        // A newcomer starts with an empty frame and grows into place in the animation; a tile
        // already on the platform but in another container keeps its frame and only changes
        // parent.
        if (!model->isOnPlatform.get()) {
            model->isOnPlatform.set(true);
            if (isClassmate(uid)) {
                layout->addAvatarUserWithUserInfo(model->userInfo.get());
                layout->addUserToPlatformListWithUserInfo(model->userInfo.get());
                listsChanged = true;
            }
            tile->removeFromSuperview();
            tile->setFrame(CGRectZero);
            container->addSubview(tile);
            if (std::find(floatOutUids_.begin(), floatOutUids_.end(), uid) == floatOutUids_.end())
                floatOutUids_.push_back(uid);
        } else if (tile->superview() != container) {
            tile->removeFromSuperview();
            container->addSubview(tile);
        }
        tiles.push_back(tile);
    }
    if (listsChanged) videoView()->reloadData();
    // One spacer per tile from the stage's top-left corner: its far corner is where the tile begins.
    std::vector<std::shared_ptr<UIView>> spacers;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        auto spacer = std::make_shared<UIView>(CGRectZero);
        spacer->setBackgroundColor(UIColor::clearColor());
        spacer->setUserInteractionEnabled(false);
        helper->addSubview(spacer);
        spacers.push_back(spacer);
    }
    const CGSize size = container->bounds().size;
    if (entry != table.end()) {
        // Captures by reference, so the block has to run before the call returns.
        UIView::animateWithDuration(kAdaptiveSlide, [&] {
            for (std::size_t i = 0; i < tiles.size(); ++i) {
                const auto& p = entry->second[i];
                // Table values are fractions of the stage. On 800 by 600 with xp 0.25, yp 0.5, wp
                // 0.5 and hp 0.25, the spacer is 200 by 300 and the tile gets origin (200, 300)
                // and size 400 by 150.
                spacers[i]->setFrame(CGRectMake(0, 0, size.width * p.xp, size.height * p.yp));
                const CGRect corner = spacers[i]->frame();
                tiles[i]->setFrame(CGRectMake(corner.maxX(), corner.maxY(), size.width * p.wp, size.height * p.hp));
                tiles[i]->layer()->setBorderWidth(kStageBorderWidth);
                tiles[i]->layer()->setBorderColor(UIColor::colorWithHex(kStageBorderColor));
                tiles[i]->layoutIfNeeded();
            }
        });
    }
    // Classmates still on the stage but not named in the new list return to the strip, except the
    // full-screen one. The copy is needed because each return edits the platform list.
    for (const auto& user : std::vector<std::shared_ptr<QVTUserInfo>>(layout->onPlatformUserList())) {
        const std::string uid = user && user->uid ? *user->uid : std::string();
        if (std::find(adaptive.begin(), adaptive.end(), uid) == adaptive.end() && currentFullScreenUid_ != uid)
            onPlatformVideoBackWithUid(uid);
    }
}

void QVTGCVideoViewController::resetFloatViewsToPreview() {
    // Copied, because each return erases its uid from floatOutUids_.
    for (const auto& uid : std::vector<std::string>(floatOutUids_)) onPlatformVideoBackWithUid(uid);
    onExistFullScreenChanged();
}

void QVTGCVideoViewController::onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) {
    // Cleared first, so that a return below finds no adaptive uid and starts no new adaptive
    // layout.
    videoViewLayoutModel()->adaptiveOnPlatformUids.clear();
    auto d = delegate().lock();
    // Style 2 takes the tile to the stage with an empty frame; onPreviewFloatLocationChanged()
    // gives it its size.
    if (style == 2 && d)
        onVideoFloatOutWithUid(user.uid(), d->onPlatformContainerView(), CGRectZero, false);
    else if (style == 1)
        onPlatformVideoBackWithUid(user.uid());
}

void QVTGCVideoViewController::onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location) {
    if (videoViewLayoutModel()->isAdaptiveMode) return;
    auto d = delegate().lock();
    auto container = d ? d->onPlatformContainerView() : nullptr;
    // A canvas without a size gives no scale: the tile stays where it is.
    if (!container || location.size.width <= 0 || location.size.height <= 0) return;
    // Scales from the sender's canvas to this stage: a 1280 by 720 canvas on a 640 by 360 stage
    // gives 0.5, so a frame at (200, 100) of 320 by 180 lands at (100, 50) with 160 by 90.
    const CGFloat sx = container->bounds().width() / location.size.width;
    const CGFloat sy = container->bounds().height() / location.size.height;
    const CGRect f = location.frame;
    onPlatformVideoMovedToSuperView(container,
                                    CGRectMake(f.origin.x * sx, f.origin.y * sy, f.size.width * sx, f.size.height * sy),
                                    user.uid(), false);
}

void QVTGCVideoViewController::fullScreenActionWithUser(const QVTUser& user, std::uint64_t playMode) {
    auto d = delegate().lock();
    // Any other mode, or a missing delegate, brings the tile back. Either way the seats are told
    // afterwards whether a full-screen tile exists.
    if (playMode == 1 && d) {
        auto container = d->fullScreenContainerView();
        if (container) onVideoFloatOutWithUid(user.uid(), container, container->bounds(), true);
    } else {
        onPlatformVideoBackWithUid(user.uid());
    }
    onExistFullScreenChanged();
}

void QVTGCVideoViewController::onExistFullScreenChanged() {
    const bool full = currentFullScreenUid_.has_value();
    for (const auto& [uid, model] : *seats_)
        if (model) model->existFullScreen.set(full);
}

void QVTGCVideoViewController::onUpdatePlayMode(std::uint64_t playMode) {
    QVTVideoViewController::onUpdatePlayMode(playMode);
    const auto& room = liveRoom();
    if (room) fullScreenActionWithUser(room->user(), playMode);
}

void QVTGCVideoViewController::onUpdatePlayingUserPlayMode(const User& user, std::uint64_t playMode) {
    QVTVideoViewController::onUpdatePlayingUserPlayMode(user, playMode);
    // The teacher is left out, because his strip tile carries the group's name and not his
    // picture.
    if (user && user->user.uid() != teacherUid()) fullScreenActionWithUser(user->user, playMode);
}

void QVTGCVideoViewController::onUpdatePlayingUserAudioStatus(const User& user, std::uint64_t status) {
    if (!user) return;
    const std::string uid = user->user.uid();
    // Reapplies the hear-classmates setting on every status report, so that the mute follows the
    // current setting.
    if (isClassmate(uid))
        if (auto playing = playingVM()) playing->setPlayingUserAudioMute(user, !hearClassmates());
    if (auto model = seat(uid)) model->audioStatus.set(status);
}

void QVTGCVideoViewController::onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) {
    QVTVideoViewController::onUpdatePlayingUserVideoStatus(user, status);
    // The base's device handling unmuted or muted the picture itself.
    if (user) videoMuted_.erase(user->user.uid());
    if (auto d = delegate().lock()) d->onUpdatePlayingUserVideoStatus(user, status);
}

void QVTGCVideoViewController::onUpdateAudioStatus(std::uint64_t status, std::uint64_t reason) {
    QVTVideoViewController::onUpdateAudioStatus(status, reason);
    // Only a command with status 1 or 2 moves the settings switch: 1 turns it on, 2 off. Changes
    // for other reasons leave it.
    if (reason != QVTRecordingStatusReasonCommand || (status != 1 && status != 2)) return;
    if (auto presenter = settingsPresenter.lock()) presenter->teacherUpdateAudioSwitch(status == 1);
}

void QVTGCVideoViewController::onPlayingStop(const User& user, const std::optional<QVTError>& error) {
    QVT_LOG_INFO(context()->services.log(), "grouped class: playing stopped uid = {} error = {}", user ? user->user.uid() : std::string(),
                 error ? error->code() : 0);
}

void QVTGCVideoViewController::documentFullScreen(bool fullscreen) {
    QVTVideoViewController::documentFullScreen(fullscreen);
    // Classmates' pictures stop while the document covers the strip; setVideoMute() records this,
    // so later page changes compare against it.
    view()->setHidden(fullscreen);
    auto playing = playingVM();
    if (!playing) return;
    for (const auto& user : playing->playingUsers())
        if (user && isClassmate(user->user.uid())) setVideoMute(user, fullscreen);
}

void QVTGCVideoViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTVideoViewController::onUserJoined(user, isACK);
    if (user && user->user.uid() == teacherUid())
        if (auto model = seat(teacherUid())) model->left.set(false);
}

void QVTGCVideoViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVTVideoViewController::onUserLeft(user);
    if (!user) return;
    const std::string uid = user->user.uid();
    // Someone who leaves while out of the strip has his tile brought back at once, without waiting
    // for his stream to end.
    if (std::find(floatOutUids_.begin(), floatOutUids_.end(), uid) != floatOutUids_.end()) onPlatformVideoBackWithUid(uid);
    if (uid == teacherUid()) {
        // The teacher leaving empties the stage.
        resetFloatViewsToPreview();
        if (auto model = seat(teacherUid())) model->left.set(true);
    }
}

}  // namespace qvt
