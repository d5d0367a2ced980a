/*
 * Drives the video pane of a large class: off stage the teacher's stream plays as one of several
 * lines through the screen sharing player, on stage (co-mic) the teacher's real-time streams play
 * through the playing view model while the student's camera is published. Stream ids arrive
 * through onAddPlayingUser and are turned into a line list, from which the current line is chosen.
 * Messages named by their "api" field drive an invitation from countdown to answer, then to
 * channel join, publishing and end. isInLianMai, isDocFullScreen and the teacher's online state
 * decide which views show and which stream the lines are built on, so code that changes one of
 * them must refresh the views and lines afterwards. Timers, observers and alert buttons hold the
 * pane weakly, and timer id 0 means no timer.
 */
#include "LiveUI/LargeClass/Controller/QVTLCVideoViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveCore/ViewModel/MessageViewModel/QVTMessageVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveUI/LargeClass/Model/QVTLCMessageModel.h"
#include "LiveUI/LargeClass/Model/QVTLCStreamLines.h"
#include "LiveUI/Shell/Controller/QVTBaseRoomViewController.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <boost/json.hpp>

#include <cmath>

namespace qvt {

namespace {

// Values for the mode argument of the playing view model's startPlayingWithUser and the recorder's
// startPreview.
constexpr std::uint64_t kFit = 0, kFill = 1;

// A missing key and a value that is not a string both read as empty, so callers need a single test
// for empty.
std::string lcString(const boost::json::object& m, std::string_view key) {
    const auto* v = m.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// A JSON number as an integer (strings do not count).
std::optional<std::int64_t> lcNumber(const boost::json::object& m, std::string_view key) {
    const auto* v = m.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(v->get_uint64());
    // A fraction is cut towards zero, so 2.9 reads as 2. No value comes back for a missing key,
    // null or text, which lets callers tell an absent field from a real 0.
    if (v->is_double()) return static_cast<std::int64_t>(v->get_double());
    if (v->is_bool()) return v->get_bool() ? 1 : 0;
    return std::nullopt;
}

bool lcEndsWith(const std::string& s, std::string_view suffix) {
    // The length test comes first because the unsigned subtraction would wrap around for a string
    // shorter than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

QVTLCVideoViewController::QVTLCVideoViewController(QVTClassRoomContextPtr context,
                                                   QVTScreenSharingPlayer::PlayerMaker playerMaker)
    : QVTVideoViewController(std::move(context)), playerMaker_(std::move(playerMaker)) {}

QVTLCVideoViewController::~QVTLCVideoViewController() {
    *alive_ = false;
    cancel(countdownTimer_);
    cancel(watchdog_);
    cancel(joinTimer_);
}

// MARK: - Helpers

std::uint64_t QVTLCVideoViewController::classStatus() const {
    // Without a context or class information the status reads 0, so callers need no null test of
    // their own.
    return context() && context()->classInfo ? context()->classInfo->classStatus : 0;
}

bool QVTLCVideoViewController::classInProgress() const { return classStatus() == QVTHostClassStatusInClass; }

// Runs the task once on the main executor after the delay. The task reaches the pane through a
// weak pointer, so a pending timer neither keeps the pane alive nor runs on a dead one. Without a
// clock or executor nothing is scheduled and the result is 0.
Clock::TimerId QVTLCVideoViewController::schedule(TimeInterval delay, std::function<void(QVTLCVideoViewController&)> task) {
    const auto& s = context()->services;
    if (!s.clock || !s.mainExecutor) return 0;
    std::weak_ptr<QVTLCVideoViewController> weak = lcSelf();
    return s.clock->schedule(s.clock->now() + delay, s.mainExecutor, [weak, task = std::move(task)] {
        if (auto me = weak.lock()) task(*me);
    });
}

// Takes the id by reference and clears it, so a second call, or a call for a timer that was never
// started, does nothing.
void QVTLCVideoViewController::cancel(Clock::TimerId& id) {
    if (id && context() && context()->services.clock) context()->services.clock->cancel(id);
    id = 0;
}

void QVTLCVideoViewController::event(const std::string& line) {
    if (auto d = lcDelegate.lock()) d->onLCScreenEvent(line);
}

void QVTLCVideoViewController::report(const QVTDataReportKeyEvent& e) {
    if (const auto& reporter = context()->services.reporter) reporter->reportKeyEvent(e);
}

// The message is dropped quietly while there is no room, no message view model or no known
// teacher. The ack flag picks the separate send for keep-alive answers.
void QVTLCVideoViewController::sendToTeacher(const std::string& text, bool ack) {
    const auto& room = liveRoom();
    const std::string teacher = teacherUid();
    if (!room || !room->messageVM() || teacher.empty()) return;
    if (ack) room->messageVM()->sendStreamTalkerAckMessage(text, {teacher});
    else room->messageVM()->sendMessage(text, {teacher});
}

// MARK: - Views

const std::shared_ptr<UIView>& QVTLCVideoViewController::livePlayerView() {
    if (!livePlayerView_) livePlayerView_ = std::make_shared<UIView>();
    return livePlayerView_;
}

const std::shared_ptr<QVTLCPlayerView>& QVTLCVideoViewController::teacherPlayerView() {
    if (!teacherPlayerView_) {
        teacherPlayerView_ = std::make_shared<QVTLCPlayerView>(context()->services);
        // The teacher's tile takes no touches and has no leave-stage control; that control belongs
        // to the student's own tile.
        teacherPlayerView_->setUserInteractionEnabled(false);
        teacherPlayerView_->needOffLianMaiView = false;
    }
    return teacherPlayerView_;
}

const std::shared_ptr<UIView>& QVTLCVideoViewController::screenPlayerView() {
    if (!screenPlayerView_) {
        screenPlayerView_ = std::make_shared<UIView>();
        screenPlayerView_->setHidden(true);
    }
    return screenPlayerView_;
}

const std::shared_ptr<QVTLCPlayerView>& QVTLCVideoViewController::previewPlayerView() {
    if (!previewPlayerView_) {
        previewPlayerView_ = std::make_shared<QVTLCPlayerView>(context()->services);
        previewPlayerView_->needOffLianMaiView = true;
        // The tile reports its leave-stage tap back here, to playerViewOffLianTapAction. The link
        // is weak because the pane owns the tile.
        previewPlayerView_->delegate = std::weak_ptr<QVTLCPlayerViewDelegate>(lcSelf());
    }
    return previewPlayerView_;
}

const std::shared_ptr<QVTLCUserNameView>& QVTLCVideoViewController::teacherNameView() {
    if (!teacherNameView_) {
        teacherNameView_ = std::make_shared<QVTLCUserNameView>(context()->services.skinManager.get());
        const auto& info = context()->classInfo;
        // The name may still be empty at this point; learnTeacherName fills it in when the teacher
        // joins. Whether the strip shows is decided in changeViewAboutLianMaiOrNot.
        teacherNameView_->label()->setText(info && info->teacher ? info->teacher->name.value_or("") : "");
        teacherNameView_->setHidden(true);
    }
    return teacherNameView_;
}

const std::shared_ptr<QVTScreenSharingPlayer>& QVTLCVideoViewController::screenSharingPlayer() {
    // The player is made on first use and takes the three co-mic stream settings as they are then;
    // later changes to those fields are not copied by this method. Code that just wants to stop
    // playback tests screenSharingPlayer_ instead, so that it does not create a player merely to
    // stop it.
    if (!screenSharingPlayer_) {
        screenSharingPlayer_ = std::make_shared<QVTScreenSharingPlayer>(playerMaker_);
        screenSharingPlayer_->delegate = std::weak_ptr<QVTScreenSharingDelegate>(lcSelf());
        screenSharingPlayer_->context = context();
        screenSharingPlayer_->lianMaiStreamSdkAppId = lianMaiStreamSdkAppId;
        screenSharingPlayer_->lianMaiStreamSdkSignKey = lianMaiStreamSdkSignKey;
        screenSharingPlayer_->lianMaiStreamService = lianMaiStreamService;
    }
    return screenSharingPlayer_;
}

// MARK: - Life

void QVTLCVideoViewController::viewDidLoad() {
    QVTVideoViewController::viewDidLoad();
    auto root = view();
    // The order of adding is the stacking order: the live view lies at the bottom and the
    // teacher's name strip on top.
    root->addSubview(livePlayerView());
    root->addSubview(teacherPlayerView());
    root->addSubview(screenPlayerView());
    root->addSubview(teacherNameView());
    liveConstraints_ = livePlayerView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
    // The stage takes the left three quarters at full height, the teacher's tile the top right
    // quarter at a third of the height. In a pane of 1200 by 675 the stage is 900 by 675 and the
    // tile 300 by 225, both 4:3.
    screenConstraints_ = screenPlayerView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().bottom().equalTo(root);
        make.width().equalTo(root).multipliedBy(0.75);
    });
    teacherPlayerView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().right().equalTo(root);
        make.width().equalTo(root).multipliedBy(0.25);
        make.height().equalTo(root).multipliedBy(1.0 / 3);
    });
    teacherNameView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(root);
        make.width().equalTo(root).multipliedBy(0.25);
        make.bottom().equalTo(teacherPlayerView_);
        make.height().equalTo(30);
    });

    previewModel_ = std::make_shared<QVTLCPlayerStatusModel>();
    previewModel_->userInfo = context()->currentUserInfo;
    teacherModel_ = std::make_shared<QVTLCPlayerStatusModel>();
    const auto& info = context()->classInfo;
    if (info && info->teacher) teacherModel_->userInfo = std::make_shared<QVTUserInfo>(*info->teacher);
    // This call also creates the student's tile, which changeViewAboutLianMaiOrNot uses without a
    // null test. The tile gets no parent here; liftPreviewTile places it when a stage starts.
    previewPlayerView()->setPlayerStatusModel(previewModel_);
    teacherPlayerView_->setPlayerStatusModel(teacherModel_);

    if (const auto& center = context()->services.notificationCenter) {
        std::weak_ptr<QVTLCVideoViewController> weak = lcSelf();
        lcBag_ += center->addObserverForName(std::string(kQVTMessageServiceNotification), nullptr,
                                             [weak](const Notification& n) {
                                                 if (auto me = weak.lock()) me->onMessage(n.userInfo);
                                             });
    }
    isInLianMai.values().subscribeNext([this](bool v) { onisInLianMai(v); }).disposedBy(lcBag_);
    changeViewAboutLianMaiOrNot();
}

void QVTLCVideoViewController::roomWillLeave() {
    QVTVideoViewController::roomWillLeave();
    // Must come before the player is stopped below, because leaving the stage starts the live line
    // again.
    endOffLianMai();
    stopAuthStreamAlertCountdownTimer();
    if (screenSharingPlayer_) screenSharingPlayer_->stop();
    cancel(watchdog_);
    cancel(joinTimer_);
    // A channel join that completes after this finds no awaited stage, so startLianmai returns
    // without publishing.
    awaitingStage_ = false;
}

// MARK: - Which views show

void QVTLCVideoViewController::changeViewAboutLianMaiOrNot() {
    // Chooses one of three arrangements. A class not started or a teacher who is not online comes
    // first and leaves just the teacher's tile, even during a stage; otherwise the stage flag
    // picks between the live view and the stage views. Full screen additionally hides the name
    // strip off stage and the teacher's tile on stage. Before the views exist there is nothing to
    // arrange.
    if (!livePlayerView_) return;
    const bool full = context()->isDocFullScreen;
    const bool teacherAway = classStatus() == QVTHostClassStatusNotStarted || !teacherModel_ || !teacherModel_->isOnline.get();
    if (teacherAway) {
        livePlayerView_->setHidden(true);
        teacherPlayerView_->setHidden(false);
        teacherNameView_->setHidden(true);
        screenPlayerView_->setHidden(true);
        previewPlayerView_->setHidden(true);
    } else if (!isInLianMai.get()) {
        livePlayerView_->setHidden(false);
        teacherPlayerView_->setHidden(true);
        teacherNameView_->setHidden(full);
        screenPlayerView_->setHidden(true);
        previewPlayerView_->setHidden(true);
    } else {
        livePlayerView_->setHidden(true);
        teacherPlayerView_->setHidden(full);
        teacherNameView_->setHidden(true);
        screenPlayerView_->setHidden(false);
        previewPlayerView_->setHidden(false);
    }
}

// MARK: - Lines and the class stream

std::vector<QVTLiveStreamInfoPtr> QVTLCVideoViewController::solveStreamLinesWithSuffix(const std::string& streamId) const {
    // An empty id is ordinary, for example before the teacher streams, so it gives an empty list
    // without a log warning.
    if (streamId.empty()) return {};
    if (!QVTLCStreamLines::isSafeStreamId(streamId)) QVT_LOG_WARN(context()->services.log(), "class stream: stream id refused (unsafe characters)");
    return QVTLCStreamLines::solveStreamLinesWithSuffix(streamLines, streamId);
}

void QVTLCVideoViewController::resetStreamLineArr() {
    // On stage or in document full screen the lines are built on the screen stream, otherwise on
    // the main stream. The flags must therefore already hold their new values when this is called.
    const std::string& sid = context()->isDocFullScreen || isInLianMai.get() ? screenStreamId_ : mainStreamId_;
    streamLineArray_ = solveStreamLinesWithSuffix(sid);
    // Falls back to the first line of the new list and so drops an earlier choice;
    // onAddPlayingUser saves the line id beforehand and puts it back.
    currentStreamInfo_ = streamLineArray_.empty() ? nullptr : streamLineArray_.front();
    currentLineId_ = currentStreamInfo_ ? currentStreamInfo_->lineId : std::string();
}

// Starts whatever suits the present state. On stage outside full screen the line argument is
// ignored and the real-time streams play; otherwise the given line plays in the live view.
void QVTLCVideoViewController::startPlayLivePlayerWithStreamInfo(const QVTLiveStreamInfoPtr& line) {
    changeViewAboutLianMaiOrNot();
    // This start does not come from the user's pick, so the manual mark left by
    // changeLineWithLineId is taken off. The call also makes sure the player exists for the direct
    // use further down.
    screenSharingPlayer()->manualChangeLine = false;
    if (isInLianMai.get() && !context()->isDocFullScreen) {
        startPlayingWithStreamId(mainStreamId_, teacherPlayerView()->videoView(), screenPlayerView());
        return;
    }
    // Without a line nothing plays (no teacher stream yet, after "removeStream", or no line list).
    if (!line) return;
    screenSharingPlayer_->startPlayWithStreamInfo(line, livePlayerView(), streamLineArray_);
    // The mode is 1 just when the teacher's screen id carried the platform suffix and the fill
    // mode is known to be 0. An unknown fill mode, a fill mode of 1 or a teacher off the platform
    // gives 0.
    const std::int64_t mode = teacherOnPlatfrom_ && teacherStreamFillMode_ && *teacherStreamFillMode_ == 0 ? 1 : 0;
    std::weak_ptr<QVTLCVideoViewController> weak = lcSelf();
    const auto& s = context()->services;
    // The content mode is applied after a delay, so the player is looked up again at that time.
    // The mode itself is the one worked out now, even if the fill mode changes in between.
    if (s.clock && s.mainExecutor)
        s.clock->schedule(s.clock->now() + kContentModeDelay, s.mainExecutor, [weak, mode] {
            if (auto me = weak.lock())
                if (me->screenSharingPlayer_) me->screenSharingPlayer_->setPlayerViewContentMode(mode);
        });
    if (currentStreamInfo_) event("line: " + currentStreamInfo_->lineId);
}

std::shared_ptr<QVTLiveStreamUser> QVTLCVideoViewController::getLiveStreamUserWithStreamId(const std::string& streamId) const {
    auto playing = playingVM();
    if (!playing) return nullptr;
    for (const auto& u : playing->users())
        if (u && u->streamId == streamId) return u;
    return nullptr;
}

// Plays a real-time stream into the two given views. The user is looked up by stream id and may be
// null when the playing view model does not list it; the null is then passed on as it is.
void QVTLCVideoViewController::startPlayingWithStreamId(const std::string& streamId,
                                                        const std::shared_ptr<UIView>& teacherView,
                                                        const std::shared_ptr<UIView>& screenView) {
    if (streamId.empty()) return;
    auto user = getLiveStreamUserWithStreamId(streamId);
    // Off stage the picture fills. On stage it fills just for a platform teacher with fill mode 0;
    // with fill mode 1 or none it is fitted.
    std::uint64_t mode = kFill;
    if (isInLianMai.get())
        mode = teacherOnPlatfrom_ && teacherStreamFillMode_ && *teacherStreamFillMode_ == 0 ? kFill : kFit;
    if (auto playing = playingVM()) playing->startPlayingWithUser(user, teacherView, screenView, mode, true);
    // Starting playback may put video into the stage view, so a tile that sits inside the stage is
    // brought back to the front. A tile lifted to the top-level view is not a child of the stage
    // and is left alone.
    if (previewPlayerView_ && screenPlayerView_ && previewPlayerView_->superviewPtr() == screenPlayerView_.get())
        screenPlayerView_->bringSubviewToFront(previewPlayerView_.get());
}

void QVTLCVideoViewController::changeLineWithLineId(const std::string& lineId) {
    if (QVTLiveUIUtil::isBlankString(lineId)) return;
    // The picked id is remembered even when the present list lacks it, so onAddPlayingUser can
    // take that line once a new list has it. Until then the first line plays.
    currentLineId_ = lineId;
    QVTLiveStreamInfoPtr line;
    for (const auto& l : streamLineArray_)
        if (l && l->lineId == lineId) {
            line = l;
            break;
        }
    if (!line && !streamLineArray_.empty()) line = streamLineArray_.front();
    // An empty line list has nothing to change to.
    if (!line) return;
    currentStreamInfo_ = line;
    isManualChangeLine_ = true;
    // Marks the start as the user's own pick; the next call of startPlayLivePlayerWithStreamInfo
    // clears the mark again.
    screenSharingPlayer()->manualChangeLine = true;
    screenSharingPlayer_->startPlayWithStreamInfo(line, livePlayerView(), streamLineArray_);
    changeViewAboutLianMaiOrNot();
    event("line: pick " + line->lineId);
}

void QVTLCVideoViewController::onScreenSharingAutoChangeLineStart(QVTScreenSharingPlayer&, const QVTLiveStreamInfoPtr& line) {
    isManualChangeLine_ = false;
    // Remembering the new line id lets onAddPlayingUser stay on this line when the teacher's
    // stream is announced again.
    if (line) currentLineId_ = line->lineId;
    if (auto d = delegate().lock())
        if (const auto& util = context()->services.util) util->showToastWithText(text("成功切换线路"), d->roomTopLevelView());
    if (line) event("line: " + line->lineId);
    if (auto d = lcDelegate.lock()) d->onScreenSharingAutoChangeLineWithStreamInfo(line);
}

void QVTLCVideoViewController::onScreenSharingSeriousBuffer(QVTScreenSharingPlayer&) {
    if (auto d = lcDelegate.lock()) d->onScreenSharingSeriousBuffer();
}

// MARK: - The teacher's streams

void QVTLCVideoViewController::onAddPlayingUser(const User& user, std::uint64_t) {
    // Handles the teacher's stream alone; other users and an unknown teacher are ignored. Also
    // called by watchTeacherAnnouncements, with a user built from the raw message.
    const std::string teacher = teacherUid();
    if (!user || teacher.empty() || user->user.uid() != teacher) return;
    mainStreamId_ = user->streamId;
    const std::string screen = user->screenStreamId, camera = user->teacherStreamId;
    // A screen stream id that ends in "_1" marks the teacher as on the platform: "room_1" does,
    // "room_2" does not. The flag later decides the fill mode and the width in full screen.
    teacherOnPlatfrom_ = lcEndsWith(screen, "_1");
    // The streams being played are stopped before the new ids are stored, because stopping needs
    // the old ids.
    if (isInLianMai.get()) {
        if (screenSharingPlayer_) screenSharingPlayer_->stop();
        if (auto playing = playingVM()) {
            if (!teacherStreamId_.empty()) playing->stopPlayingWithStreamId(teacherStreamId_);
            if (!screenStreamId_.empty()) playing->stopPlayingWithStreamId(screenStreamId_);
        }
    }
    screenStreamId_ = screen;
    teacherStreamId_ = camera;
    // The line in use stays when the new list has it: a line the player left because it was down is
    // not taken up again.
    const std::string keptLine = currentLineId_;
    resetStreamLineArr();
    for (const auto& l : streamLineArray_)
        if (l && !keptLine.empty() && l->lineId == keptLine) {
            currentStreamInfo_ = l;
            currentLineId_ = keptLine;
            break;
        }
    // From here on the fill mode is known, as 1 or 0. Until a stream or an authorizeStream message
    // gives it, it has no value, which the mode choices treat as not 0.
    teacherStreamFillMode_ = user->streamfillmode ? 1 : 0;
    if (isInLianMai.get()) {
        startPlayingWithStreamId(mainStreamId_, teacherPlayerView()->videoView(), screenPlayerView());
    } else {
        changeViewAboutLianMaiOrNot();
        startPlayLivePlayerWithStreamInfo(currentStreamInfo_);
    }
}

void QVTLCVideoViewController::watchTeacherAnnouncements(const std::shared_ptr<QVTLiveRoom>& room) {
    // Clearing first ends the subscription to an earlier room, so repeated calls do not handle one
    // announcement twice. A null room just unsubscribes.
    announceBag_.clear();
    if (!room || !room->messageCenter()) return;
    std::weak_ptr<QVTLCVideoViewController> weak = lcSelf();
    announceBag_ += room->messageCenter()->addStreamSubject().subscribeNext([weak](const QVTLRAddStreamMessage& m) {
        auto me = weak.lock();
        if (!me || me->teacherUid().empty() || m.actorId != me->teacherUid()) return;
        // The playing view model heard it first: when it acted on it (nothing held back) it reported the
        // teacher itself.
        if (auto playing = me->playingVM();
            playing && playing->isAvaliable() && playing->cachedMessageCount() == 0 && playing->parkedMessageCount() == 0)
            return;
        auto user = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken(m.actorId, "", m.actorName, "", m.actorType));
        user->streamId = m.streamUrl;
        user->playMode = m.playMode;
        // Without a separate screen stream the teacher's stream takes the screen role and brings
        // its fill mode along: a teacher stream "a_1" and no screen stream give screen id "a_1"
        // and an empty camera id. With both present each keeps its own role.
        if (m.screenStreamUrl.empty()) {
            user->screenStreamId = m.teacherStreamUrl;
            user->streamfillmode = m.teacherstreamfillmode;
        } else {
            user->screenStreamId = m.screenStreamUrl;
            user->teacherStreamId = m.teacherStreamUrl;
        }
        me->onAddPlayingUser(user, m.streamType);
    });
}

void QVTLCVideoViewController::onRemovePlayingUser(const User& user, std::uint64_t) {
    const std::string teacher = teacherUid();
    // Just the platform flag is dropped. The stream ids, the line list and the player stay as they
    // are until a removeStream message clears them.
    if (user && !teacher.empty() && user->user.uid() == teacher) teacherOnPlatfrom_ = false;
}

// The pane has tiles for two people, the teacher and the student. Other ids give null, as do an
// empty id and a model that viewDidLoad has not yet made.
std::shared_ptr<QVTPlayerStatusModel> QVTLCVideoViewController::getPlayerStatusModelWithUid(const std::string& uid) {
    if (uid.empty()) return nullptr;
    if (uid == teacherUid()) return teacherModel_;
    if (uid == ownUid()) return previewModel_;
    return nullptr;
}

// Gives the inner video view that playback is handed, while getPlayerViewWithUid gives the whole
// tile around it.
std::shared_ptr<UIView> QVTLCVideoViewController::getPlayerContainerViewWithUid(const std::string& uid) {
    if (uid.empty()) return nullptr;
    if (uid == teacherUid()) return teacherPlayerView()->videoView();
    if (uid == ownUid()) return previewPlayerView()->videoView();
    return nullptr;
}

std::shared_ptr<UIView> QVTLCVideoViewController::getPlayerViewWithUid(const std::string& uid) {
    if (uid.empty()) return nullptr;
    if (uid == teacherUid()) return teacherPlayerView();
    if (uid == ownUid()) return previewPlayerView();
    return nullptr;
}

// MARK: - Document full screen

void QVTLCVideoViewController::documentFullScreen(bool full) {
    QVTVideoViewController::documentFullScreen(full);
    // Without both stream ids there is nothing to switch, so the constraints and the player stay
    // untouched.
    if (screenStreamId_.empty() || mainStreamId_.empty() || !livePlayerView_) return;
    auto root = view();
    if (full) {
        // Full width unless the teacher is on the platform with a fill mode other than 1. With
        // fill mode 0 a root 800 wide gives a centred picture 600 wide.
        const CGFloat m = !teacherOnPlatfrom_ ? 1.0 : (teacherStreamFillMode_ && *teacherStreamFillMode_ == 1 ? 1.0 : 0.75);
        for (const auto& v : {screenPlayerView_, livePlayerView_})
            v->mas_remakeConstraints([&](MASConstraintMaker& make) {
                make.top().bottom().centerX().equalTo(root);
                make.width().equalTo(root).multipliedBy(m);
            });
    } else {
        screenPlayerView_->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.left().top().bottom().equalTo(root);
            make.width().equalTo(root).multipliedBy(0.75);
        });
        livePlayerView_->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
    }
    // Both ways of playing are stopped first, since the change may move playback from the main
    // stream to the screen stream or back.
    if (screenSharingPlayer_) screenSharingPlayer_->stop();
    if (auto playing = playingVM()) {
        if (!teacherStreamId_.empty()) playing->stopPlayingWithStreamId(teacherStreamId_);
        playing->stopPlayingWithStreamId(screenStreamId_);
    }
    // This reads isDocFullScreen from the context, not the argument, so the context must already
    // hold the new state. Playback then starts on the first line of the new list.
    resetStreamLineArr();
    changeViewAboutLianMaiOrNot();
    startPlayLivePlayerWithStreamInfo(currentStreamInfo_);
}

// MARK: - Teacher presence

void QVTLCVideoViewController::onUserJoined(const std::shared_ptr<QVTOnlineUserModel>& user, bool isACK) {
    QVTVideoViewController::onUserJoined(user, isACK);
    if (!user || teacherUid().empty() || user->user.uid() != teacherUid()) return;
    learnTeacherName(user->user.name());
    teacherJoinOrLeave(true);
}

void QVTLCVideoViewController::learnTeacherName(const std::string& name) {
    // A host may name the teacher by id alone: the name strips then take the name the teacher joins with.
    if (name.empty() || !teacherModel_) return;
    const auto& known = teacherModel_->userInfo.get();
    // A name that is already known is kept; the joining name just fills a gap.
    if (known && known->name && !known->name->empty()) return;
    // A copy is filled in and assigned as a new object, so the information others may share is not
    // changed under them.
    auto info = known ? std::make_shared<QVTUserInfo>(*known) : std::make_shared<QVTUserInfo>();
    info->name = name;
    teacherModel_->userInfo = info;
    if (teacherPlayerView_) teacherPlayerView_->userNameView()->label()->setText(name);
    if (teacherNameView_) teacherNameView_->label()->setText(name);
}

void QVTLCVideoViewController::onUserLeft(const std::shared_ptr<QVTOnlineUserModel>& user) {
    QVTVideoViewController::onUserLeft(user);
    if (user && !teacherUid().empty() && user->user.uid() == teacherUid()) teacherJoinOrLeave(false);
}

void QVTLCVideoViewController::teacherJoinOrLeave(bool joined) {
    // Leaving stops the line player but keeps the stream ids and does not end a stage. Joining
    // changes the views alone; playback begins when the teacher's stream is announced.
    if (teacherModel_) teacherModel_->isOnline = joined;
    if (!joined && screenSharingPlayer_) screenSharingPlayer_->stop();
    changeViewAboutLianMaiOrNot();
}

void QVTLCVideoViewController::onUser(const std::shared_ptr<QVTOnlineUserModel>& user, std::uint64_t status) {
    if (!user || teacherUid().empty() || user->user.uid() != teacherUid()) return;
    // Here 1 means the teacher went offline and 0 that the teacher is back; other values change
    // nothing.
    if (status == 1) teacherOffline(true);
    else if (status == 0) teacherOffline(false);
}

void QVTLCVideoViewController::teacherOffline(bool offline) {
    if (offline) {
        if (classInProgress()) {
            if (teacherModel_) teacherModel_->isOnline = false;
            // Remembers that the absence was noted during class, so a later "back" status restarts
            // the line just once and a "back" without an absence restarts nothing.
            isTeacherOffLine_ = true;
            changeViewAboutLianMaiOrNot();
        }
        // The microphone the teacher closed opens again while the teacher is away; a microphone the
        // student closed stays closed.
        if (microphoneClosedByTeacher.get()) {
            if (auto recording = recordingVM()) recording->setRecordAudio(true);
            if (auto d = delegate().lock()) d->videoViewControllerTeacherSetRecordAudio(*this, true);
            if (previewModel_) previewModel_->audioStatus = 1;
        }
        return;
    }
    if (teacherModel_) teacherModel_->isOnline = true;
    if (classInProgress() && isTeacherOffLine_) {
        isTeacherOffLine_ = false;
        changeViewAboutLianMaiOrNot();
        // Off stage the line is stopped and started afresh for the returned teacher. On stage the
        // real-time streams are left running, and without a main stream there is nothing to start.
        if (!isInLianMai.get() && !mainStreamId_.empty()) {
            if (screenSharingPlayer_) screenSharingPlayer_->stop();
            startPlayLivePlayerWithStreamInfo(currentStreamInfo_);
        }
    }
}

// MARK: - Signalling

void QVTLCVideoViewController::onMessage(const boost::json::object& message) {
    // A missing or unknown "api" matches no branch and the message is ignored.
    const std::string api = lcString(message, "api");
    if (api == "removeStream") onRemoveStream(message);
    else if (api == "repushStream") onRepushStream(message);
    else if (api == "authorizeStream") onAuthorizeStream(message);
    else if (api == "pingStreamTalker") onPingStreamTalker(message);
}

void QVTLCVideoViewController::onRemoveStream(const boost::json::object&) {
    if (screenSharingPlayer_) screenSharingPlayer_->stop();
    mainStreamId_.clear();
    screenStreamId_.clear();
    teacherStreamId_.clear();
    // The current line id is not cleared, so the next stream of the teacher resumes on the same
    // line if its list has it.
    currentStreamInfo_.reset();
    streamLineArray_.clear();
    event("line: removed");
}

void QVTLCVideoViewController::onRepushStream(const boost::json::object&) {
    if (screenSharingPlayer_) screenSharingPlayer_->stop();
    // The ids and lines are unchanged, so the same line starts again. After a removeStream the
    // line is null and nothing starts off stage.
    startPlayLivePlayerWithStreamInfo(currentStreamInfo_);
}

void QVTLCVideoViewController::onAuthorizeStream(const boost::json::object& message) {
    // Over the limit the whole message is ignored, the fill mode included.
    if (overLimit()) return;
    // Read before the test for the addressed student, because the fill mode describes the
    // teacher's stream and so also matters in messages meant for someone else.
    if (message.contains("teacherstreamfillmode")) teacherStreamFillMode_ = lcNumber(message, "teacherstreamfillmode");
    const std::string me = ownUid();
    if (me.empty() || lcString(message, "actorId") != me) return;
    // A missing type compares unequal to 0, 2 and 3, so such a message ends at the type test below
    // instead of being taken for the end of co-mic.
    const auto type = lcNumber(message, "streamType");
    if (type == 0) {
        // The end of co-mic: the speak time belongs to this invitation's stage only.
        const std::uint64_t speak =
            stageBeginTime_ ? static_cast<std::uint64_t>(std::max(0.0, context()->services.clock->now() - *stageBeginTime_)) : 0;
        if (const auto& room = liveRoom()) room->leaveChannelForLargeClassAndTRTC();
        // Clears a stage still waiting for its channel, so a join that completes later starts
        // nothing.
        awaitingStage_ = false;
        cancel(joinTimer_);
        if (!isLianMaiDecided_) dismissAuthStreamAlert();
        if (isInLianMai.get()) {
            endOffLianMai();
            changeViewAboutLianMaiOrNot();
        }
        lastSpeakTime_ = speak;
        report(QVTDataReportEndLianMai::initWithSpeakTime(speak));
        event("stage: ended by teacher");
        return;
    }
    if (type != 2 && type != 3) return;
    if (!checkRecordAndCamera()) return;
    if (lcNumber(message, "prompt") == 1) {
        if (const auto& util = context()->services.util) util->playSound("lianMai_message", "wav");
        // Opens a new invitation. Until this flag turns true the two buttons, the countdown and
        // the teacher's end may each settle it, and the first to do so wins.
        isLianMaiDecided_ = false;
        // Another screen is up: no alert can ask, so the teacher hears no at once instead of waiting.
        if (presentedViewController()) {
            isLianMaiDecided_ = true;
            sendToTeacher(QVTLCMessageModel::getRejectTalkMessageWithClassRoomInfo(*context(), "busy"), false);
            event("stage: invitation refused (busy)");
            return;
        }
        countdownSecond_ = lianMaiPromptTime;
        // The alert is built once and reused for later invitations. Its buttons hold the pane
        // weakly because the pane holds the alert.
        if (!authStreamAlert_) {
            authStreamAlert_ = QVTAlertController::alertControllerWithTitle(text("提示"), text("老师向你发出连麦邀请"),
                                                                            UIAlertControllerStyle::Alert);
            std::weak_ptr<QVTLCVideoViewController> weak = lcSelf();
            authStreamAlert_->addAction(UIAlertAction::actionWithTitle(text("liveui_disAgree"), UIAlertActionStyle::Cancel,
                                                                       [weak](UIAlertAction&) {
                                                                           if (auto me = weak.lock()) me->tapAlertRejectAuthStream();
                                                                       }));
            authStreamAlert_->addAction(UIAlertAction::actionWithTitle(text("liveui_agree"), UIAlertActionStyle::Default,
                                                                       [weak](UIAlertAction&) {
                                                                           if (auto me = weak.lock()) me->tapAlertAcceptAuthStream();
                                                                       }));
        }
        // The reused alert still shows the last count of the previous invitation, so the title is
        // set before it is presented.
        authStreamAlert_->setTitle(text("提示") + "（" + std::to_string(countdownSecond_) + "S）");
        if (const auto& queue = context()->services.alertQueue)
            queue->presentAlertViewController(shared_from_this(), authStreamAlert_, true);
        startAuthStreamAlertCountdownTimer();
        event("stage: invited");
        return;
    }
    // Unprompted: the stage starts at once (after the real-time channel where the service needs one).
    awaitingStage_ = true;
    isLianMaiDecided_ = true;
    // The awaited-stage flag must be set before this call, since startLianmai may run inside it
    // and returns at once without the flag.
    joinStageChannel();
}

void QVTLCVideoViewController::joinStageChannel() {
    // Other services go on stage directly. With "trtc" the stage is not started here but waits for
    // the channel, and the join timer limits that wait.
    if (lianMaiStreamService != "trtc") {
        startLianmai();
        return;
    }
    if (const auto& room = liveRoom()) room->joinChannelForLargeClassAndTRTC();
    // A join that never completes must not leave the stage pending for ever.
    cancel(joinTimer_);
    joinTimer_ = schedule(kStageJoinTimeout, [](QVTLCVideoViewController& me) {
        // The timer has fired, so its id is cleared before anything else can try to cancel it.
        me.joinTimer_ = 0;
        me.stageJoinTimedOut();
    });
}

void QVTLCVideoViewController::stageJoinTimedOut() {
    if (!awaitingStage_ || isInLianMai.get()) return;
    // Cleared before leaving the channel, so a join reported late cannot bring the student on
    // stage after the teacher was told it failed.
    awaitingStage_ = false;
    if (const auto& room = liveRoom()) room->leaveChannelForLargeClassAndTRTC();
    sendToTeacher(QVTLCMessageModel::getRejectTalkMessageWithClassRoomInfo(*context(), "joinTimeout"), false);
    if (auto d = delegate().lock())
        if (const auto& util = context()->services.util)
            util->showToastWithText(text("liveui_video_call_join_failed_toast"), d->roomTopLevelView());
    event("stage: join timed out");
}

void QVTLCVideoViewController::onPingStreamTalker(const boost::json::object& message) {
    const std::string me = ownUid();
    if (me.empty() || lcString(message, "actorId") != me) return;
    // The answer tells the teacher whether the student is on stage, so it is sent off stage too.
    sendToTeacher(QVTLCMessageModel::getStreamTalkerAckMessageWithClassRoomInfo(*context(), isInLianMai.get()), true);
    // Each ping addressed to this student ends the running wait; on stage a new full interval then
    // begins.
    cancelWatchdog();
    // The watchdog guards a stage: a ping off stage is answered and arms nothing.
    if (!isForceLeaveRoom_ && isInLianMai.get()) armWatchdog();
}

// Replaces a running watchdog. If no ping re-arms it within the interval, the student is taken off
// stage.
void QVTLCVideoViewController::armWatchdog() {
    cancel(watchdog_);
    watchdog_ = schedule(kWatchdogInterval, [](QVTLCVideoViewController& me) {
        me.watchdog_ = 0;
        me.studentOffLianMai();
    });
}

// MARK: - The invitation

void QVTLCVideoViewController::startAuthStreamAlertCountdownTimer() {
    cancel(countdownTimer_);
    countdownTimer_ = schedule(kCountdownTick, [](QVTLCVideoViewController& me) {
        // Clearing the id first lets the test below see whether the tick itself has already
        // started another timer, so two countdowns never run side by side.
        me.countdownTimer_ = 0;
        me.authStreamAlertPromptTimeChange();
        // Keeps ticking until the invitation is settled or the countdown stopped.
        if (!me.isLianMaiDecided_ && me.countdownSecond_ >= 1 && !me.countdownTimer_) me.startAuthStreamAlertCountdownTimer();
    });
}

void QVTLCVideoViewController::stopAuthStreamAlertCountdownTimer() { cancel(countdownTimer_); }

void QVTLCVideoViewController::authStreamAlertPromptTimeChange() {
    // One tick is one step of the count. With a prompt time of 10 the tenth tick reaches 0, closes
    // the alert and reports an answer time of 10000 ms.
    --countdownSecond_;
    if (authStreamAlert_) authStreamAlert_->setTitle(text("提示") + "（" + std::to_string(countdownSecond_) + "S）");
    if (countdownSecond_ < 1) {
        // Settles the invitation before the refusal is sent, which also stops the timer callback
        // from scheduling another tick.
        dismissAuthStreamAlert();
        // The teacher learns the invitation lapsed rather than waiting for an answer.
        sendToTeacher(QVTLCMessageModel::getRejectTalkMessageWithClassRoomInfo(*context(), "timeout"), false);
        report(QVTDataReportLianMaiStuAnswerAutoRefuse::initWithDuration(answerTimeMs()));
        event("stage: invitation timed out");
    }
}

std::uint64_t QVTLCVideoViewController::answerTimeMs() const {
    // The time used is the prompt time minus what is left, in whole seconds: 10 with 7 left gives
    // 3, reported as 3000. A count above the prompt time makes the difference negative, and the
    // full prompt time is used instead.
    const std::int64_t diff = static_cast<std::int64_t>(lianMaiPromptTime) - countdownSecond_;
    const std::int64_t seconds = diff < 0 ? lianMaiPromptTime : diff;
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds) * 1000;
}

void QVTLCVideoViewController::dismissAuthStreamAlert() {
    stopAuthStreamAlertCountdownTimer();
    // An invitation already settled needs no closing. The button handlers set the flag themselves,
    // so they do not come through here.
    if (isLianMaiDecided_) return;
    isLianMaiDecided_ = true;
    if (!authStreamAlert_) return;
    const auto& queue = context()->services.alertQueue;
    // The alert may still be waiting in the queue, so the queue is asked to withdraw it first. If
    // the queue does not take it, it is dismissed directly, provided it is on screen.
    if (queue && queue->withdrawAlertViewController(authStreamAlert_.get(), true)) return;
    if (authStreamAlert_->presentingViewController()) authStreamAlert_->dismissViewControllerAnimated(true);
}

void QVTLCVideoViewController::tapAlertAcceptAuthStream() {
    stopAuthStreamAlertCountdownTimer();
    if (isLianMaiDecided_) return;  // the invitation was settled meanwhile (time-out, the teacher's end)
    isLianMaiDecided_ = true;
    awaitingStage_ = true;
    // Both flags are set before this call because without a channel to join the stage starts
    // inside it.
    joinStageChannel();
    report(QVTDataReportLianMaiStuAnswerAgree::initWithDuration(answerTimeMs()));
    event("stage: accepted");
}

void QVTLCVideoViewController::tapAlertRejectAuthStream() {
    stopAuthStreamAlertCountdownTimer();
    if (isLianMaiDecided_) return;
    isLianMaiDecided_ = true;
    // Sent without a reason, unlike the refusals for "busy", "timeout" and "joinTimeout", which
    // the student did not choose.
    sendToTeacher(QVTLCMessageModel::getRejectTalkMessageWithClassRoomInfo(*context()), false);
    report(QVTDataReportLianMaiStuAnswerRefuse::initWithDuration(answerTimeMs()));
    event("stage: refused");
}

// MARK: - The stage

void QVTLCVideoViewController::startLianmai() {
    // Only an invitation the student accepted (or one without a prompt) brings camera and microphone
    // on stage; a channel join nobody asked for publishes nothing.
    if (!awaitingStage_ || isInLianMai.get()) return;
    // The flag is used up here, so a second channel join report cannot start the stage again.
    awaitingStage_ = false;
    cancel(joinTimer_);
    if (auto d = delegate().lock())
        if (const auto& util = context()->services.util)
            util->showToastWithText(text("liveui_video_call_started_toast"), d->roomTopLevelView());
    isLianMaiDecided_ = true;
    // Must be set before the views are arranged, as changeViewAboutLianMaiOrNot reads it to show
    // the stage.
    isInLianMai = true;
    // The line gives way to the real-time streams, which didPublishSuccess starts once the
    // student's own stream is up.
    if (screenSharingPlayer_) screenSharingPlayer_->stop();
    changeViewAboutLianMaiOrNot();
    startPreview(previewPlayerView()->videoView());
    event("stage: on");
}

void QVTLCVideoViewController::startPreview(const std::shared_ptr<UIView>& v) {
    previewModel_->isOnline = true;
    auto screen = screenPlayerView();
    // The tile is a quarter of the stage's width in 4:3: a stage 900 wide gives 225 by 168.75. The
    // size is set before the lift, which keeps it and works out the position.
    const CGFloat w = screen->bounds().size.width * 0.25;
    previewPlayerView_->setFrame({previewPlayerView_->frame().origin, {w, w * 0.75}});
    liftPreviewTile();
    if (auto recording = recordingVM()) {
        // Sound and camera are switched on before preview and publishing begin, whatever an
        // earlier stage or the teacher left them at.
        recording->setRecordAudio(true);
        recording->setRecordVideo(true);
        recording->startPreview(v, kFill);
        recording->startPublish();
    }
    // Shows the leave-stage control on the tile, whose tap ends the stage through
    // playerViewOffLianTapAction.
    previewModel_->showOffLianMai = true;
}

void QVTLCVideoViewController::didPublishSuccess() {
    QVTVideoViewController::didPublishSuccess();
    // A publish that succeeds after the stage has ended must not start the watchdog or the
    // real-time streams.
    if (!isInLianMai.get()) return;
    // Speaking time counts from here, so waiting for the channel and for the publish is not
    // included.
    stageBeginTime_ = context()->services.clock ? context()->services.clock->now() : 0;
    // The first interval starts with the publish, so the stage also ends when no ping ever
    // arrives.
    armWatchdog();
    resetStreamLineArr();
    startPlayingWithStreamId(mainStreamId_, teacherPlayerView()->videoView(), screenPlayerView());
    event("stage: publishing");
}

void QVTLCVideoViewController::studentOffLianMai() {
    // Stopping the publish tells the class the stream is gone, once.
    endOffLianMai();
    changeViewAboutLianMaiOrNot();
    event("stage: off (no keep-alive)");
}

void QVTLCVideoViewController::endOffLianMai() {
    // Makes the call harmless off stage, so leaving the room, the watchdog, the tile's button and
    // the teacher's end can all use it without a test.
    if (!isInLianMai.get()) return;
    if (auto recording = recordingVM()) {
        recording->stopPublish();
        recording->stopPreview();
    }
    if (previewModel_) previewModel_->isOnline = false;
    if (auto playing = playingVM()) {
        if (!teacherStreamId_.empty()) playing->stopPlayingWithStreamId(teacherStreamId_);
        if (!screenStreamId_.empty()) playing->stopPlayingWithStreamId(screenStreamId_);
    }
    // Turned off after the real-time streams are stopped and before the lines are rebuilt. With
    // the flag still on, the calls below would pick the screen stream and start real-time playback
    // again.
    isInLianMai = false;
    lowerPreviewTile();
    stageBeginTime_.reset();
    resetStreamLineArr();
    startPlayLivePlayerWithStreamInfo(currentStreamInfo_);
    cancel(watchdog_);
    event("stage: off");
}

void QVTLCVideoViewController::playerViewOffLianTapAction() {
    endOffLianMai();
    changeViewAboutLianMaiOrNot();
}

void QVTLCVideoViewController::onisInLianMai(bool inLianMai) {
    // Passes a change of the stage flag to the room and then to both tile models.
    if (auto d = lcDelegate.lock()) d->onLianMaiStatusChanged(inLianMai);
    if (previewModel_) previewModel_->isInLianMai = inLianMai;
    if (teacherModel_) teacherModel_->isInLianMai = inLianMai;
}

void QVTLCVideoViewController::didLoginOnOtherDevice() {
    QVTVideoViewController::didLoginOnOtherDevice();
    // From now on pings are still answered, but they no longer re-arm the watchdog.
    isForceLeaveRoom_ = true;
    if (countdownTimer_) {
        cancel(countdownTimer_);
        cancel(watchdog_);
        dismissAuthStreamAlert();
    }
}

CGSize QVTLCVideoViewController::caculateFloatVideoRect(const QVTLocationModel& location) {
    const CGRect b = screenPlayerView()->bounds();
    const CGFloat cw = location.size.width, ch = location.size.height;
    // Written as "not greater than zero" so that a width or height that is not a number is turned
    // away along with zero and negative ones.
    if (!(cw > 0) || !(ch > 0)) return CGSizeZero;
    // Scales the width from the sender's canvas to this stage and derives the height as 4:3. A
    // frame 400 wide on a canvas 1600 wide becomes 225 by 168.75 on a stage 900 wide.
    const CGFloat w = location.frame.size.width * b.size.width / cw;
    return {w, w * 0.75};
}

void QVTLCVideoViewController::onPreviewFloatLocationChanged(const QVTUser& user, const std::optional<QVTLocationModel>& location) {
    if (!location) return;
    // Just the size is taken from the message; the tile's position is worked out here and does not
    // follow the sender's.
    const CGSize size = caculateFloatVideoRect(*location);
    auto top = delegate().lock();
    onFloatVideoMovedToSuperView(top ? top->roomTopLevelView() : nullptr, size, user.uid());
}

void QVTLCVideoViewController::onFloatVideoMovedToSuperView(const std::shared_ptr<UIView>&, CGSize size, const std::string& uid) {
    if (uid.empty() || !previewPlayerView_) return;
    previewPlayerView_->setFrame({previewPlayerView_->frame().origin, size});
    // Only the student's own tile on stage is lifted; any other float only sizes it.
    if (isInLianMai.get() && uid == ownUid()) liftPreviewTile();
}

// On stage the student's own tile sits at the stage's top-left corner, but above the courseware, which
// on the pad lies over the stage: otherwise the student could neither see it nor reach its leave-stage
// button. It goes back into the stage when the stage ends.
void QVTLCVideoViewController::liftPreviewTile() {
    if (!previewPlayerView_) return;
    auto screen = screenPlayerView();
    auto d = delegate().lock();
    auto top = d ? d->roomTopLevelView() : nullptr;
    // The top-level view can host the tile when the stage lies inside it, because the corner has
    // to be converted between the two. Otherwise the tile stays in the stage.
    UIView* host = top && screen->isDescendantOfView(top.get()) ? top.get() : screen.get();
    // A stage whose corner is at 40, 60 in the host puts the tile at 40, 60 with its size kept;
    // hosted by the stage itself it lands at 0, 0.
    const CGRect corner = screen->convertRectToView({{0, 0}, previewPlayerView_->frame().size}, host);
    // The tile changes parent just when the host differs, so the repeated calls from layout merely
    // move it.
    if (previewPlayerView_->superviewPtr() != host) {
        previewPlayerView_->removeFromSuperview();
        if (host == screen.get()) screen->addSubview(previewPlayerView_);
        else top->addSubview(previewPlayerView_);
    }
    previewPlayerView_->setFrame(corner);
}

void QVTLCVideoViewController::lowerPreviewTile() {
    auto screen = screenPlayerView_;
    // A tile already in the stage keeps its place. Otherwise it moves back to the stage's top-left
    // corner with its size unchanged.
    if (!previewPlayerView_ || !screen || previewPlayerView_->superviewPtr() == screen.get()) return;
    const CGSize size = previewPlayerView_->frame().size;
    previewPlayerView_->removeFromSuperview();
    screen->addSubview(previewPlayerView_);
    previewPlayerView_->setFrame({{0, 0}, size});
}

void QVTLCVideoViewController::viewDidLayoutSubviews() {
    // The base class lays out first, since the tile's place is then derived from where the stage
    // lies.
    QVTVideoViewController::viewDidLayoutSubviews();
    // The stage moves with the pane (full screen, rotation); the lifted tile follows it.
    if (isInLianMai.get() && previewPlayerView_ && screenPlayerView_ &&
        previewPlayerView_->superviewPtr() != screenPlayerView_.get())
        liftPreviewTile();
}

}  // namespace qvt
