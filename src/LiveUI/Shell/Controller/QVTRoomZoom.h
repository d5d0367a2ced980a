#pragma once

// Pinch to magnify the whole room screen and a two- or three-finger drag to move it. The screen never
// shrinks below its normal size and never uncovers any part of the display. Single-finger input is left
// to the panes, and the gestures never block a pane's own gestures.

#include "Platform/Graphics/Geometry.h"
#include "Platform/UIKit/UIGestureRecognizer.h"

#include <functional>
#include <memory>

namespace qvt {

class UIView;

class QVTRoomZoom final : public UIGestureRecognizerDelegate, public std::enable_shared_from_this<QVTRoomZoom> {
public:
    // `screenBounds`: the display the view must keep covered.
    explicit QVTRoomZoom(std::function<CGRect()> screenBounds);

    // Installs both recognisers on `view` (held weakly) with this object as their delegate.
    void addZoomAndMoveGesture(const std::shared_ptr<UIView>& view);
    // Back to scale 1, identity transform and the display's full bounds.
    void restoreDefaultZoomSize();

    bool zoomEnable() const { return zoomEnable_; }
    void setZoomEnable(bool enable) { zoomEnable_ = enable; }
    double scale() const { return scale_; }
    double maxScale() const { return maxScale_; }
    void setMaxScale(double maxScale) { maxScale_ = maxScale; }

    const std::shared_ptr<UIPinchGestureRecognizer>& pinchGestureRecognizer();
    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer();

    void pinchView(UIPinchGestureRecognizer& pinch);
    void panView(UIPanGestureRecognizer& pan);

    // Moves the layer's anchor to `point` (unit coordinates) without moving the view on screen.
    static void setAnchorPoint(CGPoint point, UIView& view);

    bool gestureRecognizerShouldRecognizeSimultaneouslyWith(UIGestureRecognizer&, UIGestureRecognizer&) override {
        return true;
    }

private:
    bool coversScreen(const CGRect& frame) const;

    std::function<CGRect()> screenBounds_;
    std::weak_ptr<UIView> view_;
    bool zoomEnable_ = false;
    double scale_ = 1;
    double maxScale_ = 3;
    std::shared_ptr<UIPinchGestureRecognizer> pinch_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
};

}  // namespace qvt
