/*
 * Decodes a sound, then models playback purely as elapsed time on the monotonic clock. The
 * position is offset_ plus, while playing, the time since startedAt_. play() schedules a delayed
 * call for the end of the run; pause() and stop() cancel it, and otherwise finished() rewinds and
 * tells the delegate.
 */
#include "Platform/Media/AVAudioPlayer.h"

#include <cmath>

namespace qvt {

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURL(const std::filesystem::path& url, std::string* error) {
    auto result = decodeAudioFile(url);
    if (!result.audio) {
        if (error) *error = result.error;
        return nullptr;
    }
    auto player = std::shared_ptr<AVAudioPlayer>(new AVAudioPlayer(std::move(*result.audio)));
    player->url_ = url;
    return player;
}

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithData(std::string_view bytes, std::string* error) {
    auto result = decodeAudio(bytes);
    if (!result.audio) {
        if (error) *error = result.error;
        return nullptr;
    }
    return std::shared_ptr<AVAudioPlayer>(new AVAudioPlayer(std::move(*result.audio)));
}

AVAudioPlayer::~AVAudioPlayer() { end_.cancel(); }

double AVAudioPlayer::currentTime() const {
    const double d = duration();
    if (d <= 0) return 0;
    // offset_ runs on through the loops, so the remainder is the place in the current pass: 5 s
    // into a 2 s sound gives 1.
    const double run = offset_ + (playing_ ? monotonicNow() - startedAt_ : 0);
    return std::fmod(run, d);
}

bool AVAudioPlayer::play() {
    if (playing_) return true;
    const double d = duration();
    if (d <= 0) return false;
    playing_ = true;
    startedAt_ = monotonicNow();
    if (loops_ >= 0) {
        // With d = 2 and loops_ = 2 the run lasts 6 s; resumed at offset 5, it ends 1 s later.
        const double total = d * static_cast<double>(loops_ + 1);
        std::weak_ptr<AVAudioPlayer> weak = weak_from_this();
        end_ = dispatchAfter(std::max(0.0, total - offset_), [weak] {
            if (auto self = weak.lock()) self->finished();
        });
    }
    return true;
}

void AVAudioPlayer::pause() {
    if (!playing_) return;
    offset_ += monotonicNow() - startedAt_;
    playing_ = false;
    end_.cancel();
}

void AVAudioPlayer::stop() {
    playing_ = false;
    offset_ = 0;
    end_.cancel();
}

void AVAudioPlayer::finished() {
    playing_ = false;
    offset_ = 0;
    auto keep = shared_from_this();  // the delegate may drop its last reference
    if (auto d = delegate_.lock()) d->audioPlayerDidFinishPlaying(*this, true);
}

}  // namespace qvt
