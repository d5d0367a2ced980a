/*
 * Clamps a proposed subview origin to the container, each axis separately.
 */
#include "LiveUI/Toolkit/Util/QVTRectUtil.h"

#include <algorithm>

namespace qvt {

CGPoint QVTRectUtil::correctSubview(const UIView& subview, CGPoint p) const {
    if (!view_) return p;
    const CGSize container = view_->bounds().size;
    const CGSize own = subview.bounds().size;
    // In a container 100 wide, a subview 30 wide proposed at 80 lands at 70.
    const CGFloat x = p.x + own.width > container.width ? container.width - own.width : std::max<CGFloat>(p.x, 0);
    const CGFloat y = p.y + own.height > container.height ? container.height - own.height : std::max<CGFloat>(p.y, 0);
    return {x, y};
}

}  // namespace qvt
