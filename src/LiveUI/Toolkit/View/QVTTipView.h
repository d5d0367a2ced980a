#pragma once

#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <string>

namespace qvt {

// Sides of the bubble's arrow. Any other value behaves as None.
enum : unsigned {
    QVTTipArrowDirectionAuto = 0,   // chosen by placement; replaced by the side chosen
    QVTTipArrowDirectionNone = 1,   // centred in the target view
    QVTTipArrowDirectionUp = 2,     // hangs below the rectangle
    QVTTipArrowDirectionDown = 3,   // stands above it
    QVTTipArrowDirectionLeft = 4,   // sits right of it
    QVTTipArrowDirectionRight = 5,  // sits left of it
};

// A white hint bubble with a soft shadow whose arrow points at a rectangle of the target view. The owner
// keeps it, shows it, dismisses it and decides how long it stays.
class QVTTipView : public UIView {
public:
    static constexpr CGFloat kArrowDepth = 11;
    static constexpr CGFloat kArrowHalfWidth = 8;
    static constexpr CGFloat kArrowStrip = 8;
    static constexpr CGFloat kMaxLabelWidth = 230;
    static constexpr CGFloat kFontSize = 14;

    // Builds the content and computes the frame in `targetView` (its coordinates hold `fromRect`); does
    // not show itself. The target is held weakly: it holds the bubble while it is shown.
    QVTTipView(std::string tip, const std::shared_ptr<UIView>& targetView, CGRect fromRect, unsigned arrowDirection);

    void show();
    void dismiss();
    // In the target view's coordinates.
    CGPoint arrowPoint() const;

    static CGFloat getStringWidthWithFont(CGFloat fontSize, const std::string& text);
    static CGFloat getStringHeightWithFont(CGFloat fontSize, CGFloat width, const std::string& text);

    const std::string& tip() const { return tip_; }
    std::shared_ptr<UIView> targetView() const { return targetView_.lock(); }
    CGRect fromRect() const { return fromRect_; }
    unsigned arrowDirection() const { return arrowDirection_; }
    CGFloat arrowPosition() const { return arrowPosition_; }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UILabel>& tipLabel() const { return tipLabel_; }

    void drawRect(CGContext& context, CGRect rect) override;
    void drawBackground(const CGRect& frame, CGContext& context);

private:
    void makeContentView();
    void setupFrameInView(const UIView& view, const CGRect& rect);

    std::string tip_;
    std::weak_ptr<UIView> targetView_;
    CGRect fromRect_;
    unsigned arrowDirection_;
    CGFloat arrowPosition_ = 0;
    CGRect fullFrame_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> tipLabel_;
};

using QVTTipViewPtr = std::shared_ptr<QVTTipView>;

}  // namespace qvt
