/*
 * Maps a pen sample into the whiteboard area and passes it to the delegate with a status code.
 * currentPointInfo picks the conversion by orientation_, then uses the sample's touch state to
 * choose the status and to thin out the moves. Set the area size first, since samples are dropped
 * while it is zero.
 */
#include "LiveUI/Courseware/SmartPen/QVTSmartPenPointTool.h"

#include <algorithm>

namespace qvt {

CGPoint QVTSmartPenPointTool::boardPointToArea(double originalX, double originalY, CGSize area, CGPoint offset) {
    const double w = area.width, h = area.height;
    const double x0 = kBoardWidth - originalX, y0 = kBoardHeight - originalY;
    double x, y;
    if (w * kBoardHeight > h * kBoardWidth) {
        // The area is wider than the board, so height sets the scale. A 1000 by 500 area gives s =
        // 0.03, a board about 679 wide and a margin of about 161 on each side.
        const double s = h / kBoardHeight;
        x = s * x0 + (w - kBoardWidth * s) / 2;
        y = s * y0;
    } else {
        const double s = w / kBoardWidth;
        x = s * x0;
        y = s * y0 + (h - kBoardHeight * s) / 2;
    }
    x = std::clamp(x, 0.0, w);
    y = std::clamp(y, 0.0, h);
    return {x + offset.x, y + offset.y};
}

void QVTSmartPenPointTool::currentPointInfo(const RobotPenPoint& point) {
    if (areaSize_.width == 0 && areaSize_.height == 0) return;
    CGPoint position{};
    if (orientation_ == 0) {
        position = boardPointToArea(point.originalX, point.originalY, areaSize_, areaOffset_);
    } else if (orientation_ == 1) {
        position = point.getScenePointWithSceneWidth(static_cast<float>(areaSize_.width),
                                                     static_cast<float>(areaSize_.height), false);
    }
    std::uint64_t status = 0;
    switch (point.touchState) {
        case 0: status = 4; break;
        case 1:
            boardCount_ = 0;
            status = 1;
            break;
        case 2:
            // One move point in three reaches the whiteboard.
            boardCount_ = (boardCount_ + 1) % 3;
            // The count restarts at each line's begin, so moves 2, 5, 8 and so on are reported.
            if (boardCount_ != 2) return;
            status = 2;
            break;
        case 3: status = 3; break;
        case 4: status = 5; break;
        default: return;
    }
    if (auto d = delegate.lock()) d->smartPenPointToolDidDecodePoint(*this, position, status);
}

}  // namespace qvt
