#pragma once

#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UILabel.h"

#include <functional>
#include <memory>

namespace qvt {

enum class MBProgressHUDMode { Indeterminate, Determinate, DeterminateHorizontalBar, AnnularDeterminate, CustomView, Text };

// The progress and toast overlay: a dark box centred over a view (moved by `offset`) with an indicator
// for the mode, a title, a wrapping detail text and an optional button. Showing and hiding fade on the
// clock. graceTime delays the show (a hide before it ends shows nothing); minShowTime keeps a shown
// overlay up at least that long; hideAnimated(animated, delay) hides later. Hidden, it calls
// completionBlock and, with removeFromSuperViewOnHide, leaves its view.
class MBProgressHUD : public UIView {
public:
    static constexpr TimeInterval kFadeDuration = 0.3;

    explicit MBProgressHUD(const CGRect& frame = CGRectZero);
    // A new overlay the size of `view`, added to it and shown (removed from it when hidden).
    static std::shared_ptr<MBProgressHUD> showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated);
    // The topmost overlay on `view`, hidden; false when there was none.
    static bool hideHUDForView(const std::shared_ptr<UIView>& view, bool animated);
    static std::shared_ptr<MBProgressHUD> HUDForView(const std::shared_ptr<UIView>& view);

    MBProgressHUDMode mode() const { return mode_; }
    void setMode(MBProgressHUDMode mode);
    const std::shared_ptr<UILabel>& label() const { return label_; }
    const std::shared_ptr<UILabel>& detailsLabel() const { return detailsLabel_; }
    // Shown once it has a title or actions.
    const std::shared_ptr<UIButton>& button() const { return button_; }
    const std::shared_ptr<UIView>& bezelView() const { return bezel_; }
    const std::shared_ptr<UIView>& backgroundView() const { return background_; }
    std::shared_ptr<UIView> customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> view);
    float progress() const { return progress_; }
    void setProgress(float progress);
    UIColor contentColor() const { return contentColor_; }
    void setContentColor(UIColor color);
    CGPoint offset() const { return offset_; }
    void setOffset(CGPoint offset);
    CGFloat margin() const { return margin_; }
    void setMargin(CGFloat margin);
    CGSize minSize() const { return minSize_; }
    void setMinSize(CGSize size);
    bool isSquare() const { return square_; }
    void setSquare(bool square);
    TimeInterval minShowTime = 0;
    TimeInterval graceTime = 0;
    bool removeFromSuperViewOnHide = false;
    std::function<void()> completionBlock;

    void showAnimated(bool animated);
    void hideAnimated(bool animated);
    void hideAnimated(bool animated, TimeInterval delay);
    // Shown now (faded in or fading in), not yet hiding.
    bool isShowing() const { return showing_; }
    bool isFinished() const { return finished_; }

    void layoutSubviews() override;

private:
    void showNow(bool animated);
    void hideNow(bool animated);
    void done();
    void updateIndicator();

    MBProgressHUDMode mode_ = MBProgressHUDMode::Indeterminate;
    std::shared_ptr<UIView> background_, bezel_, indicator_, customView_;
    std::shared_ptr<UILabel> label_, detailsLabel_;
    std::shared_ptr<UIButton> button_;
    float progress_ = 0;
    UIColor contentColor_ = UIColor::colorWithWhite(0, 0.7);
    CGPoint offset_;
    CGFloat margin_ = 20;
    CGSize minSize_;
    bool square_ = false;
    bool showing_ = false;
    bool finished_ = false;
    TimeInterval shownAt_ = 0;
    unsigned generation_ = 0;
    DelayedCall graceCall_, minShowCall_, delayedHide_;
};

using MBProgressHUDPtr = std::shared_ptr<MBProgressHUD>;

}  // namespace qvt
