#pragma once

#include "Platform/UIKit/UIControls.h"

namespace qvt {

// A slider that is easy to hit on a phone: a touch anywhere along its width moves the value there at
// once, and the thumb takes touches in an area larger than itself.
class QVTSlider : public UISlider {
public:
    using UISlider::UISlider;

    // The thumb's frame as last computed by layout or drawing (own coordinates); zero before the first.
    CGRect lastBounds() const { return lastBounds_; }

    // The platform thumb rectangle, remembered as lastBounds.
    CGRect thumbRectForBounds();

    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    bool pointInside(CGPoint point, UIEvent* event) override;
    void layoutSubviews() override;
    void drawRect(CGContext& context, CGRect rect) override;

private:
    CGRect lastBounds_ = CGRectZero;
};

}  // namespace qvt
