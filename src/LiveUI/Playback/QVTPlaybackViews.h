#pragma once

// The three views of a replayed class: the surface the player draws into, the cover over it before
// playing and after the end, and the control bar. They hold no playback logic: the playback view
// model sets what they show and hears their buttons through the hooks. Main thread only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Playback/QVTPlaybackInteractionMarkers.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTSlider;

// The full-screen list of lines ("线路一", "线路二" ...) the student picks one from. The owner adds it
// over the window and removes it.
class QVTPlaybackChangeRouteView : public UIView {
public:
    static constexpr long kTileTagBase = 3000;
    QVTPlaybackChangeRouteView();
    void setLineTitlesArray(std::vector<std::string> titles, std::size_t selectedLine);
    const std::vector<std::string>& lineTitlesArray() const { return titles_; }
    std::size_t selectedLine() const { return selected_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return title_; }
    // The tiles, in line order.
    const std::vector<std::shared_ptr<UIButton>>& tiles() const { return tiles_; }
    // A tile was chosen: its index and the titles.
    std::function<void(std::size_t, const std::vector<std::string>&)> onRouteChanged;
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> title_;
    std::vector<std::string> titles_;
    std::vector<std::shared_ptr<UIButton>> tiles_;
    std::vector<std::shared_ptr<UIView>> underlines_;
    std::size_t selected_ = 0;
};

class QVTPlaybackVideoView : public UIView {
public:
    QVTPlaybackVideoView(const CGRect& frame, const QVTClassRoomContextPtr& context);
    // Where the player puts its picture; it fills the video view.
    const std::shared_ptr<UIView>& playerContainerView() const { return container_; }
    const std::shared_ptr<UILabel>& tagLabel() const { return tag_; }
    void hideTagLabel() { tag_->setHidden(true); }
    // A line of text over the middle of the video (a line loading, a line that cannot play); "" hides it.
    void setHintText(const std::string& text);
    const std::shared_ptr<UILabel>& hintLabel() const { return hint_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<UIView> container_;
    std::shared_ptr<UILabel> tag_, hint_;
};

class QVTPlaybackCoverView : public UIView {
public:
    QVTPlaybackCoverView(const CGRect& frame, const QVTClassRoomContextPtr& context);
    void setTipText(const std::string& text);
    void hideTipLabel(bool hidden);
    void hidePlayButton(bool hidden);
    const std::shared_ptr<UILabel>& tipLabel() const { return tip_; }
    const std::shared_ptr<UIButton>& playButton() const { return play_; }
    std::function<void()> onPlay;
    void layoutSubviews() override;

private:
    std::shared_ptr<UIView> dim_;
    std::shared_ptr<UILabel> tip_;
    std::shared_ptr<UIButton> play_;
    bool pad_ = false;
};

class QVTPlaybackControlView : public UIView {
public:
    // The bar's height on a phone and on a pad; it lies along the bottom of `frame`.
    static constexpr CGFloat kPhoneHeight = 100, kPadHeight = 122;
    // The user default the eye-protection button flips.
    static constexpr const char* kProtectionEyeKey = "qvt_openProtectionEye";

    QVTPlaybackControlView(const CGRect& frame, const QVTClassRoomContextPtr& context);

    // "mm:ss" below an hour of total, "hh:mm:ss" from an hour on.
    static std::string timeText(std::uint64_t seconds, std::uint64_t totalSeconds);

    void setPlaying(bool playing);
    // The speed index (1 to 4: 1.0x, 1.25x, 1.5x, 2.0x) as the speed button's title; a change shows a toast.
    void setSpeedIndex(int index);
    static std::string speedTitle(int index);
    // The line button shows only with two lines or more.
    void hideRouteButton(bool hidden);
    // The lines the chooser offers, and which one plays.
    void setLines(std::size_t count, std::size_t selected);
    // "线路一", "线路二" ... for `count` lines.
    std::vector<std::string> lineTitles(std::size_t count) const;
    void updatePlayerTitle(const std::string& title);
    // Opens the line chooser over the window (nothing without lines) and hides the bar.
    void selectRoute();
    // Moves the slider and the time texts; the slider stays where the finger is while it is dragged.
    void setTimes(std::uint64_t currentSeconds, std::uint64_t totalSeconds);
    // The markers drawn over the track (once the total is known).
    void setInteractionSpans(const std::vector<QVTPlaybackInteractionMarkers::Span>& spans);

    const std::shared_ptr<UIButton>& playOrPauseButton() const { return playOrPause_; }
    const std::shared_ptr<UILabel>& currentTimeLabel() const { return current_; }
    const std::shared_ptr<UILabel>& totalTimeLabel() const { return total_; }
    const std::shared_ptr<QVTSlider>& slider() const { return slider_; }
    const std::shared_ptr<UIButton>& protectionEyeButton() const { return eye_; }
    const std::shared_ptr<UIButton>& changeSpeedButton() const { return speed_; }
    const std::shared_ptr<UIButton>& routeButton() const { return route_; }
    const std::shared_ptr<UIButton>& changePlayerButton() const { return changePlayer_; }
    const std::shared_ptr<QVTPlaybackChangeRouteView>& changeRouteView() const { return changeRouteView_; }
    const std::vector<std::shared_ptr<UIView>>& markerViews() const { return markers_; }

    std::function<void()> onPlayOrPause;
    // A whole second the student asked for on the slider.
    std::function<void(std::uint64_t)> onSeek;
    std::function<void(bool)> onProtectionEye;
    std::function<void()> onChangeSpeed;
    std::function<void()> onChangePlayer;
    // A line was picked in the chooser.
    std::function<void(std::size_t)> onChangeRoute;

    void layoutSubviews() override;

private:
    void updateEyeColour();
    void layoutMarkers();

    QVTClassRoomContextPtr context_;
    std::shared_ptr<UIButton> playOrPause_;
    std::shared_ptr<UILabel> current_, total_;
    std::shared_ptr<QVTSlider> slider_;
    std::shared_ptr<UIButton> eye_;
    std::shared_ptr<UIButton> speed_, route_, changePlayer_;
    std::shared_ptr<QVTPlaybackChangeRouteView> changeRouteView_;
    std::size_t lineCount_ = 0, selectedLine_ = 0;
    bool markersDirty_ = true;
    CGRect markerTrack_ = CGRectZero;
    int speedIndex_ = 1;
    std::vector<QVTPlaybackInteractionMarkers::Span> spans_;
    std::vector<std::shared_ptr<UIView>> markers_;
    std::uint64_t totalSeconds_ = 0;
};

}  // namespace qvt
