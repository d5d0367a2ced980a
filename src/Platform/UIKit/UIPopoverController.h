#pragma once

#include "Platform/UIKit/UIAlertController.h"
#include "Platform/UIKit/UIViewController.h"

#include <functional>
#include <memory>

namespace qvt {

class UIPopoverController;

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    // The user closed the pop-over (a tap outside it); a close by code is not reported.
    virtual void popoverControllerDidDismissPopover(UIPopoverController& popover) { (void)popover; }
};

// A pad's floating box holding another controller's screen, next to a rectangle of a view, over a clear
// layer that takes every tap outside the box: such a tap closes the pop-over and tells the delegate.
// The content appears and disappears with the box (after the transition on the clock when animated).
class UIPopoverController : public std::enable_shared_from_this<UIPopoverController> {
public:
    static constexpr CGSize kDefaultContentSize{320, 480};
    static constexpr CGFloat kMargin = 10;

    explicit UIPopoverController(std::shared_ptr<UIViewController> content);
    ~UIPopoverController();
    UIPopoverController(const UIPopoverController&) = delete;
    UIPopoverController& operator=(const UIPopoverController&) = delete;

    const std::shared_ptr<UIViewController>& contentViewController() const { return content_; }
    void setDelegate(std::weak_ptr<UIPopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    CGSize popoverContentSize() const { return contentSize_; }
    void setPopoverContentSize(CGSize size) { contentSize_ = size; }

    // Shows the box beside `rect` (in `view`'s coordinates), on a side the directions allow and where it
    // fits, else centred on the rectangle, always inside the window's safe area. Refused with a log line
    // when the view is in no window or the pop-over is already shown.
    void presentPopoverFromRect(CGRect rect, const std::shared_ptr<UIView>& view, UIPopoverArrowDirection directions,
                                bool animated);
    // Closes the box; `completion` runs once it has gone.
    void dismissPopoverAnimated(bool animated, std::function<void()> completion = nullptr);
    bool isPopoverVisible() const { return visible_; }
    // The box in window coordinates (empty while not shown).
    CGRect popoverFrame() const;
    // The clear layer over the window that takes taps outside the box.
    const std::shared_ptr<UIView>& passthroughLayer() const { return layer_; }

private:
    void tappedOutside();

    std::shared_ptr<UIViewController> content_;
    std::weak_ptr<UIPopoverControllerDelegate> delegate_;
    CGSize contentSize_ = kDefaultContentSize;
    std::shared_ptr<UIView> layer_, box_;
    bool visible_ = false;
    bool closing_ = false;
};

using UIPopoverControllerPtr = std::shared_ptr<UIPopoverController>;

}  // namespace qvt
