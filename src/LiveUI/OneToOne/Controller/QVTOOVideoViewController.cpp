/*
 * Seats the teacher and the student in a one-to-one class and moves each seat's video view between
 * its tile and the room's platform container. Loading builds the status models, then the tiles
 * that show them, then the constraints; later calls find a seat by user id. Play modes, new
 * streams and departures lead to onPreviewStyleChanged, which is the only place that changes
 * floatOutUids_, the record of who is out. The container is asked of the delegate at each move and
 * isn't held here.
 */
#include "LiveUI/OneToOne/Controller/QVTOOVideoViewController.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIImageView.h"

#include <algorithm>

namespace qvt {

namespace {

constexpr std::uint64_t kPlayModeFull = 1, kPlayModeVoice = 3;
// kKindScreen is tested as a bit, so a stream type of 5 counts as a screen (5 & 4 = 4), while play
// modes are compared whole.
constexpr std::uint64_t kKindCamera = 1, kKindScreen = 4;

}  // namespace

QVTOOVideoViewController::QVTOOVideoViewController(QVTClassRoomContextPtr context)
    : QVTVideoViewController(std::move(context)) {}

void QVTOOVideoViewController::viewDidLoad() {
    QVTVideoViewController::viewDidLoad();
    // The models come first because setUpUI looks each one up once and hands it to its views;
    // layoutUI then needs both tiles to exist.
    setupPlayerStatusModel();
    setUpUI();
    layoutUI();
}

void QVTOOVideoViewController::setupPlayerStatusModel() {
    const auto& ctx = *context();
    if (ctx.currentUserInfo && ctx.currentUserInfo->uid) {
        auto own = std::make_shared<QVTOOPlayerStatusModel>();
        // The model gets its own copy of the user info, so a name changed when someone joins
        // doesn't reach the context.
        own->userInfo = std::make_shared<QVTUserInfo>(*ctx.currentUserInfo);
        own->docPermissionEnable = true;
        uidToStatusModelDict[*ctx.currentUserInfo->uid] = own;
    }
    if (ctx.classInfo && ctx.classInfo->teacher && ctx.classInfo->teacher->uid) {
        auto teacher = std::make_shared<QVTOOPlayerStatusModel>();
        teacher->userInfo = std::make_shared<QVTUserInfo>(*ctx.classInfo->teacher);
        teacher->left = true;  // until the teacher joins
        uidToStatusModelDict[*ctx.classInfo->teacher->uid] = teacher;
    }
}

// Null for an unknown id and also for an entry of another model type, so callers need a single
// check.
std::shared_ptr<QVTOOPlayerStatusModel> QVTOOVideoViewController::model(const std::string& uid) const {
    auto it = uidToStatusModelDict.find(uid);
    return it == uidToStatusModelDict.end() ? nullptr : std::dynamic_pointer_cast<QVTOOPlayerStatusModel>(it->second);
}

void QVTOOVideoViewController::setUpUI() {
    const auto& s = context()->services;
    auto root = view();
    // The avatar view is added before the player view and has the same frame, so the player view
    // covers it. Both share one teacher model.
    teacherAvatarInfoView_ = std::make_shared<QVTOOAvatarInfoView>(s);
    teacherAvatarInfoView_->setPlayerStatusModel(model(teacherUid()));
    root->addSubview(teacherAvatarInfoView_);
    teacherPlayerView_ = std::make_shared<QVTOOPlayerView>(s);
    root->addSubview(teacherPlayerView_);
    teacherPlayerView_->setPlayerStatusModel(model(teacherUid()));
    teacherPlayerView_->index = 0;
    studentPlayerView_ = std::make_shared<QVTOOPlayerView>(s);
    root->addSubview(studentPlayerView_);
    studentPlayerView_->setPlayerStatusModel(model(ownUid()));
    studentPlayerView_->index = 1;
}

// On the pad the teacher's seat is a square: a pane 300 wide makes it 300 high. On the phone each
// seat takes half the height. Remaking replaces the earlier constraints, so this can run again
// after a video comes home.
void QVTOOVideoViewController::layoutUI() {
    auto root = view();
    const bool pad = context()->services.isPad();
    for (const auto& v : {std::static_pointer_cast<UIView>(teacherAvatarInfoView_), std::static_pointer_cast<UIView>(teacherPlayerView_)})
        v->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.left().top().right().equalTo(root);
            if (pad) make.height().equalTo(v->mas_width());
            else make.height().equalTo(root).multipliedBy(0.5);
        });
    studentPlayerView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().bottom().right().equalTo(root);
        make.height().equalTo(teacherPlayerView_);
    });
}

void QVTOOVideoViewController::setLiveRoomAndPublish(std::shared_ptr<QVTLiveRoom> room) {
    if (!context()->classInfo || context()->classInfo->classStatus == QVTHostClassStatusEnded || !room) return;
    if (auto recording = room->recordingVM()) {
        recording->setRecordAudio(true);
        // The preview goes into the seat's video view, the same view that moves to the platform,
        // so the view must be loaded before this call.
        recording->startPreview(studentPlayerView_->videoView(), 1);
        recording->startPublish();
    }
    if (auto d = delegate().lock()) d->videoViewControllerTeacherSetRecordAudio(*this, true);
}

std::shared_ptr<QVTOOPlayerView> QVTOOVideoViewController::getOOPlayerViewWithUid(const std::string& uid) const {
    // An empty id is turned away before the comparisons, so it can't match a seat whose own id is
    // empty.
    if (uid.empty()) return nullptr;
    if (uid == ownUid()) return studentPlayerView_;
    if (uid == teacherUid()) return teacherPlayerView_;
    return nullptr;
}

std::shared_ptr<UIView> QVTOOVideoViewController::getPlayerContainerViewWithUid(const std::string& uid) {
    auto tile = getOOPlayerViewWithUid(uid);
    return tile ? tile->videoView() : nullptr;
}

std::shared_ptr<QVTPlayerStatusModel> QVTOOVideoViewController::getPlayerStatusModelWithUid(const std::string& uid) {
    return model(uid);
}

void QVTOOVideoViewController::onAddPlayingUser(const User& user, std::uint64_t streamType) {
    QVTVideoViewController::onAddPlayingUser(user, streamType);
    if (!user) return;
    const std::string uid = user->user.uid();
    if (QVTLiveUIUtil::isBlankString(uid)) return;
    // Someone who is neither teacher nor student has no seat here. In voice mode they are played
    // without a view, and a toast tells the student.
    if (uid != teacherUid() && uid != ownUid() && user->playMode == kPlayModeVoice) {
        if (auto playing = playingVM()) playing->startPlaying(user, nullptr, 0, kKindCamera);
        if (auto d = delegate().lock())
            if (const auto& util = context()->services.util) util->showToastWithText(text("监课老师进入语音"), d->roomTopLevelView());
        return;
    }
    if (uid != teacherUid()) return;
    if (streamType & kKindScreen) {
        // A teacher's screen stream brings home the videos that are out. The loop runs over a copy
        // because each return erases an entry from floatOutUids_.
        for (const auto& u : std::vector<std::string>(floatOutUids_)) onPreviewStyleChanged(1, u);
    } else if (user->playMode == kPlayModeFull) {
        onPreviewStyleChanged(2, uid);
    }
}

void QVTOOVideoViewController::onUpdatePlayMode(std::uint64_t playMode) {
    // This play mode belongs to the room's own user; onUpdatePlayingUser does the same for someone
    // being played.
    if (const auto& room = liveRoom()) fullScreenActionWithUser(room->user(), playMode);
}

void QVTOOVideoViewController::onUpdatePlayingUser(const User& user, std::uint64_t playMode) {
    if (user) fullScreenActionWithUser(user->user, playMode);
}

void QVTOOVideoViewController::fullScreenActionWithUser(const QVTUser& user, std::uint64_t playMode) {
    // Each mode other than full means back to the seat: mode 3 gives style 1, mode 1 gives style
    // 2.
    onPreviewStyleChanged(playMode == kPlayModeFull ? 2 : 1, user.uid());
}

void QVTOOVideoViewController::onPreviewStyleChanged(std::uint64_t style, const std::string& uid) {
    if (style != 1 && style != 2) return;
    std::shared_ptr<QVTOOPlayerView> tile;
    // The tile is chosen by the id in its model, so a tile without a model is passed over. An id
    // that matches neither tile changes nothing.
    if (!uid.empty() && teacherPlayerView_->playerStatusModel() && teacherPlayerView_->playerStatusModel()->uid() == uid)
        tile = teacherPlayerView_;
    else if (!uid.empty() && studentPlayerView_->playerStatusModel() && studentPlayerView_->playerStatusModel()->uid() == uid)
        tile = studentPlayerView_;
    if (!tile) return;
    auto video = tile->videoView();
    if (style == 1) {
        // By user id: one return brings the seat back whatever object the teacher's messages carried.
        floatOutUids_.erase(std::remove(floatOutUids_.begin(), floatOutUids_.end(), uid), floatOutUids_.end());
        video->removeFromSuperview();
        // Inserting just above the background image keeps the tile's other subviews in front of
        // the video. Its constraints are remade because the old ones tied it to the platform.
        tile->insertSubviewAbove(video, tile->backgroundImgView().get());
        video->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(tile); });
        layoutUI();
        return;
    }
    // Asking twice for the same user leaves one entry, which keeps the order in which users first
    // went out.
    if (std::find(floatOutUids_.begin(), floatOutUids_.end(), uid) == floatOutUids_.end()) floatOutUids_.push_back(uid);
    onPreviewFloatLocationChanged(uid);
}

void QVTOOVideoViewController::onPreviewFloatLocationChanged(const std::string& uid) {
    auto tile = getOOPlayerViewWithUid(uid);
    auto d = delegate().lock();
    auto platform = d ? d->onPlatformContainerView() : nullptr;
    // These checks come before the video is detached, so without a tile or a container it stays
    // where it is.
    if (!tile || !platform) return;
    auto video = tile->videoView();
    video->removeFromSuperview();
    platform->addSubview(video);
    video->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(platform); });
}

void QVTOOVideoViewController::resetFloatViewsToPreview() {
    for (const auto& u : std::vector<std::string>(floatOutUids_)) onPreviewStyleChanged(1, u);
}

void QVTOOVideoViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTVideoViewController::onUserJoined(user, isACK);
    if (!user) return;
    // The teacher's seat takes the teacher in only while the class is in progress.
    const auto status = context()->classInfo ? context()->classInfo->classStatus : 0;
    if (user->user.uid() == teacherUid() && status != QVTHostClassStatusInClass) return;
    if (auto m = model(user->user.uid())) {
        // The stored name follows the joining user even when it is empty, but a tile keeps the
        // name it shows unless the new one has text.
        if (auto info = m->userInfo.get()) info->name = user->user.name();
        m->left = false;
        // The tiles show the name the participant joined with.
        for (const auto& tile : {teacherPlayerView_, studentPlayerView_})
            if (tile && tile->playerStatusModel() == m && !user->user.name().empty()) tile->showName(user->user.name());
    }
}

void QVTOOVideoViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVTVideoViewController::onUserLeft(user);
    if (!user) return;
    // The video comes home before the seat is marked as left, so a departed user's picture doesn't
    // stay over the courseware. The model stays in the dictionary for a later return.
    onPreviewStyleChanged(1, user->user.uid());
    if (auto m = model(user->user.uid())) {
        if (auto info = m->userInfo.get()) info->name = user->user.name();
        m->left = true;
    }
}

void QVTOOVideoViewController::documentFullScreen(bool fullscreen) {
    QVTVideoViewController::documentFullScreen(fullscreen);
    // A video on the platform has another parent, so hiding this pane leaves it visible.
    view()->setHidden(fullscreen);
}

}  // namespace qvt
