#pragma once

#include "Platform/UIKit/UILabel.h"

#include <optional>

namespace qvt {

// A label that can draw a black outline, 1 point wide, under its normal fill: text over pictures or video.
// The platform label here has no text shadow of its own, so this one carries it: the shadow shows only
// around the outline pass.
class QVTStokeLabel : public UILabel {
public:
    using UILabel::UILabel;

    bool needDrawStoke() const { return needDrawStoke_; }
    void setNeedDrawStoke(bool draw);
    std::optional<UIColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<UIColor> color);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);

    void drawTextInRect(CGContext& context, const CGRect& rect) override;

private:
    bool needDrawStoke_ = false;
    std::optional<UIColor> shadowColor_;
    CGSize shadowOffset_{0, -1};
};

}  // namespace qvt
