#pragma once

#include "Platform/Graphics/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qvt {

class CALayer;
class UIView;

// Finds what changed on screen between two frames of a layer tree. Per layer it keeps a fingerprint of
// what the renderer reads of that layer alone (its geometry in window coordinates, its look, its
// contents, its shape, whether its view asked for display) and where it paints; a frame's damage is
// where changed, new and vanished layers painted before and paint now. Hidden and see-through subtrees
// count as their root only. Main queue only.
class LayerDamageTracker {
public:
    LayerDamageTracker() = default;
    LayerDamageTracker(const LayerDamageTracker&) = delete;
    LayerDamageTracker& operator=(const LayerDamageTracker&) = delete;

    // The parts of the window (the root's own coordinates, whole pixels at one pixel per point) that
    // differ from the last call; the whole tree's painted area on the first call and after reset.
    // `visitView` hears of every view that shows. The list is the tracker's own, kept for the next
    // call (a display asks every frame): valid until then.
    const std::vector<CGRect>& damage(CALayer& root, const std::function<void(UIView&)>& visitView = nullptr);

    // The last damage() before its parts were joined: where the picture changed. The rest of the
    // joined parts shows what the last frame drew there.
    const std::vector<CGRect>& changedParts() const { return changed_; }

    // Call after drawing the damage: views the drawing cleaned no longer count as asking for display,
    // and views it did not reach (outside the damage) do not make every later frame draw.
    void settle();

    // Forgets every layer, so the next damage covers the whole tree.
    void reset();

    // Where each layer and its sublayers paint, in the root's own coordinates, as the last damage() of
    // `root` found them (renderLayerInRects leaves out what misses its regions); no answer for a layer
    // that walk did not reach. Valid until the tree changes (or this is asked again, of another root).
    std::function<std::optional<CGRect>(const CALayer&)> paintedAreas(const CALayer& root) const;

    // Whether a view that shows waits for layout.
    static bool layoutPending(CALayer& root);

    // Joins rectangles that overlap or nearly touch, then the cheapest pairs until at most `maxCount`
    // remain (a pair costs the area its bounding box adds).
    static void merge(std::vector<CGRect>& rects, std::size_t maxCount = 8);

    std::size_t trackedLayers() const { return records_.size(); }

    struct Record {
        std::weak_ptr<CALayer> layer;  // tells a new layer at a freed layer's address apart
        std::uint64_t own = 0;         // what the layer draws itself
        std::uint64_t group = 0;       // what acts on its whole subtree
        bool needsDisplay = false;
        const CALayer* parent = nullptr;
        std::size_t index = 0;
        CGRect body = CGRect::null();     // where the layer itself paints (window coordinates)
        CGRect subtree = CGRect::null();  // where it and its sublayers paint
        std::uint64_t seen = 0;
    };

private:
    struct Walked {
        CGRect subtree, oldSubtree;
        std::size_t oldIndex = 0;
        bool stayed = false;  // under the same parent as last frame
        bool damaged = false;
    };
    Walked walk(CALayer& layer, const CGAffineTransform& toWindow, CALayer* parent, std::size_t index,
                const std::function<void(UIView&)>& visitView);
    void add(const CGRect& r);

    std::unordered_map<const CALayer*, Record> records_;
    std::vector<std::shared_ptr<CALayer>> askedForDisplay_;
    std::vector<CGRect> damage_;
    std::vector<CGRect> changed_;
    std::vector<CGRect> joined_;
    std::uint64_t frame_ = 0;
    // The root's origin for the last paintedAreas(): kept here, so the lookup holds no more than fits
    // in a function object's own room (it is made every display frame).
    mutable CGPoint paintedOrigin_{};
};

}  // namespace qvt
