#pragma once

// The progress slider of a replayed class with the class's interaction markers (quizzes, red
// packets). It turns taps and drags into seek requests, reports when playback reaches the start or
// the end of an interaction, and pulls a seek that lands inside an interaction back to its start.
// It talks upward only through its hooks. Main thread only.

#include "LiveUI/Playback/QVTPlaybackInteractionList.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIControl.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIView.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTLiveRoomManager;
class UIImage;

class QVTPlaybackSliderBarDelegate {
public:
    virtual ~QVTPlaybackSliderBarDelegate() = default;
    // A drag past either end: the fraction (0 or 1) and the drag state.
    virtual void progressBarCurPlayPrecent(double fraction, unsigned dragState) {
        (void)fraction;
        (void)dragState;
    }
};

class QVTPlaybackSliderView : public UIView {
public:
    // Tags: a marker's hit area and strip carry kMarkerTagBase + its index in the kept list, its
    // callout kCalloutTagBase + the same index.
    static constexpr long kMarkerTagBase = 1000, kCalloutTagBase = 2000;
    // Drag state handed with a drag past either end.
    static constexpr unsigned kDragPastEnd = 3;

    QVTPlaybackSliderView(const CGRect& frame, CGFloat barHeight, CGFloat dotHeight, UIColor defaultColor,
                          UIColor inProgressColor, UIColor dragColor, CGFloat cornerRadius,
                          std::shared_ptr<UIImage> progressBarIconImage, bool enablePanProgressIcon);
    ~QVTPlaybackSliderView() override;

    // Asks to go to a second; with the item when an interaction starts there.
    std::function<void(const boost::json::object* item, double seconds)> startInteractionBlock;
    std::function<void(const boost::json::object& item)> stopInteractionBlock;
    // Hears drags past either end (the fraction, 0 or 1, and kDragPastEnd).
    void setDelegate(std::weak_ptr<QVTPlaybackSliderBarDelegate> delegate) { delegate_ = std::move(delegate); }
    // Callout titles ("选择题", "判断题", "红包") come from here; none shows the keys.
    std::shared_ptr<QVTLiveRoomManager> roomManager;

    // The position, a fraction from 0 to 1. Refused while the thumb is dragged or outside 0…1; a value
    // that is not a number counts as 0.
    double value() const { return value_; }
    void setValue(double value);
    // Keeps the list (filtered) and builds the markers once the length is known too.
    void setInteractionArr(const boost::json::value& list);
    // The length; builds the markers once the list is known too, and applies a waiting resume position.
    void setTotalSeconds(double seconds);
    // A resume position applied once both the list and the length are known.
    void setSeekSeconds(double seconds) { seekSeconds_ = seconds; }
    void setShowAnchorPoint(bool show);

    // A seek request at a fraction: inside an interaction (unless it lands inside the current one's
    // own marker) it goes to the interaction's start, otherwise to the second asked for.
    void panTouchInteraction(double fraction);
    // The progress scan: reports interactions the position reaches or leaves.
    void touchInteraction(double fraction);

    // The swipe-seek path sets this to false before its seek request; touches on the slider set it back.
    void setIsPanSelf(bool self) { isPanSelf_ = self; }
    bool isPanSelf() const { return isPanSelf_; }
    bool isShowInteraction() const { return isShowInteraction_; }
    bool isShowPaninteraction() const { return isShowPaninteraction_; }
    bool canControl() const { return canControl_; }
    bool isLoadInteraction() const { return !pairs_.empty() || !starts_.empty() || !stops_.empty(); }
    double totalSeconds() const { return totalSeconds_; }
    double seekSeconds() const { return seekSeconds_; }
    const std::vector<QVTPlaybackInteractionItem>& interactionArr() const { return items_; }
    // The start key of the current interaction, if any.
    std::optional<std::int64_t> currentInteraction() const;
    // The markers' hit areas in list order (each holds its white strip over the track), and the
    // callout now shown (if any).
    std::vector<std::shared_ptr<UIControl>> interactionSliderBtnArr() const;
    const std::shared_ptr<UIButton>& interactionBtn() const { return callout_; }
    const std::shared_ptr<UIButton>& progressIconButton() const { return thumb_; }
    const std::shared_ptr<UIView>& leftBarView() const { return leftBar_; }
    const std::shared_ptr<UIView>& rightBarView() const { return rightBar_; }

    void layoutSubviews() override;

private:
    class GestureDelegate;
    struct Pair {
        std::int64_t startKey = 0, stopKey = 0;
        double startSeconds = 0, stopSeconds = 0;
        std::size_t index = 0;  // of the start item in the kept list
        // Plain controls, not buttons: a class has hundreds of markers, and each button brings three
        // views of its own that every layout pass would walk.
        std::shared_ptr<UIControl> hitArea;
        std::shared_ptr<UIView> strip;
    };
    struct Key {
        std::int64_t key = 0;
        std::size_t item = 0;
        // The marked pair that begins at this start key.
        std::optional<std::size_t> pair;
    };
    struct Current {
        std::int64_t startKey = 0;
        std::optional<std::size_t> pair;
    };

    bool refuses(double value);
    void apply(double value);
    void buildMarkers();
    void clearMarkers();
    void placeMarkers();
    void applyResumePosition();
    void markerTapped(std::size_t index);
    void calloutTapped(std::size_t index);
    void tapped(UIGestureRecognizer& recognizer);
    void panned(UIGestureRecognizer& recognizer);
    void removeAnimations();
    void placeThumb(CGFloat x);
    CGFloat trackCentreY() const;
    const Key* startKey(std::int64_t key) const;
    const Key* stopKey(std::int64_t key) const;
    bool isMarkerPart(const UIView* view) const;

    std::weak_ptr<QVTPlaybackSliderBarDelegate> delegate_;
    CGFloat barHeight_, dotHeight_;
    std::shared_ptr<UIView> leftBar_, rightBar_;
    std::shared_ptr<UIButton> thumb_, callout_;
    std::shared_ptr<GestureDelegate> gestureDelegate_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UITapGestureRecognizer> tap_;

    std::vector<QVTPlaybackInteractionItem> items_;
    bool listHeld_ = false;
    std::vector<Key> starts_, stops_;
    std::vector<Pair> pairs_;
    std::optional<Current> current_;
    double totalSeconds_ = 0, seekSeconds_ = 0;
    double value_ = 0;
    CGFloat lastX_ = 0;
    CGFloat builtWidth_ = 0;
    bool canControl_ = true, isShowInteraction_ = false, isShowPaninteraction_ = true, isPanSelf_ = true;
    bool showAnchorPoint_ = false;
};

}  // namespace qvt
