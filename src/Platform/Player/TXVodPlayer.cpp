/*
 * Plays one URL at a time by joining an item, a player and a layer, and turns item status, buffer
 * changes and end notifications into the numeric play events of the delegate. startVodPlay tears
 * down what ran before and builds the three anew. Widget, render mode, mute, rate and start time
 * live in fields, so they can be set before playback and outlast teardown. The observers capture
 * weak references and so don't keep the player alive.
 */
#include "Platform/Player/TXVodPlayer.h"

#include <atomic>
#include <cmath>

namespace qvt {

namespace {
std::atomic<int> gLogLevel{0};
// rfind with position 0 can match only at the very start, which makes this a case-sensitive prefix
// test.
bool isNetworkURL(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }
}  // namespace

void TXVodPlayer::setLogLevel(int level) { gLogLevel = level; }
int TXVodPlayer::logLevel() { return gLogLevel.load(); }

TXVodPlayer::~TXVodPlayer() { teardown(); }

void TXVodPlayer::setupVideoWidget(const std::shared_ptr<UIView>& view, std::size_t index) {
    widget_ = view;
    widgetIndex_ = index;
    if (layer_ && view) {
        layer_->setFrame(view->bounds());
        view->insertSubview(layer_->view(), index);
    }
}

void TXVodPlayer::setRenderMode(int mode) {
    renderMode_ = mode;
    if (layer_)
        layer_->setVideoGravity(mode == 0 ? AVLayerVideoGravity::ResizeAspectFill : AVLayerVideoGravity::ResizeAspect);
}

void TXVodPlayer::event(int code) {
    if (auto d = delegate_.lock()) d->onPlayEvent(*this, code, {});
}

// Observers go first, so that releasing the player and the item can't send events of a playback
// that is over. With nothing playing this changes nothing.
void TXVodPlayer::teardown() {
    for (auto& o : observations_) o.dispose();
    observations_.clear();
    if (layer_) layer_->removeFromSuperlayer();
    layer_.reset();
    player_.reset();
    item_.reset();
    loading_ = false;
}

int TXVodPlayer::startVodPlay(const std::string& url) {
    teardown();
    url_ = url;
    paused_ = false;
    // Loading ends (2014) once the first data is in.
    loading_ = true;
    item_ = AVPlayerItem::playerItemWithURL(url, center_.get());
    player_ = AVPlayer::playerWithPlayerItem(item_);
    player_->setMuted(muted_);
    layer_ = AVPlayerLayer::playerLayerWithPlayer(player_);
    setRenderMode(renderMode_);
    // A widget given while no layer existed was only stored; now that there is a layer it is put
    // in place.
    if (auto v = widget_.lock()) setupVideoWidget(v, widgetIndex_);
    // The observers need an object owned by a shared_ptr; otherwise this stays empty and they all
    // return early.
    std::weak_ptr<TXVodPlayer> weak = weak_from_this();
    std::weak_ptr<AVPlayerItem> weakItem = item_;
    const double start = startTime_;
    observations_.push_back(item_->addObserver(
        "status",
        [weak, weakItem, start] {
            auto self = weak.lock();
            auto item = weakItem.lock();
            if (!self || !item) return;
            if (item->status() == AVPlayerItemStatus::Failed) {
                self->event(isNetworkURL(self->url_) ? PLAY_ERR_NET_DISCONNECT : PLAY_ERR_FILE_NOT_FOUND);
            } else if (item->status() == AVPlayerItemStatus::ReadyToPlay) {
                // The seek comes before the rate is set, so that playback doesn't start running at
                // 0.
                if (start > 0) item->seekToTime(start);
                self->event(PLAY_EVT_VOD_PLAY_PREPARED);
                // A pause() made during loading holds here. player_ is tested again because the
                // delegate may have stopped playback while handling the prepared event.
                if (!self->paused_ && self->player_) self->player_->setRate(self->rate_);
                self->event(PLAY_EVT_PLAY_BEGIN);
            }
        },
        false));
    observations_.push_back(item_->addObserver(
        "playbackBufferEmpty",
        [weak, weakItem] {
            auto self = weak.lock();
            auto item = weakItem.lock();
            if (!self || !item || item->status() != AVPlayerItemStatus::ReadyToPlay) return;
            // loading_ holds the last reported side, so repeated notices of the same buffer state
            // send one event.
            if (item->isPlaybackBufferEmpty() && !self->loading_) {
                self->loading_ = true;
                self->event(PLAY_EVT_PLAY_LOADING);
            } else if (!item->isPlaybackBufferEmpty() && self->loading_) {
                self->loading_ = false;
                self->event(PLAY_EVT_VOD_LOADING_END);
            }
        },
        false));
    observations_.push_back(center_->addObserverForName(std::string(AVPlayerItemDidPlayToEndTimeNotification), item_,
                                                        [weak](const Notification&) {
                                                            if (auto self = weak.lock()) self->event(PLAY_EVT_PLAY_END);
                                                        }));
    observations_.push_back(center_->addObserverForName(std::string(AVPlayerItemFailedToPlayToEndTimeNotification), item_,
                                                        [weak](const Notification&) {
                                                            if (auto self = weak.lock()) self->event(PLAY_ERR_NET_DISCONNECT);
                                                        }));
    return 0;
}

int TXVodPlayer::seek(double seconds) {
    if (!item_) return -1;
    item_->seekToTime(seconds);
    return 0;
}

void TXVodPlayer::pause() {
    paused_ = true;
    if (player_) player_->pause();
}

void TXVodPlayer::resume() {
    paused_ = false;
    if (player_) player_->setRate(rate_);
}

int TXVodPlayer::stopPlay() {
    teardown();
    return 0;
}

bool TXVodPlayer::isPlaying() const { return player_ && player_->rate() != 0; }

double TXVodPlayer::currentPlaybackTime() const { return item_ ? item_->currentTime() : 0; }

double TXVodPlayer::duration() const {
    if (!item_) return 0;
    const double d = item_->duration();
    // An unknown length may come as NaN or infinity, which callers get as 0.
    return std::isfinite(d) ? d : 0;
}

double TXVodPlayer::playableDuration() const {
    if (!item_) return 0;
    auto ranges = item_->loadedTimeRanges();
    // Where the first range ends on the timeline: start 10 and duration 5 give 15. Further ranges
    // don't count.
    return ranges.empty() ? 0 : ranges.front().start + ranges.front().duration;
}

void TXVodPlayer::setMute(bool mute) {
    muted_ = mute;
    if (player_) player_->setMuted(mute);
}

void TXVodPlayer::setRate(float rate) {
    rate_ = rate;
    // A non-zero rate would set a paused player running, so then the rate is only stored for
    // resume().
    if (player_ && player_->rate() != 0) player_->setRate(rate);
}

}  // namespace qvt
