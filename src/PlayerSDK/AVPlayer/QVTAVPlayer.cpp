/*
 * Plays one URL through the system player behind the shared QVTPlayer interface. loadURL just
 * checks and stores the address; play() builds the item, its observers, the player and the layer,
 * then sets the rate. A play or seek asked for before the item is ready is remembered in two flags
 * and time_, and onItemStatus applies it once the item reports ReadyToPlay. Observers turn item
 * events into sendStatus calls and hold the player weakly. play() reuses an existing item, so a
 * newly loaded URL is picked up after stop() or destory() has dropped the old one.
 */
#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/UIColor.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>

namespace qvt {

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // byte above 127 in a plain char may be.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The path of a "file" URL with its escapes undone; none for other URLs.
std::optional<std::string> filePath(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || lower(url.substr(0, colon)) != "file") return std::nullopt;
    std::string rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
        rest = rest.substr(2);
        auto slash = rest.find('/');
        rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both hex digits are checked first because std::stoi throws on text it cannot parse;
        // "%zz" or a "%" cut off at the end is copied as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

QVTError platformError(const AVMediaError& e) {
    return QVTError("AVFoundationErrorDomain", e.code, boost::json::object{{std::string(NSLocalizedDescriptionKey), e.description}});
}

}  // namespace

QVTAVPlayer::~QVTAVPlayer() { endObserving(); }

void QVTAVPlayer::create(const std::shared_ptr<UIView>& view) {
    setView(view);
    if (!view) return;
    view->setBackgroundColor(UIColor::blackColor());
    installGestures(view);
    std::weak_ptr<QVTAVPlayer> weak = std::static_pointer_cast<QVTAVPlayer>(shared_from_this());
    view->setLayoutSubviewsCallback([weak](UIView& v) {
        if (auto self = weak.lock(); self && self->playerLayer_) self->playerLayer_->setFrame(v.bounds());
    });
    makeVolumeView();
}

void QVTAVPlayer::loadURL(const std::optional<std::string>& url) {
    bool accepted = url && !qvt_isBlankString(*url);
    if (accepted) {
        if (auto path = filePath(*url)) {
            std::error_code ec;
            // The error_code overload answers false for a path it cannot look up instead of
            // throwing. URLs of other schemes are accepted without a probe.
            accepted = std::filesystem::is_regular_file(*path, ec);
        }
    }
    if (!accepted) {
        setError(avErrorWithErrorCode(2));
        sendStatus(QVTPlayerStatusFailed);
        return;
    }
    setUrl(url);
    sendStatus(QVTPlayerStatusPrepared);
}

void QVTAVPlayer::play() {
    shouldPlayAfterPrepare_ = true;
    if (!playerItem_) {
        if (!url()) return;
        playerItem_ = AVPlayerItem::playerItemWithURL(*url(), center_);
        observe(playerItem_);
    }
    if (!player_) {
        player_ = AVPlayer::playerWithPlayerItem(playerItem_);
        playerLayer_ = AVPlayerLayer::playerLayerWithPlayer(player_);
        playerLayer_->setVideoGravity(scalingMode() == 1 ? AVLayerVideoGravity::ResizeAspectFill
                                                         : AVLayerVideoGravity::ResizeAspect);
        if (auto v = view()) {
            playerLayer_->setFrame(v->bounds());
            v->insertSubview(playerLayer_->view(), 0);
        }
    }
    player_->setRate(rate());
}

bool QVTAVPlayer::isPlaying() { return player_ && player_->rate() != 0; }

void QVTAVPlayer::pause() {
    shouldPlayAfterPrepare_ = false;
    if (player_) player_->pause();
}

void QVTAVPlayer::stop() {
    shouldPlayAfterPrepare_ = false;
    if (player_) player_->pause();
    endObserving();
    playerItem_.reset();
    player_.reset();
}

void QVTAVPlayer::seekToTime(double milliseconds) {
    // Written as a negated test so that NaN, for which the comparison is false, also becomes 0.
    if (!(milliseconds >= 0)) milliseconds = 0;
    // Milliseconds stay: a whole-second target would move a scrub by up to a second.
    const double seconds = milliseconds / 1000.0;
    if (player_ && playerItem_ && playerItem_->status() == AVPlayerItemStatus::ReadyToPlay) {
        shouldSeekAfterPrepare_ = false;
        std::weak_ptr<QVTAVPlayer> weak = std::static_pointer_cast<QVTAVPlayer>(shared_from_this());
        playerItem_->seekToTime(seconds, [weak](bool) {
            if (auto self = weak.lock()) self->sendStatus(QVTPlayerStatusSeekFinished);
        });
    } else {
        // Not ready yet: the latest target wins, and onItemStatus replays it. A seek to 1500 is
        // kept as 1500 ms and reaches the item as 1.5 s.
        time_ = milliseconds;
        shouldSeekAfterPrepare_ = true;
    }
}

double QVTAVPlayer::currentTime() {
    if (!playerItem_) return std::numeric_limits<double>::quiet_NaN();
    return playerItem_->currentTime() * 1000.0;
}

double QVTAVPlayer::totalTime() {
    // NaN means there is no item. panChanged treats a non-finite total as no upper limit, where 0
    // would pin the scrub to the start.
    if (!playerItem_) return std::numeric_limits<double>::quiet_NaN();
    return playerItem_->duration() * 1000.0;
}

double QVTAVPlayer::bufferDuration() {
    if (!playerItem_) return 0;
    auto ranges = playerItem_->loadedTimeRanges();
    if (ranges.empty()) return 0;
    // The end of the first buffered range as a position on the timeline, not its length: a range
    // starting at 10 s and lasting 5 s gives 15000.
    return (ranges.front().start + ranges.front().duration) * 1000.0;
}

// Runs at once on the main thread, otherwise it is queued there. The queued work holds the player
// weakly, so it does nothing if the last owner lets go first.
void QVTAVPlayer::destory() {
    auto work = [weak = std::weak_ptr<QVTPlayer>(shared_from_this())] {
        auto self = std::static_pointer_cast<QVTAVPlayer>(weak.lock());
        if (!self) return;
        if (self->playerLayer_) self->playerLayer_->removeFromSuperlayer();
        self->playerLayer_.reset();
        self->endObserving();
        self->playerItem_.reset();
        self->player_.reset();
    };
    if (isMainThread())
        work();
    else
        dispatchMain(work);
}

bool QVTAVPlayer::isMuted() const { return player_ ? player_->isMuted() : false; }

void QVTAVPlayer::setMuted(bool muted) {
    if (player_) player_->setMuted(muted);
}

void QVTAVPlayer::setRate(float rate) {
    QVTPlayer::setRate(rate);
    // A non-zero rate starts playback, so a paused player is left alone; play() picks up the
    // stored rate later.
    if (isPlaying()) player_->setRate(rate);
}

// Unlike pause(), this leaves shouldPlayAfterPrepare_ as it was, so a scrub does not withdraw an
// earlier play().
void QVTAVPlayer::scrubPause() {
    if (player_) player_->pause();
}

void QVTAVPlayer::scrubResume() {
    // Scrubbing keeps the chosen speed.
    if (player_) player_->setRate(rate());
}

void QVTAVPlayer::endObserving() {
    for (auto& d : observations_) d.dispose();
    observations_.clear();
}

void QVTAVPlayer::observe(const std::shared_ptr<AVPlayerItem>& item) {
    endObserving();
    std::weak_ptr<QVTAVPlayer> weak = std::static_pointer_cast<QVTAVPlayer>(shared_from_this());
    // The item's observers would form a cycle if they held the item strongly, so they lock a weak
    // reference when called.
    std::weak_ptr<AVPlayerItem> weakItem = item;
    observations_.push_back(item->addObserver("status", [weak] {
        if (auto self = weak.lock()) self->onItemStatus();
    }));
    observations_.push_back(item->addObserver("playbackBufferEmpty", [weak, weakItem] {
        auto self = weak.lock();
        auto it = weakItem.lock();
        if (self && it && it->isPlaybackBufferEmpty()) self->sendStatus(QVTPlayerStatusBuffering);
    }));
    observations_.push_back(item->addObserver("playbackLikelyToKeepUp", [weak, weakItem] {
        auto self = weak.lock();
        auto it = weakItem.lock();
        // A keep-up signal arriving after the end must not turn Ended back into Ready.
        if (self && it && it->isPlaybackLikelyToKeepUp() && self->status() != QVTPlayerStatusEnded)
            self->sendStatus(QVTPlayerStatusReady);
    }));
    // Only this player's own item drives it: notifications of other items are never seen here.
    auto& center = center_ ? *center_ : NotificationCenter::defaultCenter();
    auto on = [&](std::string_view name, std::function<void(QVTAVPlayer&, const Notification&)> f) {
        observations_.push_back(center.addObserverForName(std::string(name), item, [weak, f](const Notification& n) {
            if (auto self = weak.lock()) f(*self, n);
        }));
    };
    on(AVPlayerItemDidPlayToEndTimeNotification, [](QVTAVPlayer& self, const Notification&) {
        if (self.repeat()) {
            // Seeks on the item directly, so a loop sends neither SeekFinished nor Ended.
            if (self.playerItem_) self.playerItem_->seekToTime(0);
            if (self.player_) self.player_->setRate(self.rate());
        } else {
            self.sendStatus(QVTPlayerStatusEnded);
        }
    });
    on(AVPlayerItemFailedToPlayToEndTimeNotification, [](QVTAVPlayer& self, const Notification& n) {
        // A missing or wrongly typed field leaves code 0 or empty text; Failed is sent all the
        // same.
        std::int64_t code = 0;
        std::string text;
        if (auto* e = n.userInfo.if_contains(AVPlayerItemFailedToPlayToEndTimeErrorKey); e && e->is_object()) {
            if (auto* c = e->as_object().if_contains("code"); c && c->is_int64()) code = c->as_int64();
            if (auto* d = e->as_object().if_contains("description"); d && d->is_string()) text = d->as_string().c_str();
        }
        self.setError(avErrorWithNSError(platformError(AVMediaError{code, text})));
        self.sendStatus(QVTPlayerStatusFailed);
    });
    on(AVPlayerItemPlaybackStalledNotification, [](QVTAVPlayer& self, const Notification&) {
        self.sendStatus(QVTPlayerStatusBuffering);
    });
    // An error-log entry is a note (a segment retried, a read that failed once): logged, not fatal.
    on(AVPlayerItemNewErrorLogEntryNotification, [](QVTAVPlayer& self, const Notification&) {
        QVT_LOG_WARN(QVTLivePlayerLogger::sharedLogger(), "player item error log entry: {}", self.url().value_or(""));
    });
    on(AVPlayerItemNewAccessLogEntryNotification, [](QVTAVPlayer& self, const Notification&) {
        self.sendStatus(QVTPlayerStatusReady);
    });
    on(AVPlayerItemMediaSelectionDidChangeNotification, [](QVTAVPlayer&, const Notification&) {});
}

void QVTAVPlayer::onItemStatus() {
    if (!playerItem_) return;
    switch (playerItem_->status()) {
        case AVPlayerItemStatus::Failed:
            // The error is set before the status goes out, so a delegate can read error() inside
            // its callback.
            if (auto& e = playerItem_->error()) setError(avErrorWithNSError(platformError(*e)));
            sendStatus(QVTPlayerStatusFailed);
            break;
        case AVPlayerItemStatus::ReadyToPlay:
            // The seek comes before the rate, so playback is started after the move to the
            // requested position is asked for. The item is ready now, so seekToTime takes its
            // direct branch and clears the pending flag.
            if (shouldSeekAfterPrepare_) seekToTime(time_);
            if (shouldPlayAfterPrepare_ && player_) player_->setRate(rate());
            sendStatus(QVTPlayerStatusReady);
            break;
        case AVPlayerItemStatus::Unknown: break;
    }
}

}  // namespace qvt
