#pragma once

#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIControl.h"
#include "Platform/UIKit/UILabel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qvt {

// ---- Colours ----
// 0xRRGGBB (higher bits ignored), each byte / 255 in single precision.
UIColor qvtui_colorWithHex(std::uint32_t rgb, float alpha = 1.0f);

// ---- Images ----
// The picture drawn into a new transparent bitmap of `size` at scale 1; none without a picture or for
// an empty size.
UIImagePtr imageByScalingToSize(const UIImagePtr& image, CGSize size);
// The picture drawn into a new bitmap of its size times `factor`, at scale 1.
UIImagePtr imageScaleRate(const UIImagePtr& image, CGFloat factor);
// A named picture of `bundle`.
UIImagePtr qvtImageName(std::string_view name, const ImageBundle& bundle);

// ---- Labels ----
// A new label with the text, font and colour, its text centred.
std::shared_ptr<UILabel> createLableWithTitle(std::string_view title, const UIFont& font, UIColor textColor);

// ---- Hidden state from any thread ----
// On the main executor the change applies at once; from any other thread it is queued there, holding
// the view weakly, and dropped if the view is gone by then.
void qvtSetHidden(const std::shared_ptr<UIView>& view, bool hidden, const ExecutorPtr& mainExecutor);

// ---- Tap guard ----
// The control's actions are dropped when they come less than `interval` seconds (on `clock`) after the
// last accepted dispatch; a dropped dispatch does not extend the wait. 0 (or less) removes the guard.
void setQvt_acceptEventInterval(UIControl& control, TimeInterval interval, ClockPtr clock);
// The guard's interval; 0 for an unguarded control.
TimeInterval qvt_acceptEventInterval(const UIControl& control);

// ---- Angles ----
// Degrees to radians, computed in double precision.
float DegreesToRadians(float degrees);

}  // namespace qvt
