#pragma once

#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/UIImage.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class CALayer;
class UIView;

// Where a picture of `imageSize` lands in `bounds` for a layer's contents gravity ("resize",
// "resizeAspect", "resizeAspectFill", "center", "top", "bottom", "left", "right", "topLeft", "topRight",
// "bottomLeft", "bottomRight"; y down, so "top" is the top on screen). Unknown gravities resize.
CGRect contentsRectForGravity(std::string_view gravity, CGSize imageSize, const CGRect& bounds);

// Draws a layer tree the way the screen shows it: for each visible layer (not hidden, opacity above 0),
// back to front by zPosition then order, in its own coordinates (bounds, position, anchor point and
// transform): the shadow (from its shadow path, else from everything it draws), the background (rounded
// by the corner radius), a shape layer's path, its contents picture by gravity, its view's drawRect, its
// sublayers (clipped to the rounded bounds when it masks to bounds), the border on top; then its mask
// cuts it out and its opacity applies to the whole as one group.
//
// `layer` is drawn in the context's current user space as its own coordinates: its position, anchor and
// transform are not applied (pass `inSuperlayer` to draw it where its superlayer has it).
void renderLayer(CGContext& context, CALayer& layer, bool inSuperlayer = false);

// Draws `layer` as renderLayer does, but only inside `rects` (its own coordinates, widened to whole device
// pixels): there every pixel comes out as a whole draw would leave it, shadows and groups cut by the
// region's edge included; outside them nothing changes. Layers that paint nowhere in a region are not
// drawn (their views' drawRect does not run). Each region is drawn off screen, with room around it for
// the shadows that reach into it.
//
// `paintedArea`, when given, answers where a layer and its sublayers paint, in `layer`'s own coordinates
// (LayerDamageTracker::paintedAreas right after its damage()); a layer whose area misses every region is
// then left out without being entered. A layer it has no answer for is entered.
//
// `background`, when given, is what each region shows behind the tree (a window's black): the regions
// are filled with it first, except where an opaque paint of the tree covers them anyway.
//
// `changed`, when given (same coordinates as `rects`), is where the picture differs from what the
// target holds (LayerDamageTracker::changedParts, the damage before its parts were joined): a part of
// a region drawn straight onto the target that misses it is left as the target has it.
using PaintedAreaLookup = std::function<std::optional<CGRect>(const CALayer&)>;
void renderLayerInRects(CGContext& context, CALayer& layer, const std::vector<CGRect>& rects,
                        const PaintedAreaLookup& paintedArea = nullptr,
                        const std::optional<CGColor>& background = std::nullopt,
                        const std::vector<CGRect>* changed = nullptr);

// The view's bounds as a picture at `scale` pixels per point (0: the device's screen scale), after a
// layout pass. An empty picture for a view without area.
std::shared_ptr<UIImage> renderViewToImage(UIView& view, CGFloat scale = 0);
// The same picture as PNG data, or written to `path`; false (with the reason in `error`) when the view
// has no area or the file cannot be written.
ImageData renderViewToPNGData(UIView& view, CGFloat scale = 0);
bool renderViewToPNG(UIView& view, const std::filesystem::path& path, CGFloat scale = 0, std::string* error = nullptr);

}  // namespace qvt
