#pragma once

// The passive bars of audio and video documents: the pane feeds them the title, the total time and,
// once a second, the current time (milliseconds) or the playing state. Playback follows the teacher:
// neither bar has controls.

#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvt {

class UIImageView;
class UILabel;
class UIProgressView;

// On a pad a strip with title, "mm:ss/mm:ss" and a thin progress bar; on a phone only a speaker icon
// that switches between play and pause.
class QVTAVMp3View : public UIView {
public:
    explicit QVTAVMp3View(bool pad);

    void setTitle(const std::string& title);
    void setTotalTime(double milliseconds);
    void setCurrentTime(double milliseconds);
    void startPlay();
    void pausePlay();
    // "%02lu:%02lu": whole minutes (not reduced below an hour) and seconds.
    static std::string timeForMillisecond(double milliseconds);

    double mp3TotalTime() const { return mp3TotalTime_; }
    bool isPad() const { return pad_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UILabel>& progresLabel() const { return progresLabel_; }
    const std::shared_ptr<UIProgressView>& progresView() const { return progresView_; }
    const std::shared_ptr<UIImageView>& mp3ImageView_iPhone();

private:
    bool pad_;
    double mp3TotalTime_ = 0;
    std::shared_ptr<UILabel> titleLabel_, progresLabel_;
    std::shared_ptr<UIView> bottomView_;
    std::shared_ptr<UIProgressView> progresView_;
    std::shared_ptr<UIImageView> backgroundImgView_, mp3ImageView_;
};

// The video document's own view with its title above and time and progress along the bottom.
class QVTAVMp4View : public UIView {
public:
    QVTAVMp4View();

    void setTitle(const std::string& title);
    void setTotalTime(double milliseconds);
    void setCurrentTime(double milliseconds);
    void setDocumentMp4View(const std::shared_ptr<UIView>& view);
    // "%02lu:%02lu:%02lu".
    static std::string timeForMillisecond(double milliseconds);

    double mp4TotalTime() const { return mp4TotalTime_; }
    const std::shared_ptr<UIView>& videoView() const { return videoView_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UILabel>& currentTimeLabel() const { return currentTimeLabel_; }
    const std::shared_ptr<UILabel>& totalTimeLabel() const { return totalTimeLabel_; }
    const std::shared_ptr<UIProgressView>& progresView() const { return progresView_; }

    void layoutSubviews() override;

private:
    double mp4TotalTime_ = 0;
    std::shared_ptr<UIView> videoView_;
    std::shared_ptr<UILabel> titleLabel_, currentTimeLabel_, totalTimeLabel_;
    std::shared_ptr<UIProgressView> progresView_;
};

}  // namespace qvt
