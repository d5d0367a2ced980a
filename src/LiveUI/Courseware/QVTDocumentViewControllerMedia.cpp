// Document streams and the media bars' one-second refresh.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "Platform/Reactive/Signal.h"

namespace qvt {

void QVTDocumentViewController::documentWillLoadForClearData() { hideHUD(); }

std::size_t QVTDocumentViewController::pendingCallCount() const { return pendingCalls_.size(); }

// Shows the loading HUD and takes it down again after kDocStreamStartDelay. The hide goes by time
// alone: nothing here waits for the stream itself. A null document leaves the HUD as it is.
void QVTDocumentViewController::docStreamWillLoad(const QVTDocumentModelPtr& document) {
    if (!document) return;
    showHUD();
    schedule(kDocStreamStartDelay, weakly(self(), &QVTDocumentViewController::hideHUD));
}

// Replaces whatever document stream is playing with the given user's. The view is mounted, the
// earlier user is stopped and the document view model is told within this call, while playback
// itself waits for the scheduled closure.
void QVTDocumentViewController::openDocStreamWithDocumentModel(const QVTDocumentModelPtr& document,
                                                               const std::shared_ptr<QVTLiveStreamUser>& user) {
    auto stream = docStreamCourseView();
    auto courseware = coursewareView();
    // A view that is still mounted is reused with its constraints. stopDocStreamWithDocId takes it
    // out of its parent, so the next open mounts and constrains it again.
    if (!stream->superview()) {
        courseware->addSubview(stream);
        stream->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
    }
    const auto playing = liveRoom_ ? liveRoom_->playingVM() : nullptr;
    // The earlier user is forgotten even when there is no playing view model to stop, so
    // docStreamUser_ holds at most the user of the latest open.
    if (docStreamUser_) {
        if (playing) playing->stopDocStreamPlaying(docStreamUser_);
        docStreamUser_.reset();
    }
    docStreamUser_ = user;
    showHUD();
    // The closure owns the user but not the pane, so a pane released during the delay is not kept
    // alive and nothing starts. Room and playing view model are looked up when the closure runs,
    // as either may be gone by then; the HUD comes down in both cases.
    std::weak_ptr<QVTDocumentViewController> weak = self();
    schedule(kDocStreamStartDelay, [weak, user] {
        auto pane = weak.lock();
        if (!pane) return;
        if (const auto vm = pane->liveRoom_ ? pane->liveRoom_->playingVM() : nullptr)
            vm->startDocStreamPlaying(user, pane->docStreamCourseView(), 0, 1);
        pane->hideHUD();
    });
    if (const auto vm = documentVM()) vm->startDocStreamWithDocumentModel(document);
}

void QVTDocumentViewController::closeDocStreamWithDocId(const std::string& documentId, const std::string&,
                                                        std::uint64_t, bool stopLoading) {
    stopDocStreamWithDocId(documentId);
    // The stream stops either way; stopLoading decides only whether the HUD goes with it.
    if (stopLoading) hideHUD();
}

void QVTDocumentViewController::stopDocStreamWithDocId(const std::string& documentId) {
    if (docStreamCourseView_ && docStreamCourseView_->superview()) docStreamCourseView_->removeFromSuperview();
    // Clearing the user means a second stop does not reach the playing view model again. The
    // document view model below is told on each call.
    if (docStreamUser_) {
        if (const auto playing = liveRoom_ ? liveRoom_->playingVM() : nullptr) playing->stopDocStreamPlaying(docStreamUser_);
        docStreamUser_.reset();
    }
    if (const auto vm = documentVM()) vm->closeDocStreamWithDocId(documentId);
}

// ---- Media bars ----

void QVTDocumentViewController::startMp3ProgressUpdateTimer() {
    // A second start keeps the running timer, so there is one refresh per interval however often
    // this is called.
    if (mp3ProgressUpdateTimer_) return;
    // The timer reaches the pane weakly: a pane that goes is released whatever the timer's state.
    std::weak_ptr<QVTDocumentViewController> weak = self();
    mp3ProgressUpdateTimer_ = context_->services.timer(
        kMediaProgressInterval, true,
        [weak](Timer&) {
            if (auto pane = weak.lock()) pane->updateMp3ViewProgress();
        });
    // The first refresh happens at once rather than one interval later.
    mp3ProgressUpdateTimer_->fire();
}

void QVTDocumentViewController::stopMp3ProgressUpdateTimer() {
    // Stopped on every device: a timer left running would refresh a bar nobody sees for the rest of the class.
    if (mp3ProgressUpdateTimer_) {
        // Dropping the pointer only gives up this reference; invalidating is what ends the
        // repetition. The empty field then lets the next start make a new timer.
        mp3ProgressUpdateTimer_->invalidate();
        mp3ProgressUpdateTimer_.reset();
    }
    // The bar is paused even when no timer was running. The field is tested because the bar may
    // not have been made yet.
    if (mp3View_) mp3View_->pausePlay();
}

void QVTDocumentViewController::startMp4ProgressUpdateTimer() {
    if (mp4ProgressUpdateTimer_) return;
    std::weak_ptr<QVTDocumentViewController> weak = self();
    mp4ProgressUpdateTimer_ = context_->services.timer(
        kMediaProgressInterval, true,
        [weak](Timer&) {
            if (auto pane = weak.lock()) pane->updateMp4ViewProgress();
        });
    mp4ProgressUpdateTimer_->fire();
}

// Unlike its MP3 counterpart this leaves the bar alone and ends only the refresh. Calling it with
// no timer does nothing.
void QVTDocumentViewController::stopMp4ProgressUpdateTimer() {
    if (!mp4ProgressUpdateTimer_) return;
    mp4ProgressUpdateTimer_->invalidate();
    mp4ProgressUpdateTimer_.reset();
}

void QVTDocumentViewController::updateMp3ViewProgress() {
    const auto vm = documentVM();
    if (!vm) return;
    const auto& document = vm->getCurrentAudioDocumentModel();
    const std::string id = document ? document->documentId : std::string();
    auto bar = mp3View();
    // A pad's bar shows the elapsed and total time; on other devices the bar only mirrors whether
    // the audio is playing.
    if (isPad()) {
        const double current = vm->currentTimeWithDocumentId(id);
        // A current time of -1 is shown as 0, while other values pass unchanged: 12.5 stays 12.5.
        bar->setCurrentTime(current == -1 ? 0 : current);
        bar->setTotalTime(vm->totalTimeWithDocumentId(id));
    } else if (vm->isPlayingWithDocumentId(id)) {
        bar->startPlay();
    } else {
        bar->pausePlay();
    }
}

void QVTDocumentViewController::updateMp4ViewProgress() {
    const auto vm = documentVM();
    if (!vm) return;
    const auto& document = vm->getCurrentVideoDocumentModel();
    const std::string id = document ? document->documentId : std::string();
    const double current = vm->currentTimeWithDocumentId(id);
    // The same rule as for audio: -1 becomes 0 on the bar. Here the times are set on every device.
    mp4View()->setCurrentTime(current == -1 ? 0 : current);
    mp4View()->setTotalTime(vm->totalTimeWithDocumentId(id));
}

}  // namespace qvt
