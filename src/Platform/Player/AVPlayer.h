#pragma once

// Recorded-media playback shaped like the platform's player: an item (one media URL or file, opened and
// read ahead on its own thread through FFmpeg), a player that gives it a rate, and a layer that shows its
// frames in a video view. Time runs on the clock: the item's position advances with the clock while it
// plays and its buffer covers the position; frames are decoded only when the layer shows them.

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Reactive/Disposable.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/VideoFrameView.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

// The item's notifications (names in NotificationCenter.h) carry the item as their object; the
// failed-to-play-to-end one carries {"code": n, "description": "…"} under its error key.

enum class AVPlayerItemStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

// A failure of the media layer: FFmpeg's error code (negative) and its text.
struct AVMediaError {
    std::int64_t code = 0;
    std::string description;
    friend bool operator==(const AVMediaError&, const AVMediaError&) = default;
};

struct AVTimeRange {
    double start = 0;     // seconds
    double duration = 0;  // seconds
};

class AVPlayer;

// One media URL ("http://…", "https://…", "file://…" or a plain path). Main thread only, except where said.
class AVPlayerItem : public std::enable_shared_from_this<AVPlayerItem> {
public:
    // Starts opening at once, on the item's own thread; `center` receives the item's notifications (the
    // default centre when none).
    static std::shared_ptr<AVPlayerItem> playerItemWithURL(const std::string& url, NotificationCenter* center = nullptr);
    ~AVPlayerItem();
    AVPlayerItem(const AVPlayerItem&) = delete;
    AVPlayerItem& operator=(const AVPlayerItem&) = delete;

    const std::string& url() const;
    AVPlayerItemStatus status() const;
    const std::optional<AVMediaError>& error() const;
    // Seconds; NaN until the item is ready (and for media without a known length).
    double duration() const;
    // Seconds into the media.
    double currentTime() const;
    // What is read and held from the current position on (one range; empty before anything is read).
    std::vector<AVTimeRange> loadedTimeRanges() const;
    bool isPlaybackBufferEmpty() const;
    bool isPlaybackLikelyToKeepUp() const;
    // Picture size in pixels (zero until ready or without video).
    int videoWidth() const;
    int videoHeight() const;
    double nominalFrameRate() const;

    // Key-value observation of "status", "playbackBufferEmpty", "playbackLikelyToKeepUp" and
    // "loadedTimeRanges": `changed` runs on the main queue after each change (and once at once with
    // `initial`) until the answer is disposed.
    Disposable addObserver(const std::string& key, std::function<void()> changed, bool initial = true);

    // Moves exactly to `seconds` (clamped to 0 … duration); `completion(finished)` runs once on the main
    // queue: true when the position is reached, false when a later seek or the item's end replaced it.
    void seekToTime(double seconds, std::function<void(bool finished)> completion = nullptr);

    // How many seconds of media ahead of the position must be held to count as keeping up (2 s).
    void setForwardBufferDuration(double seconds);
    // The most media bytes read ahead and held (64 MiB): reading waits while this much is held.
    void setMaximumBufferBytes(std::size_t bytes);

    // The picture at the current position, decoding forward from the nearest key frame as needed; none
    // before the first frame is read. The same position gives the same picture without decoding again.
    std::shared_ptr<UIImage> copyPixelBufferForCurrentTime();
    // Frames decoded and pictures made so far (for tests and benchmarks).
    std::size_t framesDecoded() const;
    std::size_t picturesMade() const;

    struct Engine;

private:
    friend class AVPlayer;
    AVPlayerItem() = default;
    void setPlayRate(double rate);
    std::shared_ptr<Engine> engine_;
};

// Plays one item at a rate. Main thread only.
class AVPlayer : public std::enable_shared_from_this<AVPlayer> {
public:
    static std::shared_ptr<AVPlayer> playerWithPlayerItem(std::shared_ptr<AVPlayerItem> item);
    ~AVPlayer();

    const std::shared_ptr<AVPlayerItem>& currentItem() const { return item_; }
    // 0 paused; any other value plays at that speed. The end of the item sets it to 0.
    float rate() const { return rate_; }
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    bool isMuted() const { return muted_; }
    void setMuted(bool muted) { muted_ = muted; }
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume < 0 ? 0 : volume > 1 ? 1 : volume; }
    double currentTime() const;
    void seekToTime(double seconds, std::function<void(bool)> completion = nullptr);
    // Plays `item` (or nothing) from now on at the player's rate; the previous item stops where it is.
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item);
    // Key-value observation of "rate" and "currentItem": `changed` runs on the main queue after each
    // change (and once at once with `initial`) until the answer is disposed.
    Disposable addObserver(const std::string& key, std::function<void()> changed, bool initial = true);

private:
    AVPlayer() = default;
    void attach();
    void notify(const std::string& key);
    std::shared_ptr<AVPlayerItem> item_;
    std::shared_ptr<std::map<std::string, std::map<std::uint64_t, std::function<void()>>>> observers_ =
        std::make_shared<std::map<std::string, std::map<std::uint64_t, std::function<void()>>>>();
    std::uint64_t nextObserver_ = 1;
    float rate_ = 0;
    float volume_ = 1;
    bool muted_ = false;
};

enum class AVLayerVideoGravity { ResizeAspect, ResizeAspectFill, Resize };

// Shows a player's pictures in a video view, on a display tick on the clock. Main thread only.
class AVPlayerLayer : public std::enable_shared_from_this<AVPlayerLayer> {
public:
    static std::shared_ptr<AVPlayerLayer> playerLayerWithPlayer(std::shared_ptr<AVPlayer> player);
    ~AVPlayerLayer();

    // The view the pictures go to; put it where the video belongs.
    const std::shared_ptr<VideoFrameView>& view() const { return view_; }
    void setFrame(const CGRect& frame);
    CGRect frame() const;
    AVLayerVideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(AVLayerVideoGravity gravity);
    // Display ticks per second (the media's frame rate, at most 30, by default).
    void setPreferredFramesPerSecond(double fps);
    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    // Shows the picture for the current position now.
    void displayNow();
    void removeFromSuperlayer();

private:
    AVPlayerLayer() = default;
    void arm();
    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<VideoFrameView> view_;
    AVLayerVideoGravity gravity_ = AVLayerVideoGravity::ResizeAspect;
    double fps_ = 0;
    std::shared_ptr<Timer> tick_;
    Disposable statusObservation_;
    Disposable itemObservation_;
};

}  // namespace qvt
