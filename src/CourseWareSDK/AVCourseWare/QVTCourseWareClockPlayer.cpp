/*
 * Imitates a media player with a clock: it checks that an address can be reached, then computes
 * the position from elapsed time and rate without decoding anything. loadURL takes the address,
 * and the first play starts the check in prepare; once that succeeds the clock runs and a timer
 * stands for the end of the media. The position is a stored base plus the time since startedAt_,
 * so pausing, seeking and changing the rate must update the two together. A generation counter
 * makes answers for an earlier load or a stopped run count for nothing.
 */
#include "CourseWareSDK/AVCourseWare/QVTCourseWareClockPlayer.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/URLSession.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qvt {

namespace {

constexpr std::string_view kPlayerTexts[] = {"状态错误", "播放地址为空", "未知错误"};
constexpr QVTErrorCategory kPlayerErrors{QVTErrorDomain::AVPlayer, kPlayerTexts};

std::optional<std::filesystem::path> filePath(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed || parsed->scheme() != "file") return std::nullopt;
    return std::filesystem::path(std::string(parsed->path()));
}

}  // namespace

QVTCourseWareClockPlayer::~QVTCourseWareClockPlayer() { end_.cancel(); }

void QVTCourseWareClockPlayer::report(std::uint64_t status) {
    status_ = status;
    if (auto delegate = delegate_.lock()) delegate->playerStatusChange(*this, status);
}

void QVTCourseWareClockPlayer::fail(std::int64_t code, const std::string& text) {
    // Codes 1 to 3 take their text from the table and ignore the argument; others keep it, so a
    // 404 answer becomes code 404 with "HTTP 404".
    error_ = code >= 1 && code <= 3 ? kPlayerErrors.errorWithCode(code)
                                    : QVTError(std::string(QVTErrorDomain::AVPlayer), code,
                                               {{std::string(NSLocalizedDescriptionKey), text}});
    playing_ = false;
    ready_ = false;
    end_.cancel();
    report(QVTCourseWarePlayerStatusFailed);
}

void QVTCourseWareClockPlayer::loadURL(const std::optional<std::string>& url) {
    // Makes a check still running for the previous address stale, so its answer cannot mark the
    // new one ready.
    ++generation_;
    ready_ = false;
    preparing_ = false;
    playing_ = false;
    position_ = 0;
    end_.cancel();
    url_ = url;
    if (!url || qvt_isBlankString(*url)) {
        fail(2, "播放地址为空");
        return;
    }
    // A missing file is refused at once with the same error as a blank address. Remote addresses
    // pass here and are checked in prepare.
    if (auto path = filePath(*url); path && !std::filesystem::exists(*path)) {
        fail(2, "播放地址为空");
        return;
    }
    report(QVTCourseWarePlayerStatusURLTaken);
}

void QVTCourseWareClockPlayer::prepare() {
    if (preparing_ || ready_ || !url_) return;
    preparing_ = true;
    const std::uint64_t generation = generation_;
    std::weak_ptr<QVTCourseWareClockPlayer> weak = weak_from_this();
    auto done = [weak, generation](bool ok, std::int64_t code, std::string text) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->preparing_ = false;
        if (!ok) {
            self->fail(code, text);
            return;
        }
        self->ready_ = true;
        self->report(QVTCourseWarePlayerStatusReady);
        // Applied after ready_ is set; before that seekToTime would merely store the position
        // again.
        if (self->pendingSeek_) {
            const double at = *self->pendingSeek_;
            self->pendingSeek_.reset();
            self->seekToTime(at);
        }
        if (self->playing_) {
            // The clock starts now, not at play(): if play came at 10 s and the answer at 12 s,
            // those two seconds do not count as played.
            self->startedAt_ = monotonicNow();
            self->armEnd();
        }
    };
    if (filePath(*url_)) {
        // Put off to a later turn, so the ready status is not reported from inside play().
        dispatchMain([done] { done(true, 0, {}); });
        return;
    }
    URLRequest request(*url_);
    request.timeoutInterval = 20;
    auto task = URLSession::shared()->dataTask(
        std::move(request), nullptr, nullptr,
        [done](const HTTPURLResponse& response, const std::string&, const std::optional<QVTError>& error) {
            if (error) {
                done(false, error->code(), error->localizedDescription());
            } else if (response.statusCode >= 400) {
                done(false, response.statusCode, "HTTP " + std::to_string(response.statusCode));
            } else {
                done(true, 0, {});
            }
        });
    task->resume();
}

void QVTCourseWareClockPlayer::play() {
    if (!url_) {
        fail(1, "状态错误");
        return;
    }
    // A repeated play must not reset startedAt_, or the time played since then would be lost.
    if (playing_) return;
    playing_ = true;
    startedAt_ = monotonicNow();
    if (ready_)
        armEnd();
    else
        prepare();
}

void QVTCourseWareClockPlayer::pause() {
    if (!playing_) return;
    // Read while playing_ is still true; afterwards currentTime returns the old base without the
    // elapsed part.
    position_ = currentTime();
    playing_ = false;
    end_.cancel();
}

void QVTCourseWareClockPlayer::stop() {
    pause();
    // Drops the answer of a running check. The address is kept, so a later play checks it again.
    ++generation_;
    ready_ = false;
    preparing_ = false;
    position_ = 0;
}

void QVTCourseWareClockPlayer::seekToTime(double milliseconds) {
    const double target = std::max(0.0, milliseconds);
    if (!ready_) {
        // Before the player is ready just the latest target is kept, and it is carried out when
        // the check succeeds.
        pendingSeek_ = target;
        return;
    }
    position_ = duration_ > 0 ? std::min(target, duration_) : target;
    startedAt_ = monotonicNow();
    if (playing_) armEnd();
    std::weak_ptr<QVTCourseWareClockPlayer> weak = weak_from_this();
    dispatchMain([weak] {
        if (auto self = weak.lock()) self->report(QVTCourseWarePlayerStatusSeekFinished);
    });
}

double QVTCourseWareClockPlayer::currentTime() const {
    if (!playing_ || !ready_) return position_;
    // From a base of 2000 ms, 3 s at rate 1.5 add 4500, giving 6500.
    const double elapsed = (monotonicNow() - startedAt_) * 1000.0 * rate_;
    const double now = position_ + elapsed;
    return duration_ > 0 ? std::min(now, duration_) : now;
}

void QVTCourseWareClockPlayer::setRate(float rate) {
    // The time played so far is folded in at the old rate first; otherwise the new rate would
    // apply to it as well.
    position_ = currentTime();
    startedAt_ = monotonicNow();
    rate_ = rate;
    if (playing_ && ready_) armEnd();
}

void QVTCourseWareClockPlayer::armEnd() {
    end_.cancel();
    if (duration_ <= 0 || rate_ <= 0) return;
    // Counts from position_, so callers set startedAt_ to the present just before. With 60000 ms
    // in total, 15000 played and rate 1.5, 45 s remain and the timer runs 30 s.
    const double left = (duration_ - position_) / 1000.0 / rate_;
    std::weak_ptr<QVTCourseWareClockPlayer> weak = weak_from_this();
    end_ = dispatchAfter(std::max(0.0, left), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->position_ = self->duration_;
        self->playing_ = false;
        self->report(QVTCourseWarePlayerStatusEnded);
    });
}

void QVTCourseWareClockPlayer::destory() {
    stop();
    view_.reset();
}

}  // namespace qvt
