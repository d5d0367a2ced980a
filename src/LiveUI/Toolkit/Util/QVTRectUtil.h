#pragma once

#include "Platform/UIKit/UIView.h"

#include <memory>

namespace qvt {

// Keeps a dragged subview inside its container.
class QVTRectUtil {
public:
    explicit QVTRectUtil(std::shared_ptr<UIView> view) : view_(std::move(view)) {}

    // The origin to use for `subview` proposed at `leftTopPoint`: pulled back from the right and bottom
    // edges first, then not above or left of 0 (a subview larger than the container is pinned to the
    // right or bottom edge, so its origin may be negative).
    CGPoint correctSubview(const UIView& subview, CGPoint leftTopPoint) const;

    const std::shared_ptr<UIView>& view() const { return view_; }

private:
    std::shared_ptr<UIView> view_;
};

}  // namespace qvt
