/*
 * Keeps one seat per user and moves video tiles between the strip, the stage and back as room
 * events arrive. The seats live in a map by uid that is shared with the layout model, whose lists
 * tell the strip what to draw. Stream, preview and full-screen events change seats and lists first
 * and then reload the strip; the strip's page report comes back here and starts, stops or mutes
 * streams. The uids floated out and the current full-screen uid record what is away, and
 * onPlatformVideoBackWithUid undoes both. The teacher's second camera has a window and a seat of
 * its own, outside that map.
 */
#include "LiveUI/SmallClass/QVTSCVideoViewController.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveUI/Shell/Seat/QVTSeatServices.h"
#include "Platform/UIKit/MASConstraint.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qvt {

namespace {

constexpr std::uint64_t kVideoPowerAssistantRole = 5;
// These two are bits of a stream type and are tested with &, so one type can carry both.
constexpr std::uint64_t kVideoCamera = 1;
constexpr std::uint64_t kVideoScreen = 4;
constexpr std::uint64_t kVideoFullScreenMode = 1;
constexpr std::uint64_t kPreviewFloat = 2, kPreviewBack = 1;

// The group number: the id's leading digits (0 without any).
std::uint64_t leadingNumber(const std::string& text) {
    // "12-b" gives 12 and "b12" gives 0.
    std::uint64_t n = 0;
    for (char c : text) {
        // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can
        // be.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so n is at most 2^40 before the next multiplication and cannot
        // overflow 64 bits. A longer run of digits returns what has been read so far.
        if (n > (1ull << 40)) break;  // a group number, not a long id
    }
    return n;
}

// Both layers are cleared because the two ways onto the stage mark different ones: a single float
// puts the border on the video view, the adaptive layout on the tile itself.
void clearStageBorder(QVTSCPlayerView& tile) {
    tile.layer()->setBorderWidth(0);
    tile.videoView()->layer()->setBorderWidth(0);
}

}  // namespace

QVTSCVideoViewController::QVTSCVideoViewController(QVTClassRoomContextPtr context)
    : QVTVideoViewController(std::move(context)) {
    layoutModel_->setUidToStatusModelDict(statusModels_);
}

QVTSCVideoViewController::~QVTSCVideoViewController() = default;

// MARK: - Seats

QVTSCPlayerStatusModelPtr QVTSCVideoViewController::statusModel(const std::string& uid) const {
    auto it = statusModels_->find(uid);
    return it == statusModels_->end() ? nullptr : it->second;
}

QVTSCPlayerStatusModelPtr QVTSCVideoViewController::makeSeat(const std::shared_ptr<QVTUserInfo>& info) {
    auto model = std::make_shared<QVTSCPlayerStatusModel>();
    model->userInfo = info;
    return model;
}

void QVTSCVideoViewController::setupPlayerStatusModel() {
    // The map is emptied in place, so the layout model's shared pointer goes on seeing the current
    // seats.
    statusModels_->clear();
    const auto& classInfo = context() ? context()->classInfo : nullptr;
    if (classInfo) {
        for (const auto& student : classInfo->students)
            if (student.uid) (*statusModels_)[*student.uid] = makeSeat(std::make_shared<QVTUserInfo>(student));
    }
    std::shared_ptr<QVTUserInfo> teacher;
    if (classInfo && classInfo->teacher) {
        teacher = std::make_shared<QVTUserInfo>(*classInfo->teacher);
        auto model = makeSeat(teacher);
        model->roomType = classInfo->roomType;
        model->left = false;
        (*statusModels_)[teacher->uid.value_or("")] = model;
    }
    std::shared_ptr<QVTUserInfo> me = context() ? context()->currentUserInfo : nullptr;
    // Written last: if the own user is also among the students, this seat replaces the copy made
    // above and holds the context's own user object.
    if (me) (*statusModels_)[me->uid.value_or("")] = makeSeat(me);
    layoutModel_->setUidToStatusModelDict(statusModels_);
    // The order sets the slots. Teacher first and own user second gives avatars 0 and 1 and left
    // tiles 0 and 1, which the strip takes for granted, for example when it marks avatar 1 for the
    // own user.
    for (const auto& user : {teacher, me}) layoutModel_->addAvatarUserWithUserInfo(user);
    for (const auto& user : {teacher, me}) layoutModel_->addLeftVideoUserWithUserInfo(user);
}

void QVTSCVideoViewController::setPlayerStatusModel(const QVTSCPlayerStatusModelPtr& model, const std::string& uid) {
    // A null model or an empty uid changes nothing; otherwise an existing seat is replaced.
    if (model && !uid.empty()) (*statusModels_)[uid] = model;
}

std::shared_ptr<QVTPlayerStatusModel> QVTSCVideoViewController::getPlayerStatusModelWithUid(const std::string& uid) {
    return statusModel(uid);
}

std::shared_ptr<QVTSCPlayerView> QVTSCVideoViewController::playerView(const std::string& uid) {
    if (uid.empty()) return nullptr;
    const auto& strip = videoView();
    // The own user and the teacher have fixed left tiles. Anyone else is looked up through the
    // other-user list, so a classmate who is not on it yet has no tile and gives null.
    std::shared_ptr<QVTSCPlayerView> tile = isOwn(uid) ? strip->getSelfPlayerView()
                                            : isTeacher(uid) ? strip->getTeacherPlayerView()
                                                             : strip->getRightPlayerViewWithUid(uid);
    // A tile the strip has not bound yet gets its seat here, since callers read the seat from the
    // tile.
    if (tile && !tile->playerStatusModel()) tile->setPlayerStatusModel(statusModel(uid));
    return tile;
}

std::shared_ptr<UIView> QVTSCVideoViewController::getPlayerViewWithUid(const std::string& uid) { return playerView(uid); }

std::shared_ptr<UIView> QVTSCVideoViewController::getPlayerContainerViewWithUid(const std::string& uid) {
    auto tile = playerView(uid);
    return tile ? tile->videoView() : nullptr;
}

// MARK: - Views

std::shared_ptr<QVTSCVideoView> QVTSCVideoViewController::makeStrip() {
    auto services = QVTSeatServices::from(context()->services);
    std::shared_ptr<QVTSCVideoView> strip;
    // The pad strip needs both a pad and the layout switch; a pad without the switch gets the
    // phone strip.
    if (context()->services.isPad() && ipadLayout_)
        strip = QVTSCVideoView_PadLayout::initWithMaxUserCount(kTilePool, services, logger());
    else
        strip = QVTSCVideoView::initWithMaxUserCount(kTilePool, services, logger());
    // The strip has already laid itself out once while it was being made, without a model and so
    // empty. Users appear with the next reloadData.
    strip->setVideoViewLayoutModel(layoutModel_);
    strip->setDelegate(std::static_pointer_cast<QVTSCVideoViewController>(shared_from_this()));
    // A class larger than the standard pool is remembered in maxStudent_, so a strip that is
    // rebuilt later grows to it as well.
    if (maxStudent_ > kTilePool) strip->setMaxCount(maxStudent_);
    return strip;
}

const std::shared_ptr<QVTSCVideoView>& QVTSCVideoViewController::videoView() {
    // Made on first use, so setMaxStudent and the tile lookups also work before viewDidLoad.
    if (!videoView_) videoView_ = makeStrip();
    return videoView_;
}

const std::shared_ptr<QVTPlayerVideoView>& QVTSCVideoViewController::subCameraView() {
    if (!subCameraView_) {
        subCameraView_ = std::make_shared<QVTPlayerVideoView>();
        // A seat of its own: the second camera's stream must not replace the teacher's stream in
        // the shared map.
        subCameraView_->setPlayerStatusModel(std::make_shared<QVTSCPlayerStatusModel>());
        // Over every sibling on the stage.
        subCameraView_->layer()->setZPosition(3.4028234663852886e38);
    }
    return subCameraView_;
}

void QVTSCVideoViewController::placeStrip() {
    auto root = view();
    // videoView() makes the strip if needed, so videoView_ is set by the time the next line uses
    // it. The constraints follow addSubview because they tie the strip to its parent.
    root->addSubview(videoView());
    videoView_->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
}

void QVTSCVideoViewController::viewDidLoad() {
    QVTVideoViewController::viewDidLoad();
    // The seats and lists are filled before the strip goes in, so its first reload with the model
    // has users to show.
    setupPlayerStatusModel();
    helperView_ = std::make_shared<UIView>();
    helperView_->setBackgroundColor(UIColor::clearColor());
    helperView_->setUserInteractionEnabled(false);
    // Added before the strip and therefore below it; it takes no touches.
    view()->addSubview(helperView_);
    placeStrip();
}

void QVTSCVideoViewController::viewDidAppear(bool animated) {
    QVTVideoViewController::viewDidAppear(animated);
    // Layout is forced first because the page size comes from the strip's bounds. At zero width a
    // page holds 0 tiles, and the page report would judge the users by that.
    view()->layoutIfNeeded();
    reloadVideoView();
}

void QVTSCVideoViewController::reloadVideoView() {
    // Gather mode holds the tiles on its page.
    if (!gather_) videoView()->reloadData();
}

void QVTSCVideoViewController::setMaxStudent(std::int64_t count) {
    maxStudent_ = count;
    videoView()->setMaxCount(count);
}

void QVTSCVideoViewController::loadIpadLayout() {
    if (videoView_) videoView_->removeFromSuperview();
    // The geometry of a strip is fixed when it is made, so a change of layout means a new strip
    // with new tiles.
    videoView_ = makeStrip();
    placeStrip();
    view()->layoutIfNeeded();
    // This call also reloads the strip, now at its final size.
    videoView_->setIpadLayout(ipadLayout_);
    // The own preview was drawn into a tile of the old strip and has to move to the new one.
    startOwnPreview();
}

std::shared_ptr<UIView> QVTSCVideoViewController::stage() const {
    // The stage belongs to the delegate, so it is null without one; the methods that place tiles
    // then return before they change a seat.
    auto delegate = this->delegate().lock();
    return delegate ? delegate->onPlatformContainerView() : nullptr;
}

void QVTSCVideoViewController::stageLine(const std::string& line) {
    if (auto d = stageDelegate_.lock()) d->videoViewControllerStageChanged(line);
}

// MARK: - The room

void QVTSCVideoViewController::startOwnPreview() {
    auto recording = recordingVM();
    auto surface = getPlayerContainerViewWithUid(ownUid());
    if (recording && surface) recording->startPreview(surface, kFill);
}

void QVTSCVideoViewController::didSetLiveRoom() {
    const auto& info = context()->classInfo;
    // Without class info the status is 0. An ended class gets neither a preview nor publishing.
    const std::uint64_t status = info ? info->classStatus : 0;
    if (status == QVTHostClassStatusEnded) return;
    startOwnPreview();
    auto recording = recordingVM();
    if (recording) recording->startPublish();
    auto own = statusModel(ownUid());
    // Sound is recorded before the class starts and is off once it runs, and the own seat's audio
    // status is set to match. In another status the recorder's sound is left as it is and the seat
    // goes to 0.
    if (status == QVTHostClassStatusNotStarted) {
        if (recording) recording->setRecordAudio(true);
        if (own) own->audioStatus = QVTPlayerStatusModel::DeviceOn;
    } else if (status == QVTHostClassStatusInClass) {
        if (recording) recording->setRecordAudio(false);
        if (own) own->audioStatus = QVTPlayerStatusModel::DeviceOff;
    } else if (own) {
        own->audioStatus = 0;
    }
    if (auto d = delegate().lock()) d->videoViewControllerTeacherSetRecordAudio(*this, status == QVTHostClassStatusNotStarted);
}

void QVTSCVideoViewController::documentFullScreen(bool fullscreen) {
    QVTVideoViewController::documentFullScreen(fullscreen);
    // Runs after the base class has handled the change, because it reads fullscreen(): the row's
    // videos then count as not visible even though their page has not moved.
    recalculateVideoPlaying();
    view()->setHidden(fullscreen);
}

// MARK: - Which videos play

bool QVTSCVideoViewController::isUserPlaying(const std::string& uid) const {
    auto playing = playingVM();
    if (!playing) return false;
    for (const auto& user : playing->playingUsers())
        if (user && user->user.uid() == uid) return true;
    return false;
}

// Arrives on page turns and after every reload of the strip, so a reload is enough to bring the
// streams in line with the lists.
void QVTSCVideoViewController::onRightVideoViewPageChanged() { recalculateVideoPlaying(); }

void QVTSCVideoViewController::recalculateVideoPlaying() {
    auto playing = playingVM();
    // Reads the member instead of calling videoView(), so that a report alone does not create a
    // strip.
    if (!videoView_) return;
    const auto right = layoutModel_->rightVideoUserList();  // a copy: starting a stream may reload
    for (const auto& user : right) {
        if (!user || !user->uid) continue;
        auto model = statusModel(*user->uid);
        auto stream = model ? model->streamUser() : nullptr;
        if (!stream) continue;  // the view model refuses an empty stream user anyway
        auto tile = videoView_->getRightPlayerViewWithUid(*user->uid);
        const bool showing = videoView_->isUserShowing(user);
        // Showing means on the current page; visible also needs the document not to be full
        // screen. The first decides in super mode whether a stream runs, the second whether its
        // video is muted.
        const bool visible = showing && !fullscreen();
        const bool isPlaying = isUserPlaying(*user->uid);
        // Super mode stops streams that are off the page. On a phone with 8 users, four tiles per
        // page and the page at 0, positions 0 to 4 count as showing and play, while 5 to 7 are
        // stopped. A full-screen document only mutes those on the page.
        if (smallClassModeSuper_) {
            if (!showing) {
                if (isPlaying && playing) playing->stopPlaying(stream, kVideoCamera);
                // Forgets the last request, so the mute state is sent again when the user scrolls
                // back into view.
                videoMuteSent_.erase(*user->uid);
                continue;
            }
            if (!isPlaying && tile) startSeatStream(stream, tile);
            setVideoMute(stream, *user->uid, !visible);
        } else {
            // Outside super mode every user in the row with a tile plays, and being off the page
            // only mutes the video. The power assistant's video is not muted here, whatever the
            // page.
            if (!isPlaying && tile) startSeatStream(stream, tile);
            setVideoMute(stream, *user->uid, !visible && user->role != kVideoPowerAssistantRole);
        }
    }
    // Stage videos are started if needed and unmuted regardless of page or full-screen document.
    // This is a copy for the same reason as the row's list.
    const auto stageUsers = layoutModel_->onPlatformUserList();
    for (const auto& user : stageUsers) {
        if (!user || !user->uid) continue;
        auto model = statusModel(*user->uid);
        auto stream = model ? model->streamUser() : nullptr;
        if (!stream) continue;
        auto tile = videoView_->getRightPlayerViewWithUid(*user->uid);
        if (!isUserPlaying(*user->uid) && tile) startSeatStream(stream, tile);
        setVideoMute(stream, *user->uid, false);
    }
}

// The callers follow this with setVideoMute; as the remembered request is erased here, that call
// gets through even if the wish has not changed.
void QVTSCVideoViewController::startSeatStream(const User& stream, const std::shared_ptr<QVTSCPlayerView>& tile) {
    auto playing = playingVM();
    if (!playing) return;
    // A fresh start forgets earlier mute wishes of the view model: ask again.
    videoMuteSent_.erase(stream->user.uid());
    playing->startPlaying(stream, tile->videoView(), kFill, kVideoCamera);
}

void QVTSCVideoViewController::setVideoMute(const User& stream, const std::string& uid, bool mute) {
    // Page turns and reloads ask for every seat: only a change reaches the engine.
    auto it = videoMuteSent_.find(uid);
    if (it != videoMuteSent_.end() && it->second == mute) return;
    // Kept whatever the view model answers: a stream that starts again is asked anew.
    videoMuteSent_[uid] = mute;
    // Counts the requests that pass the check above, also when there is no playing view model to
    // take them.
    ++videoMuteCalls_;
    if (auto playing = playingVM()) playing->setPlayingUserVideoMute(stream, mute);
}

// MARK: - Streams

void QVTSCVideoViewController::onAddPlayingUser(const User& user, std::uint64_t streamType) {
    QVTVideoViewController::onAddPlayingUser(user, streamType);
    if (!user) return;
    const std::string uid = user->user.uid();
    if (uid.empty()) return;
    auto model = statusModel(uid);
    // Someone who is not in the class info gets a seat from the stream itself, so that the later
    // lookups find one.
    if (!model) {
        model = makeSeat(std::make_shared<QVTUserInfo>(QVTUserInfo::initWithUser(user->user)));
        (*statusModels_)[uid] = model;
    }
    if (auto info = model->userInfo.get()) info->name = user->user.name();
    model->setStreamUser(user);
    // A new stream knows nothing of earlier mutes, so the next request must not be held back as a
    // repeat.
    videoMuteSent_.erase(uid);
    // The order matters: the user joins the other-user list first, which gives them a pool tile,
    // and the reload then reports the page, which starts the stream in that tile. In gather mode
    // the strip stays as it is and the delegate gets the user instead.
    if (!isUserPlaying(uid) && !isTeacher(uid)) {
        layoutModel_->addOtherUserWithUserInfo(model->userInfo.get());
        if (!gather_) {
            reloadVideoView();  // the page report starts the video
        } else if (auto d = delegate().lock()) {
            d->onAddPlayingUserDelegate(user, model);
        }
    }
    // Someone whose stream arrives already in full-screen mode goes to the stage at once. A type
    // of 5 carries the camera and the screen bit and is left out by the test for the latter.
    if (user->playMode == kVideoFullScreenMode && !(streamType & kVideoScreen) && !isOwn(uid))
        fullScreenActionWithUser(user->user, kVideoFullScreenMode);
}

void QVTSCVideoViewController::onRemovePlayingUser(const User& user, std::uint64_t streamType) {
    QVTVideoViewController::onRemovePlayingUser(user, streamType);
    // Only the end of a camera stream frees a tile; a type of 4 has no camera bit and ends here.
    if (!user || !(streamType & kVideoCamera)) return;
    const std::string uid = user->user.uid();
    videoMuteSent_.erase(uid);
    // Brought back while the user is still on the lists, because the tile is found through them.
    if (std::find(floatOutUids_.begin(), floatOutUids_.end(), uid) != floatOutUids_.end()) onPlatformVideoBackWithUid(uid);
    // The teacher's and own tiles are fixed and stay. In gather mode the lists are not touched
    // either, since the tiles are held elsewhere.
    if (isOwn(uid) || isTeacher(uid) || gather_) return;
    auto model = statusModel(uid);
    // The tile goes to the end of the pool first, so tile k keeps showing other user k.
    videoView()->otherUsersVideoArrayBringUserToLast(uid);
    // Must follow the reordering above: once the user is off the list the pool lookup finds
    // nothing, and the tiles behind would no longer match their users.
    if (model) layoutModel_->removeOtherUserWithUserInfo(model->userInfo.get());
    reloadVideoView();
}

void QVTSCVideoViewController::onUpdatePlayMode(std::uint64_t playMode) {
    QVT_LOG_INFO(logger(), "自己全屏上讲台 onUpdatePlayMode playMode={} ", playMode);
    if (auto room = liveRoom()) fullScreenActionWithUser(room->user(), playMode);
}

void QVTSCVideoViewController::onUpdatePlayingUserPlayMode(const User& user, std::uint64_t playMode) {
    if (!user) return;
    QVT_LOG_INFO(logger(), "他人全屏上讲台 onUpdatePlayingUser playMode={} user={}", playMode, user->user.uid());
    fullScreenActionWithUser(user->user, playMode);
}

void QVTSCVideoViewController::fullScreenActionWithUser(const QVTUser& user, std::uint64_t playMode) {
    // Any mode other than full screen brings the user back, also one who was never out. A stage
    // line goes out only if a tile was really placed.
    if (playMode == kVideoFullScreenMode) {
        if (onVideoFloatOutWithUid(user.uid(), stage(), true)) stageLine("full " + user.uid());
    } else {
        onPlatformVideoBackWithUid(user.uid());
    }
    // Runs after both branches, when the full-screen uid has its final value.
    onExistFullScreenChanged();
}

void QVTSCVideoViewController::onExistFullScreenChanged() {
    // Each seat learns whether anyone is full screen, not only the one concerned. Seats that
    // already hold the value are not written again.
    const bool exists = currentFullScreenUid_.has_value();
    for (const auto& [uid, model] : *statusModels_)
        if (model && model->existFullScreen.get() != exists) model->existFullScreen = exists;
}

// MARK: - The stage

std::shared_ptr<QVTSCPlayerView> QVTSCVideoViewController::onVideoFloatOutWithUid(const std::string& uid,
                                                                                  const std::shared_ptr<UIView>& target,
                                                                                  bool isFullScreen) {
    // In adaptive mode handleAdaptiveModelLayoutMessage places the stage videos, so a single float
    // is refused; full screen is still allowed.
    if (layoutModel_->isAdaptiveMode && !isFullScreen) return nullptr;
    auto tile = playerView(uid);
    // Checked before any state changes, so a failed float leaves seats and lists as they were.
    if (!tile || !target) return nullptr;
    auto model = tile->playerStatusModel();
    if (model) {
        // Set before the reload below: the strip passes over a left tile whose seat is on the
        // stage and would otherwise take it back.
        model->isOnPlatform = true;
        // The teacher and the own user have had their avatars since setup. A classmate gets one
        // now and joins the stage list, which takes a slot from the strip's row.
        if (!isOwn(uid) && !isTeacher(uid)) {
            layoutModel_->addAvatarUserWithUserInfo(model->userInfo.get());
            layoutModel_->addUserToPlatformListWithUserInfo(model->userInfo.get());
        }
    }
    if (isFullScreen) {
        tile->removeFromSuperview();
        // Only one user is full screen at a time. The earlier one goes back before the new uid is
        // stored, and that call clears the stored uid because it still matches.
        if (currentFullScreenUid_ && *currentFullScreenUid_ != uid) onPlatformVideoBackWithUid(*currentFullScreenUid_);
        currentFullScreenUid_ = uid;
        target->insertSubview(tile, 0);  // under every other video there
    } else {
        tile->videoView()->layer()->setBorderWidth(2);
        tile->videoView()->layer()->setBorderColor(UIColor::colorWithHex(kStageBorder));
        tile->removeFromSuperview();
        target->addSubview(tile);
    }
    floatOutUids_.push_back(uid);
    // Has to follow the move into the target, since the constraints tie the tile to its new
    // parent.
    tile->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(target); });
    reloadVideoView();
    return tile;
}

std::shared_ptr<QVTSCPlayerView> QVTSCVideoViewController::onPlatformVideoBackWithUid(const std::string& uid) {
    auto tile = playerView(uid);
    // Even without a tile the seat and the lists are put right, so a user who has lost their tile
    // does not stay marked as on the stage.
    auto model = tile ? tile->playerStatusModel() : statusModel(uid);
    if (model) {
        model->isOnPlatform = false;
        if (!isOwn(uid) && !isTeacher(uid)) {
            layoutModel_->removeAvatarUserWithUserInfo(model->userInfo.get());
            layoutModel_->removeUserFromPlatformListWithUserInfo(model->userInfo.get());
        }
    }
    if (tile) {
        // The empty block drops the stage constraints. Together with the two settings below it
        // lets the strip place the tile by frame again.
        tile->mas_remakeConstraints([](MASConstraintMaker&) {});
        tile->removeFromSuperview();
        tile->setTranslatesAutoresizingMaskIntoConstraints(true);
        tile->setAutoresizingMask(UIViewAutoresizingNone);  // the strip places it by frame
    }
    // Read before the uid is erased. The method also runs for users who were not out, and those
    // give no stage line.
    const bool wasAway = std::find(floatOutUids_.begin(), floatOutUids_.end(), uid) != floatOutUids_.end();
    // Removes every copy, because a uid is added on each float and a user who floats and then goes
    // full screen is in the list twice.
    floatOutUids_.erase(std::remove(floatOutUids_.begin(), floatOutUids_.end(), uid), floatOutUids_.end());
    if (currentFullScreenUid_ == uid) currentFullScreenUid_.reset();
    auto& adaptive = layoutModel_->adaptiveOnPlatformUids;
    // The remaining adaptive videos are laid out again without this one. The uid is erased first,
    // otherwise the handler would put it straight back; the list gets shorter each time, so the
    // nested calls come to an end.
    if (layoutModel_->isAdaptiveMode && std::find(adaptive.begin(), adaptive.end(), uid) != adaptive.end()) {
        adaptive.erase(std::remove(adaptive.begin(), adaptive.end(), uid), adaptive.end());
        handleAdaptiveModelLayoutMessage();
    }
    if (tile) clearStageBorder(*tile);
    // With the seat no longer on the stage and the tile without a parent, the reload can take the
    // tile into the strip again.
    reloadVideoView();
    if (wasAway) stageLine("back " + uid);
    return tile;
}

void QVTSCVideoViewController::resetFloatViewsToPreview() {
    // A copy, because each call erases its uid from floatOutUids_.
    const auto uids = floatOutUids_;
    for (const auto& uid : uids) onPlatformVideoBackWithUid(uid);
}

void QVTSCVideoViewController::onPreviewStyleChanged(std::uint64_t style, const QVTUser& user) {
    QVT_LOG_INFO(logger(), "onPreviewStyleChanged previewStyle={} user={}", style, user.uid());
    // With the list empty, the way back below does not find the uid in it and so does not run the
    // adaptive layout again.
    layoutModel_->adaptiveOnPlatformUids.clear();
    if (style == kPreviewFloat) {
        if (onVideoFloatOutWithUid(user.uid(), stage(), false)) stageLine("float " + user.uid());
    } else if (style == kPreviewBack) {
        onPlatformVideoBackWithUid(user.uid());
    }
}

std::optional<CGRect> QVTSCVideoViewController::caculateFloatVideoRect(const QVTLocationModel& location, CGSize stage) {
    const double cw = location.size.width, ch = location.size.height;
    // Rules out a division by zero and sizes that are not finite. For a canvas of 800 x 600 and a
    // stage of 400 x 300, a frame at (400, 300) of 200 x 150 becomes (200, 150) of 100 x 75.
    if (!std::isfinite(cw) || !std::isfinite(ch) || cw <= 0 || ch <= 0) return std::nullopt;
    const CGRect f = location.frame;
    const CGRect r = CGRectMake(f.origin.x * stage.width / cw, f.origin.y * stage.height / ch,
                                f.size.width * stage.width / cw, f.size.height * stage.height / ch);
    // The canvas can be fine while the frame is not: a NaN or an overflow shows only in the
    // products.
    for (double v : {r.origin.x, r.origin.y, r.size.width, r.size.height})
        if (!std::isfinite(v)) return std::nullopt;
    return r;
}

void QVTSCVideoViewController::onPreviewFloatLocationChanged(const QVTUser& user, const QVTLocationModel& location) {
    if (layoutModel_->isAdaptiveMode) return;
    auto target = stage();
    if (!target) return;
    // A canvas without a real size gives no place: the message is ignored.
    const auto rect = caculateFloatVideoRect(location, target->frame().size);
    if (!rect) return;
    auto tile = playerView(user.uid());
    if (!tile) return;
    // The first location of a user who is not on the stage also floats them there; later ones only
    // move the tile.
    if (tile->superview() != target) {
        if (!onVideoFloatOutWithUid(user.uid(), target, false)) return;
        stageLine("float " + user.uid());
    }
    // Floating pins the tile to all edges of the stage. Those constraints must go, or the next
    // layout would undo the frame set below.
    tile->mas_remakeConstraints([](MASConstraintMaker&) {});
    tile->setTranslatesAutoresizingMaskIntoConstraints(true);
    tile->setFrame(*rect);
    stageLine("move " + user.uid());
}

void QVTSCVideoViewController::onAdaptivePlatformWithUsers(const std::vector<QVTUser>& users, bool isAdaptiveMode) {
    std::string ids;
    for (const auto& u : users) ids += (ids.empty() ? "" : ",") + u.uid();
    QVT_LOG_INFO(logger(), "onPlatformPreviewLayoutModeWithUsers users={}", ids);
    // Adaptive mode without users counts as off, so single floats work again.
    layoutModel_->isAdaptiveMode = isAdaptiveMode && !users.empty();
    layoutModel_->adaptiveOnPlatformUids.clear();
    for (const auto& u : users)
        if (!u.uid().empty()) layoutModel_->adaptiveOnPlatformUids.push_back(u.uid());
    // Turning the mode off moves nothing by itself; tiles on the stage stay there until they are
    // sent back.
    if (layoutModel_->isAdaptiveMode) handleAdaptiveModelLayoutMessage();
}

void QVTSCVideoViewController::handleAdaptiveModelLayoutMessage() {
    auto target = stage();
    if (!target) return;
    auto& adaptive = layoutModel_->adaptiveOnPlatformUids;
    std::vector<std::string> valid;
    std::vector<std::string> beyond;
    for (const auto& uid : std::vector<std::string>(adaptive)) {
        auto model = statusModel(uid);
        if (!model) continue;
        // Comes before the tile lookup, which goes through the other-user list: a classmate
        // without a stream may not be on it yet and would be taken for someone without a tile.
        if (!isOwn(uid)) layoutModel_->addOtherUserWithUserInfo(model->userInfo.get());
        if (!playerView(uid)) continue;
        // The table places 16 videos at most; the others go back to their seats.
        if (valid.size() < QVTSCVideoViewLayoutModel::kMaxStageVideos)
            valid.push_back(uid);
        else
            beyond.push_back(uid);
    }
    if (!beyond.empty()) {
        // Erased before they are sent back, because onPlatformVideoBackWithUid runs this handler
        // again for a uid it still finds in the list. Of 18 users with tiles, the first 16 stay
        // and the last 2 go back.
        for (const auto& uid : beyond) adaptive.erase(std::remove(adaptive.begin(), adaptive.end(), uid), adaptive.end());
        for (const auto& uid : beyond)
            if (auto model = statusModel(uid); model && model->isOnPlatform.get()) onPlatformVideoBackWithUid(uid);
    }
    bool listsChanged = false;
    std::vector<std::shared_ptr<QVTSCPlayerView>> placed;
    for (const auto& uid : valid) {
        auto tile = playerView(uid);
        auto model = tile->playerStatusModel();
        // New to the stage: seat, lists and view all change. Someone already marked as on the
        // stage only has the view moved, if it sits elsewhere.
        if (model && !model->isOnPlatform.get()) {
            model->isOnPlatform = true;
            if (!isOwn(uid) && !isTeacher(uid)) {
                layoutModel_->addAvatarUserWithUserInfo(model->userInfo.get());
                layoutModel_->addUserToPlatformListWithUserInfo(model->userInfo.get());
                // Left false for the teacher and the own user, whose place on the lists does not
                // change when they go up.
                listsChanged = true;
            }
            tile->removeFromSuperview();
            // Starts from an empty frame, so the animation below opens the tile from the stage's
            // top left corner.
            tile->setFrame(CGRectZero);
            target->addSubview(tile);
            floatOutUids_.push_back(uid);
        } else if (tile->superview() != target) {
            tile->removeFromSuperview();
            target->addSubview(tile);
        }
        placed.push_back(tile);
    }
    // One reload for the whole message (the strip only needs the final lists).
    if (listsChanged) reloadVideoView();
    // Frames straight from the table, scaled with the stage afterwards: sixteen videos need no
    // constraints of their own.
    const auto frames = layoutModel_->stageFrames(placed.size(), target->bounds().size);
    // With every margin and both sizes flexible, a tile keeps its share of the stage when the
    // stage changes size.
    const auto mask = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleWidth |
                      UIViewAutoresizingFlexibleHeight | UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleBottomMargin;
    for (const auto& tile : placed) {
        // A tile that was floated on its own before still has edge constraints, and those would
        // win over the frame.
        if (!tile->mas_installedConstraints().empty()) tile->mas_remakeConstraints([](MASConstraintMaker&) {});
        tile->setTranslatesAutoresizingMaskIntoConstraints(true);
        tile->setAutoresizingMask(mask);
    }
    UIView::animateWithDuration(kAdaptiveSlide, [&] {
        for (std::size_t i = 0; i < placed.size(); ++i) {
            // A tile for which the table has no frame gets an empty one and is not seen.
            placed[i]->setFrame(i < frames.size() ? frames[i] : CGRectZero);
            placed[i]->layer()->setBorderWidth(2);
            placed[i]->layer()->setBorderColor(UIColor::colorWithHex(kStageBorder));
        }
    });
    // Sends back whoever is on the stage but not in this message, except the full-screen user.
    // With A, B, C up and a message naming B and D, A and C go back. These uids are not in the
    // adaptive list, so the calls do not come back into this handler. The list is copied because
    // each call shortens it.
    for (const auto& user : std::vector<std::shared_ptr<QVTUserInfo>>(layoutModel_->onPlatformUserList())) {
        const std::string uid = user && user->uid ? *user->uid : std::string();
        if (std::find(adaptive.begin(), adaptive.end(), uid) == adaptive.end() && currentFullScreenUid_ != uid)
            onPlatformVideoBackWithUid(uid);
    }
    std::string stageIds;
    for (const auto& user : layoutModel_->onPlatformUserList())
        stageIds += (stageIds.empty() ? "" : ",") + (user && user->uid ? *user->uid : std::string());
    std::string adaptiveIds;
    for (const auto& uid : adaptive) adaptiveIds += (adaptiveIds.empty() ? "" : ",") + uid;
    QVT_LOG_INFO(logger(),
                 "QVTBaseVideoViewController handleAdaptiveModelLayoutMessage,adaptiveOnPlatformUids={},onPlatformUserList={}",
                 adaptiveIds, stageIds);
    stageLine("adaptive " + std::to_string(valid.size()));
}

// MARK: - People

void QVTSCVideoViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTVideoViewController::onUserJoined(user, isACK);
    if (!user) return;
    const std::string uid = user->user.uid();
    auto model = statusModel(uid);
    if (model) {
        // The seat takes the name the user joined with, which may differ from the one in the class
        // info.
        if (auto info = model->userInfo.get()) info->name = user->user.name();
        model->left = false;
    }
    // When the teacher joins, every floated tile goes back to the strip, so the stage starts
    // empty.
    if (isTeacher(uid)) {
        resetFloatViewsToPreview();
        if (auto tile = videoView()->getTeacherPlayerView()) tile->setPlayerStatusModel(model);
    } else if (auto tile = videoView()->getRightPlayerViewWithUid(uid)) {
        tile->setPlayerStatusModel(model);
    }
}

void QVTSCVideoViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    if (!user) return;
    const std::string uid = user->user.uid();
    // Only users recorded as out are sent back, and this happens before the seat is marked as
    // left.
    if (std::find(floatOutUids_.begin(), floatOutUids_.end(), uid) != floatOutUids_.end()) onPlatformVideoBackWithUid(uid);
    auto model = statusModel(uid);
    // The seat stays in the map, so a user who returns gets the same one back and onUserJoined
    // only has to clear the mark.
    if (model) model->left = true;
    if (isTeacher(uid)) {
        resetFloatViewsToPreview();
        // With the mode off, single floats are accepted again.
        layoutModel_->isAdaptiveMode = false;
        // Whoever was full screen is back: every seat hears it.
        onExistFullScreenChanged();
        if (auto tile = videoView()->getTeacherPlayerView()) tile->setPlayerStatusModel(model);
    } else if (auto tile = videoView()->getRightPlayerViewWithUid(uid)) {
        tile->setPlayerStatusModel(model);
    }
}

void QVTSCVideoViewController::onGroupUpdated(const std::vector<QVTSmallClassGroupInfo>& groups) {
    for (const auto& group : groups) {
        // One number for the whole group; users without a seat are passed over.
        const std::uint64_t number = leadingNumber(group.groupId);
        for (const auto& user : group.users)
            if (auto model = statusModel(user.uid())) model->gourpIndex = number;
    }
}

// MARK: - The teacher's second camera

void QVTSCVideoViewController::onSubCameraAddStream(const User& user, std::uint64_t) {
    if (!user) return;
    auto view = subCameraView();
    // The cast holds because subCameraView() gives the window a seat of this type when it makes
    // it.
    auto model = std::static_pointer_cast<QVTSCPlayerStatusModel>(view->playerStatusModel());
    model->userInfo = std::make_shared<QVTUserInfo>(QVTUserInfo::initWithUser(user->user));
    model->setStreamUser(user);
    // A starting frame at the stage's top left corner, used until a geometry message moves the
    // window.
    view->setFrame(CGRectMake(0, 0, 124, 76));
    if (!view->superview())
        if (auto target = stage()) target->addSubview(view);
    if (auto playing = playingVM()) {
        // Stopped first, so that a repeated add event starts afresh instead of playing on top of a
        // running stream.
        playing->stopSubCameraPlaying(user);
        playing->startSubCameraPlaying(user, view->videoView(), user->streamfillmode ? 0 : 1, kVideoCamera);
    }
}

void QVTSCVideoViewController::onSubCameraChangeMode(bool fill) {
    auto view = subCameraView();
    auto model = std::static_pointer_cast<QVTSCPlayerStatusModel>(view->playerStatusModel());
    auto user = model ? model->streamUser() : nullptr;
    // Without a stream from onSubCameraAddStream there is nothing to switch.
    if (!user) return;
    auto playing = playingVM();
    if (!playing) return;
    // The fill mode is handed over when playing starts, so a change takes a stop and a new start.
    // It is also stored on the stream user, where the add event reads it.
    playing->stopSubCameraPlaying(user);
    user->streamfillmode = fill;
    playing->startSubCameraPlaying(user, view->videoView(), fill ? 0 : 1, kVideoCamera);
}

std::optional<CGRect> QVTSCVideoViewController::subCameraFrame(CGRect rect, CGSize pcSize, CGSize stage) {
    const double cw = pcSize.width, ch = pcSize.height;
    if (!std::isfinite(cw) || !std::isfinite(ch) || cw <= 0 || ch <= 0) return std::nullopt;
    const double sx = stage.width / cw, sy = stage.height / ch;
    double x = rect.origin.x * sx, y = rect.origin.y * sy, w = rect.size.width * sx, h = rect.size.height * sy;
    // Tested before the clamps, because std::clamp lets a NaN through.
    for (double v : {x, y, w, h})
        if (!std::isfinite(v)) return std::nullopt;
    // Signalling may name any numbers: the window stays on the stage, no larger than it.
    w = std::clamp(w, 0.0, std::max(0.0, stage.width));
    h = std::clamp(h, 0.0, std::max(0.0, stage.height));
    // The size is limited before the position, since the space left depends on it. On a stage of
    // 500 x 250 with a canvas of 1000 x 500, a window at x = 900 and 300 wide scales to 450 and
    // 150, and x is then limited to 350. The inner max keeps the upper limit from falling below 0,
    // for which std::clamp is undefined.
    x = std::clamp(x, 0.0, std::max(0.0, stage.width - w));
    y = std::clamp(y, 0.0, std::max(0.0, stage.height - h));
    return CGRectMake(x, y, w, h);
}

void QVTSCVideoViewController::onSubCameraGeoMetry(CGRect rect, CGSize pcSize) {
    auto view = subCameraView();
    auto parent = view->superview();
    // Without a parent, or with one that has no frame yet, there is nothing to scale to and the
    // message is dropped.
    if (!parent || parent->frame() == CGRectZero) return;
    const auto target = subCameraFrame(rect, pcSize, parent->bounds().size);
    if (!target) return;
    UIView::animateWithDuration(kSubCameraMove, [&] { view->setFrame(*target); });
}

void QVTSCVideoViewController::onSubCameraRemoveStream(const User& user) {
    subCameraView()->removeFromSuperview();
    // The window goes away in either case; the stream is stopped only when the event names a user.
    if (auto playing = playingVM(); playing && user) playing->stopSubCameraPlaying(user);
}

void QVTSCVideoViewController::removeTeacherSubCameraView() {
    // Takes only the window off and leaves the stream alone. It reads the member, so it does not
    // create a window just to remove it.
    if (subCameraView_) subCameraView_->removeFromSuperview();
}

}  // namespace qvt
