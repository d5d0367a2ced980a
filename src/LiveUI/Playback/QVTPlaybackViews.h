#pragma once

// The three views of a replayed class: the surface the player draws into, the cover over it before
// playing and after the end, and the control bar. They hold no playback logic: the playback view
// model sets what they show and hears their buttons through the hooks. Main thread only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Playback/QBUPlaybackModel.h"
#include "Platform/Reactive/Disposable.h"
#include "LiveUI/Playback/QVTPlaybackSliderView.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UICollectionView.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTPlaybackChangeRouteView;
class QVTPlaybackControlView;
class QVTPlaybackCoverView;

class QVTPlaybackChangeRouteViewDelegate {
public:
    virtual ~QVTPlaybackChangeRouteViewDelegate() = default;
    // A tile was chosen: its index and the titles.
    virtual void playbackChangeRouteView(QVTPlaybackChangeRouteView& view, std::size_t currentRouteChanged,
                                         const std::vector<std::string>& routes) {
        (void)view;
        (void)currentRouteChanged;
        (void)routes;
    }
};

// One line's tile: its title and, on the line in use, the underline.
class QVTPlaybackChangeRouteViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "QVTPlaybackChangeRouteViewCell";
    explicit QVTPlaybackChangeRouteViewCell(const CGRect& frame = CGRectZero);
    const std::shared_ptr<UILabel>& titleLabel() const { return title_; }
    const std::shared_ptr<UIView>& selecteLine() const { return line_; }
    void setTitle(const std::string& title, bool chosen);
    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UIView> line_;
};

// The full-screen list of lines ("线路一", "线路二" ...) the student picks one from. The owner adds it
// over the window and removes it.
class QVTPlaybackChangeRouteView : public UIView,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegateFlowLayout {
public:
    static constexpr CGFloat kTileSide = 140, kTileGap = 16;
    QVTPlaybackChangeRouteView();
    void setLineTitlesArray(std::vector<std::string> titles) { titles_ = std::move(titles); }
    void setSelectedLine(std::size_t line) { selected_ = line; }
    const std::vector<std::string>& lineTitlesArray() const { return titles_; }
    std::size_t selectedLine() const { return selected_; }
    void setDelegate(std::weak_ptr<QVTPlaybackChangeRouteViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<UILabel>& titleLabel() const { return title_; }
    const std::shared_ptr<UICollectionView>& collectionView() const { return collection_; }
    // The tiles on screen, in line order.
    std::vector<std::shared_ptr<QVTPlaybackChangeRouteViewCell>> tiles() const;
    void layoutSubviews() override;

    long numberOfItemsInSection(UICollectionView& c, long section) override;
    UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) override;
    void didSelectItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) override;

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::weak_ptr<QVTPlaybackChangeRouteViewDelegate> delegate_;
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UICollectionView> collection_;
    std::vector<std::string> titles_;
    std::size_t selected_ = 0;
};

// The video view's owner; it is told nothing yet.
class QVTPlaybackVideoViewDelegate {
public:
    virtual ~QVTPlaybackVideoViewDelegate() = default;
};

class QVTPlaybackCoverViewDelegate {
public:
    virtual ~QVTPlaybackCoverViewDelegate() = default;
    virtual void playbackCoverViewPlayButtonTouched(QVTPlaybackCoverView& cover) { (void)cover; }
};

// Everything the student does on the control bar.
class QVTPlaybackControlViewDelegate {
public:
    virtual ~QVTPlaybackControlViewDelegate() = default;
    virtual void playbackControlViewChangePlayerAction(QVTPlaybackControlView& bar) { (void)bar; }
    // A line was picked in the line chooser.
    virtual void playbackControlViewChangeRoute(QVTPlaybackControlView& bar, std::size_t line) {
        (void)bar;
        (void)line;
    }
    virtual void playbackControlViewPlayOrPauseButtonTouched(QVTPlaybackControlView& bar) { (void)bar; }
    virtual void playbackControlViewChangeSpeedButtonTouched(QVTPlaybackControlView& bar) { (void)bar; }
    // A whole second asked for on the slider (or the start of an interaction it reached).
    virtual void playbackControlViewSeekToTime(QVTPlaybackControlView& bar, std::uint64_t seconds) {
        (void)bar;
        (void)seconds;
    }
    // The end of a slider drag; the bar does not send it.
    virtual void playbackEndSliderControlView(QVTPlaybackControlView& bar) { (void)bar; }
    virtual void openProtectionEyeBtn(bool on) { (void)on; }
    // The slider reached (or jumped to) the start of an interaction, or reached its end.
    virtual void startPlaybackViewInteraction(const boost::json::object& item) { (void)item; }
    virtual void stopPlaybackViewInteraction(const boost::json::object& item) { (void)item; }
};

class QVTPlaybackVideoView : public UIView {
public:
    QVTPlaybackVideoView(const CGRect& frame, const QVTClassRoomContextPtr& context);
    // Where the player puts its picture; it fills the video view.
    const std::shared_ptr<UIView>& playerContainerView() const { return container_; }
    const std::shared_ptr<UILabel>& tagLabel() const { return tag_; }
    void hideTagLabel() { tag_->setHidden(true); }
    // The replay tag's offsets from the left and top edges for the screen's shorter side.
    static CGPoint tagLabelOffset(bool pad, CGFloat shorterSide);
    // A bar of this height the owner lays over the video's top: the tag's offsets count from below it
    // (and from the safe area), so the tag never lies under the bar or a phone's notch.
    void setTagTopInset(CGFloat inset);
    // The picture under the video (the skin's background, else "classRoom_coverBackground").
    const std::shared_ptr<UIImageView>& bottomImageView() const { return bottom_; }
    void setBottomImageViewImage(std::shared_ptr<UIImage> image);
    // A line of text over the middle of the video (a line loading, a line that cannot play); "" hides it.
    void setHintText(const std::string& text);
    const std::shared_ptr<UILabel>& hintLabel() const { return hint_; }
    void setDelegate(std::weak_ptr<QVTPlaybackVideoViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void layoutSubviews() override;

private:
    std::weak_ptr<QVTPlaybackVideoViewDelegate> delegate_;
    std::shared_ptr<UIView> container_;
    std::shared_ptr<UIImageView> bottom_;
    std::shared_ptr<UILabel> tag_, hint_;
    CGPoint tagOffset_{};
    CGFloat tagTopInset_ = 0;
};

class QVTPlaybackCoverView : public UIView {
public:
    QVTPlaybackCoverView(const CGRect& frame, const QVTClassRoomContextPtr& context);
    void setTipText(const std::string& text);
    void hideTipLabel(bool hidden);
    void hidePlayButton(bool hidden);
    const std::shared_ptr<UILabel>& tipLabel() const { return tip_; }
    const std::shared_ptr<UIButton>& playButton() const { return play_; }
    // The dimmed picture (the skin's background, else "lagerClass_cover_bg_after").
    const std::shared_ptr<UIImageView>& pictureView() const { return picture_; }
    void setDelegate(std::weak_ptr<QVTPlaybackCoverViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void layoutSubviews() override;

private:
    std::weak_ptr<QVTPlaybackCoverViewDelegate> delegate_;
    std::shared_ptr<UIImageView> picture_;
    std::shared_ptr<UIView> dim_;
    std::shared_ptr<UILabel> tip_;
    std::shared_ptr<UIButton> play_;
    bool pad_ = false;
};

// The bar over the bottom of a replayed class. It renders the playback model it observes (playing,
// position, length, speed, the swipe-seek position, the chosen line) and turns every touch into one
// hook; it holds no playback logic and no timer.
class QVTPlaybackControlView : public UIView,
                               public QVTPlaybackChangeRouteViewDelegate,
                               public QVTPlaybackSliderBarDelegate {
public:
    // The bar's height on a phone and on a pad; it lies along the bottom of the model's frame.
    static constexpr CGFloat kPhoneHeight = 100, kPadHeight = 122;
    // The user default the eye-protection button flips.
    static constexpr const char* kProtectionEyeKey = "qvt_openProtectionEye";

    QVTPlaybackControlView(std::shared_ptr<QBUPlaybackModel> model, const QVTClassRoomContextPtr& context);
    ~QVTPlaybackControlView() override;

    // Moves the observation to another model.
    void setModel(std::shared_ptr<QBUPlaybackModel> model);
    const std::shared_ptr<QBUPlaybackModel>& model() const { return model_; }

    // "mm:ss" below an hour of total, "hh:mm:ss" from an hour on.
    static std::string timeText(std::uint64_t seconds, std::uint64_t totalSeconds);
    static std::string speedTitle(int index);

    // Handed to the slider: the interaction list, the length (once known) and a resume second.
    void setInteractionArr(const boost::json::value& list);
    void setTotalSeconds(double seconds);
    void setSeekSeconds(double seconds);
    // The line button shows only with two lines or more.
    void hideRouteButton(bool hidden);
    // "线路一", "线路二" ... for `count` lines.
    std::vector<std::string> lineTitles(std::size_t count) const;
    void updatePlayerTitle(const std::string& title);
    // Opens the line chooser over the window (nothing without lines) and hides the bar.
    void selectRoute();

    const std::shared_ptr<UIButton>& playOrPauseButton() const { return playOrPause_; }
    const std::shared_ptr<UILabel>& currentTimeLabel() const { return current_; }
    const std::shared_ptr<UILabel>& totalTimeLabel() const { return total_; }
    const std::shared_ptr<QVTPlaybackSliderView>& slider() const { return slider_; }
    const std::shared_ptr<UIButton>& protectionEyeButton() const { return eye_; }
    const std::shared_ptr<UIButton>& changeSpeedButton() const { return speed_; }
    const std::shared_ptr<UIButton>& routeButton() const { return route_; }
    const std::shared_ptr<UIButton>& changePlayerButton() const { return changePlayer_; }
    const std::shared_ptr<QVTPlaybackChangeRouteView>& changeRouteView() const { return changeRouteView_; }
    // The shade behind the controls (the picture "playbackControl").
    const std::shared_ptr<UIImageView>& backgroundImageView() const { return backgroundImageView_; }

    void setDelegate(std::weak_ptr<QVTPlaybackControlViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The slider's drag past an end is a seek request there.
    void progressBarCurPlayPrecent(double fraction, unsigned dragState) override;
    // A line was picked in the chooser.
    void playbackChangeRouteView(QVTPlaybackChangeRouteView& view, std::size_t currentRouteChanged,
                                 const std::vector<std::string>& routes) override;

    void layoutSubviews() override;
    void safeAreaInsetsDidChange() override;

private:
    void observe();
    void showPlaying(bool playing);
    void showSpeed(int index);
    // The time texts and the slider for position p; a swipe seek also asks the slider for it.
    void showTimes(std::uint64_t p, bool fromSwipe);
    void showLine(std::int64_t index);
    void updateEyeColour();

    // Lends the bar out weakly as the slider's and the chooser's delegate.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::weak_ptr<QVTPlaybackControlViewDelegate> delegate_;
    QVTClassRoomContextPtr context_;
    std::shared_ptr<QBUPlaybackModel> model_;
    std::vector<Disposable> observations_;
    std::shared_ptr<UIImageView> backgroundImageView_;
    std::shared_ptr<UIButton> playOrPause_;
    std::shared_ptr<UILabel> current_, total_;
    std::shared_ptr<QVTPlaybackSliderView> slider_;
    std::shared_ptr<UIButton> eye_;
    std::shared_ptr<UIButton> speed_, route_, changePlayer_;
    std::shared_ptr<QVTPlaybackChangeRouteView> changeRouteView_;
};

}  // namespace qvt
