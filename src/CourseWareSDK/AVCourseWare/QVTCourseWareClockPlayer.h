#pragma once

// The least recorded-video player the audio/video courseware needs until the media players arrive: it
// checks that the address answers (HTTP GET, or the file exists), then runs a timeline on the clock.
// It draws nothing and decodes nothing.

#include "CourseWareSDK/AVCourseWare/QVTAVCourseWare.h"

namespace qvt {

class QVTCourseWareClockPlayer final : public QVTCourseWarePlayer,
                                       public std::enable_shared_from_this<QVTCourseWareClockPlayer> {
public:
    // `duration` in milliseconds: the length the timeline plays before it ends (0: never ends).
    explicit QVTCourseWareClockPlayer(double duration = 0) : duration_(duration) {}
    ~QVTCourseWareClockPlayer() override;

    void create(const UIViewPtr& view) override { view_ = view; }
    void loadURL(const std::optional<std::string>& url) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seekToTime(double milliseconds) override;
    double currentTime() const override;
    double totalTime() const override { return duration_; }
    double bufferDuration() const override { return ready_ ? duration_ : 0; }
    float rate() const override { return rate_; }
    void setRate(float rate) override;
    void destory() override;
    std::optional<QVTError> error() const override { return error_; }
    void setDelegate(std::weak_ptr<QVTCourseWarePlayerDelegate> delegate) override { delegate_ = std::move(delegate); }

    std::uint64_t status() const { return status_; }
    bool isPlaying() const { return playing_; }
    const std::optional<std::string>& address() const { return url_; }
    const UIViewPtr& view() const { return view_; }

private:
    void report(std::uint64_t status);
    void fail(std::int64_t code, const std::string& text);
    void prepare();
    void armEnd();

    double duration_;
    UIViewPtr view_;
    std::optional<std::string> url_;
    std::weak_ptr<QVTCourseWarePlayerDelegate> delegate_;
    std::optional<QVTError> error_;
    std::uint64_t status_ = 0;
    float rate_ = 1;
    bool preparing_ = false;
    bool ready_ = false;
    bool playing_ = false;
    double position_ = 0;    // ms, when last halted
    double startedAt_ = 0;   // monotonic seconds of the last start
    std::optional<double> pendingSeek_;
    std::uint64_t generation_ = 0;
    DelayedCall end_;
};

}  // namespace qvt
