/*
 * Small helpers for colours, images, labels, visibility and repeated taps. Both scaling functions
 * end in drawScaled, which does the drawing and refuses empty sizes. The tap guard is a function
 * object stored in the control itself, so its interval can be read back from there without a
 * separate table.
 */
#include "LiveUI/Toolkit/Category/QVTUIKitCategory.h"

#include "Platform/Graphics/UIGraphics.h"

#include <cmath>
#include <numbers>

namespace qvt {
namespace {

// The guard kept in the control's action-guard slot; found again through std::function::target.
struct AcceptEventGuard {
    TimeInterval interval = 0;
    ClockPtr clock;
    // Held by pointer because std::function may copy the guard, and dispatch is const: the copies
    // then share one time of last acceptance.
    std::shared_ptr<std::optional<TimeInterval>> acceptTime = std::make_shared<std::optional<TimeInterval>>();

    bool operator()(UIControl&, UIControlEvents) const {
        // Monotonic time: a user moving the device's date back must not lock the control.
        const TimeInterval now = clock->now();
        // With an interval of 1, a dispatch accepted at 10.0 blocks one at 10.4 and lets one at
        // 11.0 through. The first passes, as no time is stored yet.
        if (*acceptTime && now - **acceptTime < interval) return false;
        *acceptTime = now;
        return true;
    }
};

UIImagePtr drawScaled(const UIImage& image, CGSize size) {
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    // Not opaque, and at scale 1 one point is one pixel. The result must be fetched before the
    // context is ended, and each begin needs its end.
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    image.drawInRect(CGRectMake(0, 0, size.width, size.height));
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

}  // namespace

UIColor qvtui_colorWithHex(std::uint32_t rgb, float alpha) {
    // 0xFF8000 gives red 1, green 128 / 255 (about 0.502) and blue 0.
    const float r = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    const float g = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>(rgb & 0xFF) / 255.0f;
    return UIColor(r, g, b, alpha);
}

UIImagePtr imageByScalingToSize(const UIImagePtr& image, CGSize size) {
    if (!image) return nullptr;
    return drawScaled(*image, size);
}

UIImagePtr imageScaleRate(const UIImagePtr& image, CGFloat factor) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    // A factor of zero or less makes the size empty, so the result is null.
    return drawScaled(*image, {size.width * factor, size.height * factor});
}

UIImagePtr qvtImageName(std::string_view name, const ImageBundle& bundle) { return UIImage::imageNamed(name, bundle); }

std::shared_ptr<UILabel> createLableWithTitle(std::string_view title, const UIFont& font, UIColor textColor) {
    auto label = std::make_shared<UILabel>();
    label->setText(std::string(title));
    label->setFont(font);
    label->setTextColor(textColor);
    label->setTextAlignment(NSTextAlignment::Center);
    return label;
}

void qvtSetHidden(const std::shared_ptr<UIView>& view, bool hidden, const ExecutorPtr& mainExecutor) {
    if (!view || !mainExecutor) return;
    // Applied directly here, so a caller on the main executor sees the new state on return.
    if (mainExecutor->isCurrent()) {
        view->setHidden(hidden);
        return;
    }
    mainExecutor->post([weak = std::weak_ptr<UIView>(view), hidden] {
        if (auto v = weak.lock()) v->setHidden(hidden);
    });
}

void setQvt_acceptEventInterval(UIControl& control, TimeInterval interval, ClockPtr clock) {
    if (!(interval > 0)) {
        control.setActionGuard(nullptr);
        return;
    }
    // A new guard has no accepted time, so setting the interval again lets the next action through
    // at once. A positive interval needs a clock, which the guard reads on each dispatch.
    AcceptEventGuard guard;
    guard.interval = interval;
    guard.clock = std::move(clock);
    control.setActionGuard(std::move(guard));
}

TimeInterval qvt_acceptEventInterval(const UIControl& control) {
    // target() gives null when the slot is empty or holds some other callable, and both read as 0.
    const auto* guard = control.actionGuard().target<AcceptEventGuard>();
    return guard ? guard->interval : 0;
}

float DegreesToRadians(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * std::numbers::pi / 180.0);
}

}  // namespace qvt
