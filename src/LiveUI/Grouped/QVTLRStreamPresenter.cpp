/*
 * Plays a lesson's lecturer stream in one player view, with a placeholder image laid over it while
 * the picture is not open. Switching on puts up the placeholder and requests the stream
 * information; the answer yields the RTMP lines, which are handed to the backend under the stream
 * id before a participant is added to play them. The placeholder goes when the stream is reported
 * open, or when an answer shows that the running stream already covers its lines. `wanted_` holds
 * the last on or off, `requestAPI_` marks a request in flight and `status_` a stream that is
 * playing.
 */
#include "LiveUI/Grouped/QVTLRStreamPresenter.h"

#include "Base/Core/QVTError.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIImageView.h"

#include <algorithm>

namespace qvt {

// The closures hold the room weakly, so the presenter does not prolong its life. With the room
// gone, a request still completes with an error, which lets `answer` clear `requestAPI_`; the
// other calls do nothing.
QVTLRStreamPresenter::Backend QVTLRStreamPresenter::Backend::fromRoom(const std::shared_ptr<QVTLiveRoom>& room) {
    std::weak_ptr<QVTLiveRoom> weak = room;
    Backend b;
    b.requestStreamInfo = [weak](const std::string& lessonId, InfoCompletion completion) {
        if (auto r = weak.lock())
            r->requestLiveStreamInfoWithLessionId(lessonId, std::move(completion));
        else
            completion(QVTLiveRoom::errorWithMessage("服务器忙"));
    };
    b.setExtraInfo = [weak](std::optional<std::map<std::string, std::vector<std::string>>> info) {
        auto r = weak.lock();
        // No info becomes an empty map, which is how `stopStream` withdraws the lines.
        if (r && r->playingVM()) r->playingVM()->setExtraInfo(info.value_or(QVTLiveStream::ExtraInfo{}));
    };
    b.addUserAndPlaying = [weak](const User& user, const std::shared_ptr<UIView>& view, std::uint64_t mode) {
        auto r = weak.lock();
        if (r && r->playingVM()) r->playingVM()->addUserAndPlaying(user, view, mode);
    };
    b.removeUserAndStopPlaying = [weak](const User& user) {
        auto r = weak.lock();
        if (r && r->playingVM()) r->playingVM()->removeUserAndStopPlaying(user);
    };
    return b;
}

QVTLRStreamPresenter::QVTLRStreamPresenter(Backend backend, std::shared_ptr<UIView> playerView)
    : backend_(std::move(backend)), playerView_(std::move(playerView)) {
    if (playerView_) playerView_->setHidden(true);
}

QVTLRStreamPresenter::~QVTLRStreamPresenter() = default;

std::vector<std::string> QVTLRStreamPresenter::rtmpUrlsWithStreamInfo(const QVTStreamInfo& info) {
    std::vector<std::string> urls;
    for (const auto& record : info.liveRecords)
        if (!record.RTMP.empty()) urls.push_back(record.RTMP);
    return urls;
}

void QVTLRStreamPresenter::updatePlayerWithLessionId(const std::string& lessonId, bool on) {
    if (lessonId.empty()) {
        if (logs) QVT_LOG_WARN(logs, "lecturer stream: lesson is empty");
        return;
    }
    wanted_ = on;
    if (on) {
        if (!isPlayerContainMaskView()) addPlayerMaskView();
        playStreamWithLessionId(lessonId);
    } else {
        stopStream();
        if (isPlayerContainMaskView()) removePlayerMaskView();
    }
}

void QVTLRStreamPresenter::playStreamWithLessionId(const std::string& lessonId) {
    // One request at a time: an "on" while one is out is answered by that one.
    if (requestAPI_ || !backend_.requestStreamInfo) return;
    // Set before the call because the completion can run inside it, as it does when the room is
    // gone; set afterwards, the flag would stay true and block later requests.
    requestAPI_ = true;
    // Needs the presenter to be owned by a shared_ptr; otherwise the lock fails and no answer
    // arrives.
    std::weak_ptr<QVTLRStreamPresenter> weak = weak_from_this();
    backend_.requestStreamInfo(lessonId, [weak](Result<QVTLivePullStreamInfo> info) {
        if (auto me = weak.lock()) me->answer(std::move(info));
    });
}

void QVTLRStreamPresenter::answer(Result<QVTLivePullStreamInfo> info) {
    requestAPI_ = false;
    if (!wanted_) {
        if (logs) QVT_LOG_INFO(logs, "lecturer stream: answer after off, dropped");
        return;
    }
    // The early returns from here on leave the placeholder and any running stream as they are.
    if (!info || !info->teacherLive) {
        if (logs) QVT_LOG_WARN(logs, "lecturer stream: no stream information");
        return;
    }
    const QVTStreamInfo& next = *info->teacherLive;
    const auto urls = rtmpUrlsWithStreamInfo(next);
    if (urls.empty()) {
        if (logs) QVT_LOG_WARN(logs, "lecturer stream: no RTMP line");
        return;
    }
    // The running stream is kept when its id matches and it knows every new line, in whatever
    // order. Playing {a, b}, an answer of {b} changes nothing, while {b, c} restarts playback.
    if (status_ && streamInfo_ && streamInfo_->streamId == next.streamId) {
        const auto known = rtmpUrlsWithStreamInfo(*streamInfo_);
        const bool allKnown = std::all_of(urls.begin(), urls.end(), [&](const std::string& u) {
            return std::find(known.begin(), known.end(), u) != known.end();
        });
        if (allKnown) {
            // Switching on put the placeholder over a picture that is already playing, and no
            // restart follows.
            if (isPlayerContainMaskView()) removePlayerMaskView();
            return;
        }
    }
    streamInfo_ = next;
    playStream();
}

void QVTLRStreamPresenter::playStream() {
    // Must come before `user_` is replaced, since stopping removes the old participant, and before
    // the view is shown, since stopping hides it.
    if (status_) stopStream();
    if (!streamInfo_) return;
    if (playerView_) playerView_->setHidden(false);
    // The participant follows the stream: a new stream id within the lesson gets its own.
    const std::string uid = std::to_string(streamInfo_->liveId);
    if (!user_ || user_->user.uid() != uid || user_->streamId != streamInfo_->streamId) {
        user_ = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID(uid, 3));
        user_->streamId = streamInfo_->streamId;
    }
    if (backend_.setExtraInfo)
        backend_.setExtraInfo(std::map<std::string, std::vector<std::string>>{
            {streamInfo_->streamId, rtmpUrlsWithStreamInfo(*streamInfo_)}});
    if (backend_.addUserAndPlaying) backend_.addUserAndPlaying(user_, playerView_, 1);
    status_ = true;
}

// Keeps `streamInfo_` and `user_`; with `status_` false, the same answer later starts playback
// again instead of counting as already running.
void QVTLRStreamPresenter::stopStream() {
    if (playerView_) playerView_->setHidden(true);
    if (backend_.setExtraInfo) backend_.setExtraInfo(std::nullopt);
    if (user_ && backend_.removeUserAndStopPlaying) backend_.removeUserAndStopPlaying(user_);
    status_ = false;
}

void QVTLRStreamPresenter::updateStreamWithStatusOpen(bool open) {
    if (open) {
        if (isPlayerContainMaskView()) removePlayerMaskView();
    } else if (!isPlayerContainMaskView()) {
        addPlayerMaskView();
    }
}

// Clearing `wanted_` drops an answer still on its way. The placeholder is looked up through the
// player's superview, so it has to go before the player view leaves it.
void QVTLRStreamPresenter::releasePresenter() {
    wanted_ = false;
    if (status_) stopStream();
    if (isPlayerContainMaskView()) removePlayerMaskView();
    if (playerView_) playerView_->removeFromSuperview();
}

bool QVTLRStreamPresenter::isPlayerContainMaskView() const {
    auto parent = playerView_ ? playerView_->superview() : nullptr;
    if (!parent) return false;
    // The tag and the type must both match, so another sibling with the same tag is not taken for
    // the placeholder.
    for (const auto& v : parent->subviews())
        if (v->tag() == kMaskTag && dynamic_cast<UIImageView*>(v.get())) return true;
    return false;
}

void QVTLRStreamPresenter::addPlayerMaskView() {
    auto parent = playerView_ ? playerView_->superview() : nullptr;
    if (!parent) return;
    auto mask = std::make_shared<UIImageView>(UIImage::imageNamed("dc_load_main_teacher_stream", ImageBundle::framework()));
    mask->setTag(kMaskTag);
    mask->setContentMode(UIViewContentMode::ScaleAspectFit);
    mask->setBackgroundColor(UIColor::colorWithHex(0x2B2E3D));
    mask->setFrame(playerView_->frame());
    mask->setAutoresizingMask(playerView_->autoresizingMask());
    // A sibling, not a child: it stays visible while the player view is hidden.
    parent->insertSubviewAbove(mask, playerView_.get());
}

void QVTLRStreamPresenter::removePlayerMaskView() {
    auto parent = playerView_ ? playerView_->superview() : nullptr;
    if (!parent) return;
    for (const auto& v : parent->subviews())
        if (v->tag() == kMaskTag && dynamic_cast<UIImageView*>(v.get())) {
            // The copy keeps the view alive during its removal, and the return ends the walk over
            // a list that has just changed.
            auto keep = v;
            keep->removeFromSuperview();
            return;
        }
}

}  // namespace qvt
