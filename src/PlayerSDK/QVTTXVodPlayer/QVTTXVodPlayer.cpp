/*
 * Drives one TXVodPlayer and turns its play events into player statuses. Nearly every call goes
 * through vodPlayer(), which builds and configures the kit player on first use and attaches a
 * Listener that forwards events. Callers speak milliseconds and the kit speaks seconds, so each
 * time value is scaled on its way through. destory() detaches and drops the kit player on the main
 * thread.
 */
#include "PlayerSDK/QVTTXVodPlayer/QVTTXVodPlayer.h"

#include "Platform/Runtime/Dispatch.h"

namespace qvt {

// Holds its owner weakly because the owner holds it in delegateProxy_; a strong pointer back would
// keep both alive for good. An event that arrives after the owner is gone is dropped.
class QVTTXVodPlayer::Listener : public TXVodPlayListener {
public:
    explicit Listener(std::weak_ptr<QVTTXVodPlayer> owner) : owner_(std::move(owner)) {}
    void onPlayEvent(TXVodPlayer&, int event, const boost::json::object&) override {
        auto owner = owner_.lock();
        if (!owner) return;
        if (auto status = statusForEvent(event)) owner->sendStatus(*status);
    }

private:
    std::weak_ptr<QVTTXVodPlayer> owner_;
};

QVTTXVodPlayer::~QVTTXVodPlayer() {
    // Reads the field and not vodPlayer(), which would build a new kit player and call
    // shared_from_this() on an object already being destroyed.
    if (vodPlayer_) vodPlayer_->stopPlay();
}

std::optional<unsigned> QVTTXVodPlayer::statusForEvent(int event) {
    switch (event) {
        case PLAY_EVT_VOD_PLAY_PREPARED: return QVTPlayerStatusPrepared;
        case PLAY_EVT_VOD_LOADING_END: return QVTPlayerStatusReady;
        case PLAY_EVT_PLAY_LOADING: return QVTPlayerStatusBuffering;
        case PLAY_EVT_PLAY_END: return QVTPlayerStatusEnded;
        case -2301:
        case -2303:
        case -2305: return QVTPlayerStatusFailed;
        default: return std::nullopt;
    }
}

const std::shared_ptr<TXVodPlayer>& QVTTXVodPlayer::vodPlayer() {
    if (!vodPlayer_) {
        vodPlayer_ = std::make_shared<TXVodPlayer>();
        vodPlayer_->setEnableHWAcceleration(true);
        vodPlayer_->setConfig(TXVodPlayConfig{true, 0.02});
        // shared_from_this() needs a shared_ptr that already owns this object, so the first call
        // to vodPlayer() must not come from a constructor.
        delegateProxy_ = std::make_shared<Listener>(std::static_pointer_cast<QVTTXVodPlayer>(shared_from_this()));
        vodPlayer_->setVodDelegate(delegateProxy_);
    }
    return vodPlayer_;
}

void QVTTXVodPlayer::create(const std::shared_ptr<UIView>& view) {
    fatherView_ = view;
    setView(view);
    TXVodPlayer::setLogLevel(6);
    vodPlayer()->setupVideoWidget(view, 0);
    vodPlayer()->setRenderMode(scalingMode() == 1 ? 0 : 1);
    installGestures(view);
    makeVolumeView();
}

void QVTTXVodPlayer::loadURL(const std::optional<std::string>& url) {
    setUrl(url);
    urlPath_ = url.value_or("");
    vodPlayer()->startVodPlay(urlPath_);
}

void QVTTXVodPlayer::play() {
    // Starts the URL again from the current position: at 12500 ms the start time is 12.5 s. The
    // start time has to be set before startVodPlay.
    vodPlayer()->setStartTime(currentTime() / 1000.0);
    vodPlayer()->startVodPlay(urlPath_);
}

void QVTTXVodPlayer::setStartTime(double milliseconds) {
    vodPlayer()->setStartTime(milliseconds / 1000.0);
    vodPlayer()->startVodPlay(urlPath_);
}

bool QVTTXVodPlayer::isPlaying() { return vodPlayer()->isPlaying(); }
void QVTTXVodPlayer::pause() { vodPlayer()->pause(); }
void QVTTXVodPlayer::stop() { vodPlayer()->stopPlay(); }
void QVTTXVodPlayer::seekToTime(double milliseconds) { vodPlayer()->seek(milliseconds / 1000.0); }
double QVTTXVodPlayer::currentTime() { return vodPlayer()->currentPlaybackTime() * 1000.0; }
double QVTTXVodPlayer::totalTime() { return vodPlayer()->duration() * 1000.0; }
double QVTTXVodPlayer::bufferDuration() { return vodPlayer()->playableDuration() * 1000.0; }

void QVTTXVodPlayer::destory() {
    auto work = [weak = std::weak_ptr<QVTPlayer>(shared_from_this())] {
        auto self = std::static_pointer_cast<QVTTXVodPlayer>(weak.lock());
        if (!self) return;
        if (self->vodPlayer_) {
            // The delegate goes first, so events raised by stopPlay are not sent on as statuses.
            self->vodPlayer_->setVodDelegate({});
            self->vodPlayer_->stopPlay();
        }
        self->vodPlayer_.reset();
        self->delegateProxy_.reset();
        self->setDelegate(nullptr);
    };
    if (isMainThread())
        work();
    else
        dispatchMain(work);
}

void QVTTXVodPlayer::setMuted(bool muted) {
    mutedFlag_ = muted;
    vodPlayer()->setMute(muted);
}

void QVTTXVodPlayer::setRate(float rate) {
    QVTPlayer::setRate(rate);
    vodPlayer()->setRate(rate);
}

void QVTTXVodPlayer::scrubResume() { vodPlayer()->resume(); }

}  // namespace qvt
