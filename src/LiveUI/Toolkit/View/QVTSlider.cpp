/*
 * Enlarges the slider's touch area and moves the value to the touched position. Layout and drawing
 * refresh the remembered thumb rectangle, and both touch tests read it.
 */
#include "LiveUI/Toolkit/View/QVTSlider.h"

#include <algorithm>

namespace qvt {

CGRect QVTSlider::thumbRectForBounds() {
    lastBounds_ = thumbRect();
    return lastBounds_;
}

bool QVTSlider::pointInside(CGPoint point, UIEvent* event) {
    if (UISlider::pointInside(point, event)) return true;
    const CGRect& t = lastBounds_;
    // A thumb at x = 40 that is 30 wide takes touches from 30 to 80.
    return point.y > -10 && point.y < t.size.height + 20 && point.x >= t.origin.x - 10 &&
           point.x <= t.origin.x + t.size.width + 10;
}

std::shared_ptr<UIView> QVTSlider::hitTest(CGPoint point, UIEvent* event) {
    auto result = UISlider::hitTest(point, event);
    const CGRect b = bounds();
    if (point.x >= 0 && point.x <= b.size.width && point.y >= -20 && point.y < lastBounds_.size.height + 20 &&
        b.size.width > 0) {
        // With a width of 200 and a range of 0 to 10, a touch at x = 50 gives f = 0.25 and the
        // value 2.5. The hit test itself changes the value.
        float f = static_cast<float>((point.x - b.origin.x) / b.size.width);
        f = std::clamp(f, 0.0f, 1.0f);
        setValue(minimumValue() + f * (maximumValue() - minimumValue()), true);
        setNeedsLayout();  // the thumb moved: lastBounds follows on the next pass
    }
    return result;
}

void QVTSlider::layoutSubviews() {
    UISlider::layoutSubviews();
    thumbRectForBounds();
}

void QVTSlider::drawRect(CGContext& context, CGRect rect) {
    thumbRectForBounds();
    UISlider::drawRect(context, rect);
}

}  // namespace qvt
