#pragma once

// An audio or video document, played through a recorded-video player, moving to the next address when
// playback fails.

#include "CourseWareSDK/QVTCourseWare.h"
#include "Platform/Runtime/Dispatch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTCourseWarePlayer;

// Player statuses as the recorded-video player reports them.
enum QVTCourseWarePlayerStatus : std::uint64_t {
    QVTCourseWarePlayerStatusURLTaken = 1,
    QVTCourseWarePlayerStatusReady = 2,
    QVTCourseWarePlayerStatusBuffering = 3,
    QVTCourseWarePlayerStatusSeekFinished = 4,
    QVTCourseWarePlayerStatusEnded = 5,
    QVTCourseWarePlayerStatusFailed = 6,
};

class QVTCourseWarePlayerDelegate {
public:
    virtual ~QVTCourseWarePlayerDelegate() = default;
    // Told after the player stored the status; on the main queue.
    virtual void playerStatusChange(QVTCourseWarePlayer& player, std::uint64_t status) = 0;
};

// What the audio/video courseware needs of a recorded-video player (times in milliseconds). The
// player module's QVTPlayer is the default (QVTCourseWarePlayerAdapter.h); QVTCourseWareClockPlayer is a
// least one that checks the address and runs on the clock, for hosts and tests without media.
class QVTCourseWarePlayer {
public:
    virtual ~QVTCourseWarePlayer() = default;
    // A view to draw into, or none for sound only.
    virtual void create(const UIViewPtr& view) = 0;
    // Takes the address (status 1 at once) or refuses it (status 6 at once); does not start playing.
    virtual void loadURL(const std::optional<std::string>& url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seekToTime(double milliseconds) = 0;
    virtual double currentTime() const = 0;
    virtual double totalTime() const = 0;
    virtual double bufferDuration() const = 0;
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    virtual void destory() = 0;
    // The last failure ("QVTAVPlayerErrorDomain").
    virtual std::optional<QVTError> error() const = 0;
    virtual void setDelegate(std::weak_ptr<QVTCourseWarePlayerDelegate> delegate) = 0;
};

using QVTCourseWarePlayerPtr = std::shared_ptr<QVTCourseWarePlayer>;
// Makes a player of a back-end (1 the system media player) and a scaling mode (0 fit).
using QVTCourseWarePlayerMaker = std::function<QVTCourseWarePlayerPtr(std::uint64_t playerSdk, std::uint64_t scalingMode)>;

// Courseware statuses.
enum QVTAVCourseWareStatus : std::uint64_t {
    QVTAVCourseWareStatusNone = 0,
    QVTAVCourseWareStatusReady = 1,
    QVTAVCourseWareStatusBuffering = 2,
    QVTAVCourseWareStatusSeeked = 3,
    QVTAVCourseWareStatusEnded = 4,
    QVTAVCourseWareStatusFailed = 5,
};

class QVTAVCourseWare;

class QVTAVCourseWareDelegate {
public:
    virtual ~QVTAVCourseWareDelegate() = default;
    virtual void avCourseWareStatusChange(QVTAVCourseWare& courseWare, std::uint64_t status) {
        (void)courseWare, (void)status;
    }
};

class QVTAVCourseWare : public QVTCourseWare, public QVTCourseWarePlayerDelegate {
    struct Token {};

public:
    // `makePlayer` empty: the player module's recorded-video player.
    static std::shared_ptr<QVTAVCourseWare> initWithScalingMode(std::uint64_t scalingMode,
                                                                QVTCourseWarePlayerMaker makePlayer = nullptr);
    QVTAVCourseWare(Token, std::uint64_t scalingMode, QVTCourseWarePlayerMaker makePlayer);
    ~QVTAVCourseWare() override;

    // type 1 video, 0 audio; an error only for a missing or blank address.
    std::optional<QVTError> loadURL(const std::optional<std::string>& url, std::uint64_t withType);
    void play();
    void pause();
    void stop();
    void seekToTime(double milliseconds);
    double currentTime();
    double totalTime();
    double bufferDuration();
    float rate();
    void setRate(float rate);

    std::uint64_t status() const { return status_; }
    const std::optional<QVTError>& error() const { return error_; }
    bool isPlayable() const { return playable_; }
    std::uint64_t scalingMode() const { return scalingMode_; }
    std::shared_ptr<QVTAVCourseWareDelegate> avCourseWareDelegate() const { return avDelegate_.lock(); }
    void setAvCourseWareDelegate(std::weak_ptr<QVTAVCourseWareDelegate> delegate) { avDelegate_ = std::move(delegate); }
    const QVTCourseWarePlayerPtr& player();
    // Whether the teacher's last command left it playing (a retry resumes only then).
    bool isPlaying() const { return playing_; }
    bool hasPendingRetry() const { return retryCall_.isPending(); }

    void playerStatusChange(QVTCourseWarePlayer& player, std::uint64_t status) override;

private:
    void setStatus(std::uint64_t status);
    void retryAfterRetryInterval(unsigned delay);

    std::uint64_t scalingMode_;
    QVTCourseWarePlayerMaker makePlayer_;
    QVTCourseWarePlayerPtr player_;
    std::weak_ptr<QVTAVCourseWareDelegate> avDelegate_;
    std::optional<QVTError> error_;
    std::uint64_t status_ = 0;
    bool playable_ = false;
    bool playing_ = false;
    // Position to restore after a retry; none before the first failure.
    std::optional<double> resumeAt_;
    DelayedCall retryCall_;
};

using QVTAVCourseWarePtr = std::shared_ptr<QVTAVCourseWare>;

}  // namespace qvt
