/*
 * Plays the lecturer's stream over the courseware of a grouped class. A control or synchronization
 * message ends in switchLecturerStream, which builds the presenter on first use and passes it the
 * lesson id and the on/off state. Room controller and video pane share that presenter: the pane's
 * playing callbacks, once the base class has handled them, tell it whether the lecturer's picture
 * shows. The player view is attached before the presenter that receives it, and clearDelegateProxy
 * drops both references.
 */
#include "LiveUI/Grouped/QVTTTCLiveRoomViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"

namespace qvt {

// ---------------------------------------------------------------------------------------------------
// Video pane

QVTTTCVideoViewController::~QVTTTCVideoViewController() { streamPresenter.reset(); }

// Matches by uid, so another model object of the same person still counts. Without a presenter the
// lecturer is an empty pointer and the answer is false, which is why the callbacks below use
// streamPresenter unchecked.
bool QVTTTCVideoViewController::isLecturer(const User& user) const {
    const auto& lecturer = streamPresenter ? streamPresenter->user() : nullptr;
    return user && lecturer && user->user.uid() == lecturer->user.uid();
}

void QVTTTCVideoViewController::didPlayingUserSuccess(const User& user) {
    QVTGCVideoViewController::didPlayingUserSuccess(user);
    if (isLecturer(user)) streamPresenter->updateStreamWithStatusOpen(true);
}

void QVTTTCVideoViewController::onPlayingStop(const User& user, const std::optional<QVTError>& error) {
    QVTGCVideoViewController::onPlayingStop(user, error);
    if (isLecturer(user)) streamPresenter->updateStreamWithStatusOpen(false);
}

// Only status 1 counts as a showing picture; 0, 2 or another value reports it as not open.
void QVTTTCVideoViewController::onUpdatePlayingUserVideoStatus(const User& user, std::uint64_t status) {
    QVTGCVideoViewController::onUpdatePlayingUserVideoStatus(user, status);
    if (isLecturer(user)) streamPresenter->updateStreamWithStatusOpen(status == 1);
}

// ---------------------------------------------------------------------------------------------------
// Room

QVTTTCLiveRoomViewController::~QVTTTCLiveRoomViewController() = default;

std::shared_ptr<QVTGCVideoViewController> QVTTTCLiveRoomViewController::makeVideoViewController() {
    return std::make_shared<QVTTTCVideoViewController>(context());
}

const std::shared_ptr<UIView>& QVTTTCLiveRoomViewController::streamPlayerView() {
    if (!streamPlayerView_) {
        streamPlayerView_ = std::make_shared<UIView>();
        streamPlayerView_->setBackgroundColor(UIColor::blackColor());
        streamPlayerView_->setHidden(true);
        // Touches pass through to the courseware underneath.
        streamPlayerView_->setUserInteractionEnabled(false);
    }
    auto document = documentViewController()->view();
    // Attaches again when the courseware view has become another one; otherwise the stacking order
    // stays untouched.
    if (streamPlayerView_->superview() != document) {
        document->addSubview(streamPlayerView_);
        streamPlayerView_->setFrame(document->bounds());
        streamPlayerView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }
    return streamPlayerView_;
}

const std::shared_ptr<QVTLRStreamPresenter>& QVTTTCLiveRoomViewController::streamPresenter() {
    if (!streamPresenter_) {
        auto backend = makeBackend ? makeBackend() : QVTLRStreamPresenter::Backend::fromRoom(liveRoom());
        streamPresenter_ = std::make_shared<QVTLRStreamPresenter>(std::move(backend), streamPlayerView());
        streamPresenter_->logs = services().core.uiLogs;
        if (auto video = std::dynamic_pointer_cast<QVTTTCVideoViewController>(videoViewController()))
            video->streamPresenter = streamPresenter_;
    }
    return streamPresenter_;
}

void QVTTTCLiveRoomViewController::switchLecturerStream(bool on) {
    const auto& info = context()->classInfo;
    const std::string lesson = info ? info->roomID.value_or("") : "";
    // Missing class info, a missing room id and one made of spaces or tabs end here, before a
    // presenter is made.
    if (lesson.find_first_not_of(" \t") == std::string::npos) {
        QVT_LOG_INFO(services().log(), "lecturer stream: lesson is nil");
        return;
    }
    streamPresenter()->updatePlayerWithLessionId(lesson, on);
    reportScreenEvent(on ? "lecturer: on" : "lecturer: off");
}

void QVTTTCLiveRoomViewController::onStreamControl(const QVTLRStreamCtrl& control) { switchLecturerStream(control.status); }

void QVTTTCLiveRoomViewController::onStreamSynchronization(const QVTLRStreamSync& sync) { switchLecturerStream(sync.status); }

void QVTTTCLiveRoomViewController::viewDidLayoutSubviews() {
    QVTGCLiveRoomViewController::viewDidLayoutSubviews();
    // Reads the member, not the accessor, so a layout pass creates no player view.
    if (streamPlayerView_ && streamPlayerView_->superview()) {
        streamPlayerView_->setFrame(streamPlayerView_->superview()->bounds());
        // The mask is a sibling of the player view, found by its tag, so the autoresizing of the
        // player view does not carry it along.
        if (streamPresenter_ && streamPresenter_->isPlayerContainMaskView())
            for (const auto& v : streamPlayerView_->superview()->subviews())
                if (v->tag() == QVTLRStreamPresenter::kMaskTag) v->setFrame(streamPlayerView_->frame());
    }
}

void QVTTTCLiveRoomViewController::clearDelegateProxy() {
    QVTGCLiveRoomViewController::clearDelegateProxy();
    // Playing stops before the room's reference goes; the pane's reference follows below.
    if (streamPresenter_) streamPresenter_->releasePresenter();
    streamPresenter_.reset();
    if (auto video = std::dynamic_pointer_cast<QVTTTCVideoViewController>(videoViewController_)) video->streamPresenter.reset();
}

}  // namespace qvt
