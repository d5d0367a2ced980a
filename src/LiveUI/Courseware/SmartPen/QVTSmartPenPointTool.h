#pragma once

// Turns the smart pen's board points into points of the whiteboard area on screen, with a line status
// (1 begins, 2 moves, 3 ends; 4 and 5 for the pen hovering and leaving). The board is read turned by
// half a turn and fitted into the area, centred on the longer side. Main thread only.

#include "Platform/Graphics/Geometry.h"
#include "Platform/SmartPen/RobotPenKit.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace qvt {

class QVTSmartPenPointTool;

class QVTSmartPenPointToolDelegate {
public:
    virtual ~QVTSmartPenPointToolDelegate() = default;
    virtual void smartPenPointToolDidDecodePoint(QVTSmartPenPointTool& tool, CGPoint point, std::uint64_t status) {
        (void)tool, (void)point, (void)status;
    }
};

class QVTSmartPenPointTool {
public:
    static constexpr double kBoardWidth = 22600;
    static constexpr double kBoardHeight = 16650;

    QVTSmartPenPointTool() = default;
    QVTSmartPenPointTool(const QVTSmartPenPointTool&) = delete;
    QVTSmartPenPointTool& operator=(const QVTSmartPenPointTool&) = delete;

    std::weak_ptr<QVTSmartPenPointToolDelegate> delegate;

    void setAreaSize(CGSize size) { areaSize_ = size; }
    void setAreaOffset(CGPoint offset) { areaOffset_ = offset; }
    // 0 fits the board as above, 1 hands the conversion to the kit, any other value gives the zero point.
    void setOrientation(std::uint64_t orientation) { orientation_ = orientation; }
    CGSize areaSize() const { return areaSize_; }
    CGPoint areaOffset() const { return areaOffset_; }
    std::uint64_t orientation() const { return orientation_; }
    std::int64_t boardCount() const { return boardCount_; }

    // Converts one point and reports it (dropped while the area size is unknown).
    void currentPointInfo(const RobotPenPoint& point);

    // Board units to area points, clamped to the area, then moved by the offset.
    static CGPoint boardPointToArea(double originalX, double originalY, CGSize area, CGPoint offset);

private:
    CGSize areaSize_{};
    CGPoint areaOffset_{};
    std::uint64_t orientation_ = 0;
    std::int64_t boardCount_ = 0;
};

}  // namespace qvt
