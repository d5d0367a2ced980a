#pragma once

// Internal: how layer setters report changes to an open block animation.

#include "Platform/UIKit/CALayer.h"

namespace qvt::detail {

// True while a block animation is collecting changes (and animations are enabled).
bool animationCaptureActive();
// Records the value a layer property had before the first change inside the open animation block.
void recordLayerChange(CALayer& layer, const char* keyPath, CAAnimationValue oldValue);

}  // namespace qvt::detail
