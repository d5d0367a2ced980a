#pragma once

#include "Platform/Media/AudioDecoder.h"
#include "Platform/Runtime/Dispatch.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qvt {

class AVAudioPlayer;

class AVAudioPlayerDelegate {
public:
    virtual ~AVAudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) { (void)player; (void)successfully; }
    virtual void audioPlayerDecodeErrorDidOccur(AVAudioPlayer& player, const std::string& error) { (void)player; (void)error; }
};

// Plays a decoded sound on the clock: no audio device is used, but the sound takes its real duration
// (times 1 + numberOfLoops) and then tells its delegate, on the main queue. Main thread only.
class AVAudioPlayer : public std::enable_shared_from_this<AVAudioPlayer> {
public:
    // None (with the reason in `error`) for a missing file or one that does not decode.
    static std::shared_ptr<AVAudioPlayer> initWithContentsOfURL(const std::filesystem::path& url, std::string* error = nullptr);
    static std::shared_ptr<AVAudioPlayer> initWithData(std::string_view bytes, std::string* error = nullptr);
    ~AVAudioPlayer();

    void setDelegate(std::weak_ptr<AVAudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    // 0 plays once, n plays n + 1 times, a negative count loops until stopped.
    long numberOfLoops() const { return loops_; }
    void setNumberOfLoops(long loops) { loops_ = loops; }
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume < 0 ? 0 : volume > 1 ? 1 : volume; }

    const DecodedAudio& audio() const { return audio_; }
    double duration() const { return audio_.duration(); }
    const std::filesystem::path& url() const { return url_; }
    // Seconds into the sound (0 … duration).
    double currentTime() const;
    bool isPlaying() const { return playing_; }

    bool prepareToPlay() { return true; }
    // Starts (or resumes) from the current time; answers whether it plays.
    bool play();
    // Halts and keeps the position.
    void pause();
    // Halts and goes back to the start; the delegate hears nothing.
    void stop();

private:
    explicit AVAudioPlayer(DecodedAudio audio) : audio_(std::move(audio)) {}
    void finished();

    DecodedAudio audio_;
    std::filesystem::path url_;
    std::weak_ptr<AVAudioPlayerDelegate> delegate_;
    long loops_ = 0;
    float volume_ = 1;
    bool playing_ = false;
    double offset_ = 0;        // position when last halted, into the whole run (loops included)
    double startedAt_ = 0;     // monotonic time of the last play
    DelayedCall end_;
};

}  // namespace qvt
