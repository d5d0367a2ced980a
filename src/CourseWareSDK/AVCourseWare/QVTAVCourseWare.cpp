/*
 * Plays an audio or video document through a player that it creates on first use. Commands go to
 * the player, and the player's statuses come back through playerStatusChange, which translates
 * them into courseware statuses for the delegate. A failure stores the error and the position and
 * arms a delayed retry, which loads the next address and restores position and playback. The last
 * play, pause or stop command is remembered apart from the player, since the retry needs it after
 * the player was stopped.
 */
#include "CourseWareSDK/AVCourseWare/QVTAVCourseWare.h"

#include "Base/Core/StringUtils.h"
#include "CourseWareSDK/AVCourseWare/QVTCourseWareClockPlayer.h"
#include "CourseWareSDK/AVCourseWare/QVTCourseWarePlayerAdapter.h"
#include "CourseWareSDK/QVTCourseWareLog.h"

#include <cmath>

namespace qvt {

std::shared_ptr<QVTAVCourseWare> QVTAVCourseWare::initWithScalingMode(std::uint64_t scalingMode,
                                                                      QVTCourseWarePlayerMaker makePlayer) {
    // make_shared needs a public constructor; the private Token argument marks it as meant for
    // this function.
    return std::make_shared<QVTAVCourseWare>(Token{}, scalingMode, std::move(makePlayer));
}

QVTAVCourseWare::QVTAVCourseWare(Token, std::uint64_t scalingMode, QVTCourseWarePlayerMaker makePlayer)
    : scalingMode_(scalingMode), makePlayer_(std::move(makePlayer)) {}

QVTAVCourseWare::~QVTAVCourseWare() {
    QVT_LOG_INFO(courseWareLog(), "QVTAVCourseWare dealloc");
    // The player is detached before it is stopped, so a status it reports on the way does not come
    // back to an object being destroyed. player_ is used directly because player() could create a
    // new one here.
    retryCall_.cancel();
    if (player_) {
        player_->setDelegate({});
        player_->stop();
        player_->destory();
    }
}

const QVTCourseWarePlayerPtr& QVTAVCourseWare::player() {
    if (!player_) {
        // The system media player back-end, always in fit mode.
        player_ = makePlayer_ ? makePlayer_(1, 0) : QVTMakeRecordedVideoCourseWarePlayer(1, 0);
        // A maker may return null; the clock player then stands in, so callers can use the result
        // without a test.
        if (!player_) player_ = std::make_shared<QVTCourseWareClockPlayer>();
        player_->setDelegate(std::weak_ptr<QVTCourseWarePlayerDelegate>(
            std::static_pointer_cast<QVTAVCourseWare>(shared_from_this())));
    }
    return player_;
}

std::optional<QVTError> QVTAVCourseWare::loadURL(const std::optional<std::string>& url, std::uint64_t type) {
    QVT_LOG_INFO(courseWareLog(), "加载视频:{}", url.value_or("(null)"));
    if (!url) {
        QVT_LOG_ERROR(courseWareLog(), "加载音视频 url为nil");
        return QVTCourseWareErrors::avCourseWareErrorWithErrorCode(QVTAVCourseWareErrorEmptyURL);
    }
    if (qvt_isBlankString(*url)) {
        QVT_LOG_ERROR(courseWareLog(), "加载音视频 url absoluteString 为空");
        return QVTCourseWareErrors::avCourseWareErrorWithErrorCode(QVTAVCourseWareErrorEmptyURL);
    }
    // The player may report within loadURL, and a delegate may then let go of the last outside
    // reference; this one keeps the object alive to the end.
    auto keep = shared_from_this();
    notifyWillLoad();
    if (type == 1)
        player()->create(view());
    else if (type == 0)
        player()->create(nullptr);
    // An address the player refuses does not show in the return value; it arrives as a failed
    // status.
    player()->loadURL(url);
    return std::nullopt;
}

void QVTAVCourseWare::play() {
    QVT_LOG_INFO(courseWareLog(), "play");
    // Set before the call because the player may fail at once, and the retry reads this flag.
    playing_ = true;
    player()->play();
}

void QVTAVCourseWare::pause() {
    QVT_LOG_INFO(courseWareLog(), "pause");
    playing_ = false;
    player()->pause();
}

void QVTAVCourseWare::stop() {
    QVT_LOG_INFO(courseWareLog(), "stop");
    playing_ = false;
    player()->stop();
}

void QVTAVCourseWare::seekToTime(double t) {
    QVT_LOG_INFO(courseWareLog(), "seekToTime:{} {}", url().value_or(""), t);
    if (std::isnan(t)) {
        QVT_LOG_INFO(courseWareLog(), "seek的时间为nan {}", t);
        return;
    }
    const double position = player()->currentTime();
    // Small corrections are skipped to avoid needless jumps. At 5000 ms a seek to 5800 differs by
    // 800 and is dropped, while 6500 differs by 1500 and is done; exactly 1000 is dropped too.
    // With no usable position the seek goes ahead.
    if (std::isnan(position) || std::fabs(t - position) > 1000) {
        player()->seekToTime(t);
        return;
    }
    QVT_LOG_INFO(courseWareLog(), "相差绝对值没有超过1秒 {} {}", t, position);
}

// These calls go through player(), so even a query creates the player if there is none yet.
double QVTAVCourseWare::currentTime() { return player()->currentTime(); }
double QVTAVCourseWare::totalTime() { return player()->totalTime(); }
double QVTAVCourseWare::bufferDuration() { return player()->bufferDuration(); }
float QVTAVCourseWare::rate() { return player()->rate(); }
void QVTAVCourseWare::setRate(float rate) { player()->setRate(rate); }

void QVTAVCourseWare::setStatus(std::uint64_t status) {
    // Stored first, so a delegate that reads status() during the call sees the new value.
    status_ = status;
    if (auto delegate = avDelegate_.lock()) delegate->avCourseWareStatusChange(*this, status);
}

void QVTAVCourseWare::playerStatusChange(QVTCourseWarePlayer& player, std::uint64_t status) {
    QVT_LOG_INFO(courseWareLog(), "player:{} statusChange:{}", url().value_or(""), status);
    auto keep = shared_from_this();
    switch (status) {
        case QVTCourseWarePlayerStatusURLTaken:
            notifyDidLoad(std::nullopt);
            break;
        case QVTCourseWarePlayerStatusReady:
            // Stays true through buffering, seeking and the end; a failure clears it.
            playable_ = true;
            setStatus(QVTAVCourseWareStatusReady);
            break;
        case QVTCourseWarePlayerStatusBuffering:
            setStatus(QVTAVCourseWareStatusBuffering);
            break;
        case QVTCourseWarePlayerStatusSeekFinished:
            setStatus(QVTAVCourseWareStatusSeeked);
            break;
        case QVTCourseWarePlayerStatusEnded:
            setStatus(QVTAVCourseWareStatusEnded);
            break;
        case QVTCourseWarePlayerStatusFailed: {
            error_ = player.error();
            // Keep where the class was, to come back there after the retry.
            const double position = player.currentTime();
            // A zero or unusable position leaves the earlier one. If playback fails at 42000 ms
            // and the next address is refused at 0, the retry after that still returns to 42000.
            if (std::isfinite(position) && position > 0) resumeAt_ = position;
            playable_ = false;
            setStatus(QVTAVCourseWareStatusFailed);
            // Code 1 is a wrong-state error, such as play without an address in the clock player;
            // another address is not tried for it.
            const bool stateError = error_ && error_->domain() == QVTErrorDomain::AVPlayer && error_->code() == 1;
            if (!stateError) {
                const unsigned delay = retryInterval();
                std::weak_ptr<QVTAVCourseWare> weak = weakSelf<QVTAVCourseWare>();
                // Cancelling first leaves at most one retry pending. The weak pointer lets the
                // courseware be released while it waits.
                retryCall_.cancel();
                retryCall_ = dispatchAfter(static_cast<TimeInterval>(delay), [weak, delay] {
                    if (auto self = weak.lock()) self->retryAfterRetryInterval(delay);
                });
            }
            break;
        }
        default:
            break;
    }
}

void QVTAVCourseWare::retryAfterRetryInterval(unsigned delay) {
    auto next = getBackUpUrl();
    QVT_LOG_INFO(courseWareLog(), "retryAfterRetryInterval:{} url:{}", delay, next.value_or("(null)"));
    auto keep = shared_from_this();
    // Stops the player itself, because this class's stop() would clear playing_, which decides
    // below whether to resume.
    player()->stop();
    player()->loadURL(next);
    // The teacher's state decides: a paused class stays paused, at its position.
    if (resumeAt_) player()->seekToTime(*resumeAt_);
    if (playing_) player()->play();
}

}  // namespace qvt
