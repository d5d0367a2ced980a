#pragma once

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <vector>

namespace qvt {

// A seat's name bar: an optional flag picture on the left, then the name. The owning tile sets the
// name's text.
class QVTPlayerUserNameView : public UIView {
public:
    static constexpr CGFloat kFlagInset = 6;
    static constexpr CGFloat kFlagBottom = 8;
    static constexpr CGFloat kNameAfterFlag = 8;
    static constexpr CGFloat kNameBottom = 4;
    static constexpr CGFloat kNameRight = 4;

    explicit QVTPlayerUserNameView(bool isPad);
    ~QVTPlayerUserNameView() override;

    const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<UIImageView>& flagView() const { return flagView_; }
    const UIImagePtr& flagImage() const { return flagImage_; }
    // Shows the picture (or none) and re-lays the flag: 6 points in from the left edge and as wide as
    // the picture, or on the edge with no width when the picture has none.
    void setFlagImage(UIImagePtr image);
    // Moves the name: `left` after the flag (or from the left edge without one), `bottom` above the bar's
    // bottom edge.
    void setNameInsets(CGFloat left, CGFloat bottom);

private:
    void layoutFlag(CGFloat width);

    std::shared_ptr<UILabel> nameLabel_;
    std::shared_ptr<UIImageView> flagView_;
    UIImagePtr flagImage_;
    NSLayoutConstraintPtr flagLeft_;
    NSLayoutConstraintPtr flagWidth_;
    NSLayoutConstraintPtr nameLeft_;
    NSLayoutConstraintPtr nameBottom_;
    std::vector<NSLayoutConstraintPtr> constraints_;
};

}  // namespace qvt
