#include "LiveUI/Grouped/QVTGCVideoViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveUI/Grouped/QVTGCGroupViews.h"
#include "LiveUI/Grouped/QVTGCSettings.h"
#include "LiveUI/Shell/Video/QVTPlayerVideoView.h"

#include <algorithm>

namespace qvt {

namespace {

constexpr std::uint64_t kCamera = 1;
constexpr std::uint64_t kScreen = 4;
constexpr std::uint64_t kFill = 1;

}  // namespace

QVTGCVideoViewController::QVTGCVideoViewController(QVTClassRoomContextPtr context)
    : QVTVideoViewController(std::move(context)) {}

QVTGCVideoViewController::~QVTGCVideoViewController() = default;

void QVTGCVideoViewController::viewDidLoad() {
    QVTVideoViewController::viewDidLoad();
    makeSeats();
    view()->setBackgroundColor(UIColor::colorWithHex(0x2A2D3B));
    groupNameView_ = std::make_shared<QVTGCGroupNameView>();
    ownTile_ = std::make_shared<UIView>();
    ownTile_->setBackgroundColor(UIColor::colorWithHex(0x3A3E52));
    // The teacher's render target lives here but shows in the floating preview only.
    teacherTile_ = std::make_shared<UIView>();
    teacherTile_->setBackgroundColor(UIColor::blackColor());
    view()->addSubview(groupNameView_);
    view()->addSubview(ownTile_);
    std::weak_ptr<QVTGCVideoViewController> weak = std::static_pointer_cast<QVTGCVideoViewController>(shared_from_this());
    teacherPreviewHidden.values()
        .subscribeNext([weak](const bool& hidden) {
            if (auto me = weak.lock()) me->applyTeacherPreviewHidden(hidden);
        })
        .disposedBy(bag_);
    const auto& group = context()->groupInfo;
    if (group && !group->groupName.empty()) groupNameView_->setGroupName(group->groupName);
}

void QVTGCVideoViewController::makeSeats() {
    const auto& info = context()->classInfo;
    auto seatFor = [this](const QVTUserInfo& user) {
        if (!user.uid || user.uid->empty() || uidToStatusModelDict.count(*user.uid)) return;
        auto model = std::make_shared<QVTPlayerStatusModel>();
        model->userInfo.set(std::make_shared<QVTUserInfo>(user.copy()));
        uidToStatusModelDict[*user.uid] = model;
    };
    if (info) {
        for (const auto& s : info->students) seatFor(s);
        if (info->teacher) seatFor(*info->teacher);
    }
    if (const auto& me = context()->currentUserInfo) seatFor(*me);
}

void QVTGCVideoViewController::viewDidLayoutSubviews() {
    QVTVideoViewController::viewDidLayoutSubviews();
    relayout();
}

void QVTGCVideoViewController::relayout() {
    if (!groupNameView_) return;
    const CGRect b = view()->bounds();
    const CGFloat w = (b.width() - 2) / 7;
    const std::size_t shown = std::min(classmates_.size(), kVisibleClassmates);
    // The occupied slots are centred: group name, the student, then the classmates' page.
    const CGFloat total = w * static_cast<CGFloat>(2 + shown);
    CGFloat x = std::max<CGFloat>(1, (b.width() - total) / 2);
    groupNameView_->setFrame(CGRectMake(x, 0, w, b.height()));
    x += w;
    ownTile_->setFrame(CGRectMake(x, 0, w, b.height()));
    x += w;
    for (std::size_t i = 0; i < classmates_.size(); ++i) {
        auto tile = classmateTiles_[classmates_[i]];
        if (!tile) continue;
        tile->setHidden(i >= shown);
        if (i < shown) {
            tile->setFrame(CGRectMake(x, 0, w, b.height()));
            x += w;
        }
    }
}

void QVTGCVideoViewController::startOwnStreams() {
    const auto& info = context()->classInfo;
    if (info && info->classStatus == QVTHostClassStatusEnded) return;
    auto recording = recordingVM();
    if (!recording) return;
    if (!isViewLoaded()) view();
    recording->startPreview(ownTile_, kFill);
    recording->setRecordAudio(true);
    if (auto d = delegate().lock()) d->videoViewControllerTeacherSetRecordAudio(*this, true);
    recording->startPublish();
    if (auto own = ownStatusModel()) own->audioStatus.set(QVTPlayerStatusModel::DeviceOn);
}

void QVTGCVideoViewController::setTotalAwards(std::int64_t total) {
    if (!isViewLoaded()) view();
    groupNameView_->setAwards(total);
}

std::shared_ptr<UIView> QVTGCVideoViewController::tileFor(const std::string& uid) {
    if (!isViewLoaded()) view();
    if (uid == ownUid()) return ownTile_;
    if (uid == teacherUid()) return teacherTile_;
    auto it = classmateTiles_.find(uid);
    return it == classmateTiles_.end() ? nullptr : it->second;
}

std::shared_ptr<UIView> QVTGCVideoViewController::getPlayerContainerViewWithUid(const std::string& uid) { return tileFor(uid); }

std::shared_ptr<UIView> QVTGCVideoViewController::getPlayerViewWithUid(const std::string& uid) { return tileFor(uid); }

std::shared_ptr<QVTPlayerStatusModel> QVTGCVideoViewController::getPlayerStatusModelWithUid(const std::string& uid) {
    auto it = uidToStatusModelDict.find(uid);
    return it == uidToStatusModelDict.end() ? nullptr : it->second;
}

void QVTGCVideoViewController::setPlayerStatusModel(std::shared_ptr<QVTPlayerStatusModel> model, const std::string& uid) {
    if (uid.empty()) return;
    uidToStatusModelDict[uid] = std::move(model);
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
    if (isClassmate(uid) && (streamType & kCamera) &&
        std::find(classmates_.begin(), classmates_.end(), uid) == classmates_.end()) {
        auto model = getPlayerStatusModelWithUid(uid);
        if (!model) {
            model = std::make_shared<QVTPlayerStatusModel>();
            model->userInfo.set(std::make_shared<QVTUserInfo>(QVTUserInfo::initWithUser(user->user)));
            setPlayerStatusModel(model, uid);
        }
        classmates_.push_back(uid);
        auto tile = std::make_shared<UIView>();
        tile->setBackgroundColor(UIColor::colorWithHex(0x3A3E52));
        classmateTiles_[uid] = tile;
        view()->addSubview(tile);
        relayout();
        onRightVideoViewPageChanged();
    }
    if ((streamType & kScreen) && uid == teacherUid())
        if (auto model = teacherStatusModel()) model->isScreenSharing.set(true);
    if (streamType == 5 || streamType == 6)
        if (auto d = delegate().lock()) d->onAddPlayingUserDelegate(user, nullptr);
}

void QVTGCVideoViewController::onRemovePlayingUser(const User& user, std::uint64_t streamType) {
    QVTVideoViewController::onRemovePlayingUser(user, streamType);
    if (!user) return;
    const std::string uid = user->user.uid();
    if ((streamType & kCamera) && isClassmate(uid)) {
        classmates_.erase(std::remove(classmates_.begin(), classmates_.end(), uid), classmates_.end());
        if (auto tile = classmateTiles_[uid]) tile->removeFromSuperview();
        classmateTiles_.erase(uid);
        relayout();
        onRightVideoViewPageChanged();
    }
    if (uid == teacherUid())
        if (auto d = delegate().lock()) d->onRemoveUserDelegate(user, nullptr);
}

void QVTGCVideoViewController::onRightVideoViewPageChanged() {
    auto playing = playingVM();
    if (!playing) return;
    const auto users = playing->playingUsers();
    for (std::size_t i = 0; i < classmates_.size(); ++i) {
        const std::string& uid = classmates_[i];
        auto it = std::find_if(users.begin(), users.end(), [&](const User& u) { return u && u->user.uid() == uid; });
        User user = it != users.end() ? *it : playing->userWithUid(uid);
        if (!user) continue;
        if (it == users.end()) playing->startPlaying(user, classmateTiles_[uid], kFill, kCamera);
        // Classmates off the page keep their sound and lose their picture.
        playing->setPlayingUserVideoMute(user, i >= kVisibleClassmates);
    }
}

void QVTGCVideoViewController::onUpdatePlayingUserAudioStatus(const User& user, std::uint64_t status) {
    if (!user) return;
    const std::string uid = user->user.uid();
    if (isClassmate(uid))
        if (auto playing = playingVM()) playing->setPlayingUserAudioMute(user, !hearClassmates());
    if (auto model = getPlayerStatusModelWithUid(uid)) model->audioStatus.set(status);
}

void QVTGCVideoViewController::onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) {
    QVTVideoViewController::onUpdatePlayingUserVideoStatus(user, status);
    if (auto d = delegate().lock()) d->onUpdatePlayingUserVideoStatus(user, status);
}

void QVTGCVideoViewController::onUpdateAudioStatus(std::uint64_t status, std::uint64_t reason) {
    QVTVideoViewController::onUpdateAudioStatus(status, reason);
    if (reason != QVTRecordingStatusReasonCommand || (status != 1 && status != 2)) return;
    if (auto presenter = settingsPresenter.lock()) presenter->teacherUpdateAudioSwitch(status == 1);
}

void QVTGCVideoViewController::onPlayingStop(const User& user, const std::optional<QVTError>& error) {
    XOL_LOG_INFO("grouped class: playing stopped uid = {} error = {}", user ? user->user.uid() : std::string(),
                 error ? error->code() : 0);
}

void QVTGCVideoViewController::documentFullScreen(bool fullscreen) {
    QVTVideoViewController::documentFullScreen(fullscreen);
    view()->setHidden(fullscreen);
    auto playing = playingVM();
    if (!playing) return;
    for (const auto& user : playing->playingUsers())
        if (user && isClassmate(user->user.uid())) playing->setPlayingUserVideoMute(user, fullscreen);
}

void QVTGCVideoViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTVideoViewController::onUserJoined(user, isACK);
    if (user && user->user.uid() == teacherUid())
        if (auto model = teacherStatusModel()) model->left.set(false);
}

void QVTGCVideoViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVTVideoViewController::onUserLeft(user);
    if (user && user->user.uid() == teacherUid())
        if (auto model = teacherStatusModel()) model->left.set(true);
}

}  // namespace qvt
