/*
 * Compares a layer tree with what was recorded of it one frame ago and yields the window
 * rectangles to draw again. damage() walks the tree from the root; walk() sums each layer into two
 * fingerprints, one for its own look and one for what acts on its subtree, and where a sum differs
 * it adds the old and new areas to damage_. Records the walk did not reach are then swept out as
 * vanished, and the areas are rounded, clipped to the window and joined by merge(). settle()
 * belongs after the drawing, because it refreshes the display flags that the next walk compares
 * with. paintedAreas() answers from the same records, so it needs a damage() of the same root
 * before it.
 */
#include "Platform/UIKit/LayerDamage.h"

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/ViewRenderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace qvt {

namespace {

// FNV-1a style sum over what the renderer reads: equal sums mean (all but surely) an equal picture.
class Fingerprint {
public:
    // A word at a time: the sum runs over every layer on every frame of the display.
    template <class T>
    void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Bits are summed, not values: 0.0 and -0.0 give different sums, which costs at most a
        // needless redraw.
        if constexpr (sizeof(T) == 8) {
            addWord(std::bit_cast<std::uint64_t>(value));
        } else {
            // Starts at zero because a bool or an int fills only some of the eight bytes; the rest
            // must be the same each time or equal values would sum differently.
            std::uint64_t word = 0;
            static_assert(sizeof(T) < 8);
            std::memcpy(&word, &value, sizeof(T));
            addWord(word);
        }
    }
    void add(const std::string& s) {
        // The length goes in first because the last word is padded with zeros: 11 characters make
        // two words, the second with 3 characters and 5 zero bytes, and without the length the
        // padding could pass for text.
        add(s.size());
        for (std::size_t i = 0; i < s.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, s.data() + i, std::min<std::size_t>(8, s.size() - i));
            addWord(word);
        }
    }
    void add(const CGPoint& p) { add(p.x), add(p.y); }
    void add(const CGSize& s) { add(s.width), add(s.height); }
    void add(const CGRect& r) { add(r.origin), add(r.size); }
    void add(const CGAffineTransform& t) { add(t.a), add(t.b), add(t.c), add(t.d), add(t.tx), add(t.ty); }
    void add(const UIColor& c) { add(c.red()), add(c.green()), add(c.blue()), add(c.alpha()); }
    void add(const std::optional<UIColor>& c) {
        // The flag goes in even when there is no colour, so that a missing one still takes its
        // place in the sum and the values after it cannot slide into it.
        add(c.has_value());
        if (c) add(*c);
    }
    void add(const UIBezierPath& path) {
        add(path.lineWidth), add(path.usesEvenOddFillRule), add(path.elements().size());
        for (const auto& e : path.elements()) {
            add(static_cast<int>(e.type));
            for (const auto& p : e.points) add(p);
            add(e.radius), add(e.startAngle), add(e.endAngle), add(e.clockwise);
        }
    }
    void add(const std::optional<UIBezierPath>& path) {
        add(path.has_value());
        if (path) add(*path);
    }
    std::uint64_t value() const { return hash_; }

private:
    void addWord(std::uint64_t word) {
        // Multiplying after each word makes the order count. A product carries changes only
        // upwards, so the shift brings the high bits, where a double keeps its sign and exponent,
        // back down to the low ones.
        hash_ = (hash_ ^ word) * 1099511628211ull;
        hash_ ^= hash_ >> 29;
    }
    std::uint64_t hash_ = 1469598103934665603ull;
};

// A layer that fails this test hides its sublayers too: neither walk() nor addMaskTree() goes
// below it.
bool shows(const CALayer& layer) { return !layer.isHidden() && layer.opacity() > 0; }

bool casts(const CALayer& layer) {
    return layer.shadowOpacity() > 0 && layer.shadowColor() && !layer.shadowColor()->isClear();
}

// What the layer draws of itself, in its own coordinates (its geometry in the window comes apart).
void addOwnLook(Fingerprint& f, const CALayer& layer) {
    f.add(layer.bounds()), f.add(layer.backgroundColor()), f.add(layer.cornerRadius());
    f.add(layer.borderWidth()), f.add(layer.borderColor());
    // Contents count by the image's address, so the cost does not grow with the picture's size.
    f.add(layer.contents().get()), f.add(layer.contentsGravity()), f.add(layer.contentsScale());
    if (const auto* shape = layer.asShapeLayer()) {
        f.add(shape->path), f.add(shape->fillColor), f.add(shape->strokeColor), f.add(shape->lineWidth);
        f.add(shape->lineDashPattern.size());
        for (CGFloat d : shape->lineDashPattern) f.add(d);
        f.add(shape->fillRule), f.add(shape->strokeStart), f.add(shape->strokeEnd);
    }
}

// What acts on the layer's whole subtree.
void addGroupLook(Fingerprint& f, const CALayer& layer) {
    // The corner radius is in both sums, since it shapes the layer's own background and also the
    // clip. A new radius therefore changes the group sum and damages the whole subtree.
    f.add(layer.masksToBounds()), f.add(layer.cornerRadius());
    f.add(layer.shadowColor()), f.add(layer.shadowOffset()), f.add(layer.shadowOpacity()), f.add(layer.shadowRadius());
    f.add(layer.shadowPath());
}

// A mask is drawn whole, so its tree sums into the masked layer's group.
void addMaskTree(Fingerprint& f, const CALayer& layer) {
    // These two go in before the early return, so a mask that is hidden or shown again changes the
    // sum of the layer it masks.
    f.add(layer.isHidden()), f.add(layer.opacity());
    if (!shows(layer)) return;
    f.add(layer.transformToSuperlayer());
    addOwnLook(f, layer);
    addGroupLook(f, layer);
    // A mask has no record of its own and no partial redraw, so a change of this flag damages the
    // whole group of the masked layer.
    f.add(layer.needsDisplay());
    f.add(layer.mask().get());
    if (layer.mask()) addMaskTree(f, *layer.mask());
    f.add(layer.sublayers().size());
    // The addresses go in by position, so two sublayers of a mask changing places alters the sum.
    for (const auto& sub : layer.sublayers()) f.add(sub.get()), addMaskTree(f, *sub);
}

// How far a shadow reaches beyond what casts it (window units: shadows do not follow the transform).
CGRect withShadow(const CGRect& r, const CALayer& layer) {
    if (r.isNull()) return r;
    // A negative radius counts as 0, so the reach is at least 2. With radius 4 and offset (0, 2)
    // the reach is 14: a box at (10, 10) of 100 by 50 grows to (-4, -2) of 128 by 78.
    const CGFloat reach = 3 * std::max(0.0, layer.shadowRadius()) + 2;
    return r.unionWith(r.offsetBy(layer.shadowOffset().width, layer.shadowOffset().height).insetBy(-reach, -reach));
}

// Where the layer paints itself, in the window: bounds, shape with its stroke, contents by gravity and
// the shadow of its path.
CGRect bodyInWindow(const CALayer& layer, const CGAffineTransform& toWindow) {
    CGRect e = layer.bounds().standardized();
    if (const auto* shape = layer.asShapeLayer(); shape && shape->path && !shape->path->isEmpty()) {
        // One and a half line widths on every side: a line of 10 widens the path's bounds by 15.
        const CGFloat half = shape->lineWidth / 2 + shape->lineWidth;  // room for joins
        e = e.unionWith(shape->path->bounds().insetBy(-half, -half));
    }
    if (const auto& image = layer.contents(); image && !image->isEmpty()) {
        // Depending on the gravity, an image may reach outside the bounds, so its rectangle is
        // joined in rather than taken to lie within them.
        e = e.unionWith(contentsRectForGravity(layer.contentsGravity(), image->size(), layer.bounds()));
    }
    CGRect w = toWindow.apply(e);
    // The path is brought into the window first and the reach added after it, since the shadow's
    // offset and radius are in window units.
    if (casts(layer) && layer.shadowPath()) w = w.unionWith(withShadow(toWindow.apply(layer.shadowPath()->bounds()), layer));
    // One infinite or NaN edge would spread through every union up to the root. Null stands for
    // "paints nothing" and add() drops it.
    if (w.isNull() || !std::isfinite(w.origin.x) || !std::isfinite(w.origin.y) || !std::isfinite(w.size.width) ||
        !std::isfinite(w.size.height)) {
        return CGRect::null();
    }
    return w;
}

CGRect roundedOut(const CGRect& r) {
    // Both edges are rounded and the width is taken between them. From x 10.7 with width 5.5 the
    // right edge is 16.2, so the result runs from 10 to 17; rounding the width alone would give 6
    // and lose the last column.
    const CGFloat x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    return CGRectMake(x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0);
}

}  // namespace

void LayerDamageTracker::add(const CGRect& r) {
    // Callers pass old and new areas unchecked, so a layer that was hidden or painted nothing ends
    // here without damage.
    if (!r.isNull() && !r.isEmpty()) damage_.push_back(r);
}

LayerDamageTracker::Walked LayerDamageTracker::walk(CALayer& layer, const CGAffineTransform& toWindow, CALayer* parent,
                                                    std::size_t index, const std::function<void(UIView&)>& visitView) {
    // The order among siblings is checked by the parent: an index alone would change for every later
    // sibling when one is added or removed.
    Fingerprint group, own;
    // Summed even for a layer that does not show, so hiding it changes the group sum. The parent
    // is part of it, so a layer moved to another parent is damaged whole, where it was and where
    // it is.
    group.add(layer.isHidden()), group.add(layer.opacity()), group.add(parent), group.add(layer.zPosition());
    bool needsDisplay = false;
    bool below = false;
    CGRect body = CGRect::null(), subtree = CGRect::null();
    const bool visible = shows(layer);
    // Without a path the shadow takes its outline from everything the layer holds, so a change in
    // any sublayer that shows can change the shadow too.
    const bool shadowOfAll = visible && casts(layer) && !layer.shadowPath();
    if (visible) {
        addGroupLook(group, layer);
        group.add(layer.mask().get());
        if (layer.mask()) addMaskTree(group, *layer.mask());
        // The window matrix belongs to the own sum: when a parent moves, its sublayers' matrices
        // are built from the new one, and each reports its own area.
        own.add(toWindow);
        addOwnLook(own, layer);
        needsDisplay = layer.needsDisplay();
        if (UIView* view = layer.owningView(); view && visitView) visitView(*view);

        body = bodyInWindow(layer, toWindow);
        CGRect children = CGRect::null();
        const auto& subs = layer.sublayers();
        // The highest old index among the siblings passed so far. If A, B, C become C, A, B, C
        // sets it to 2, and A (0) and B (1) fall below it and are damaged. If A is removed
        // instead, B and C come with 1 and 2, still rising, and nothing is added.
        std::size_t latest = 0;
        bool anyStayed = false;
        for (std::size_t i = 0; i < subs.size(); ++i) {
            CALayer& sub = *subs[i];
            const Walked w = walk(sub, sub.transformToSuperlayer().concat(toWindow), &layer, i, visitView);
            below |= w.damaged;
            if (w.stayed) {
                // Drawn after a sibling it used to be drawn before: it changed places with it, so it
                // shows differently where they overlap.
                if (anyStayed && w.oldIndex < latest) {
                    add(w.oldSubtree);
                    add(w.subtree);
                    below = true;
                }
                latest = std::max(latest, w.oldIndex);
                anyStayed = true;
            }
            children = children.unionWith(w.subtree);
        }
        if (layer.masksToBounds() && !children.isNull()) {
            // What sticks out of a clipping layer does not paint. The clip is one unit wider on
            // each side, which leaves room for blended edge pixels.
            children = children.intersection(toWindow.apply(layer.bounds()).insetBy(-1, -1));
        }
        subtree = body.unionWith(children);
        if (shadowOfAll) subtree = withShadow(subtree, layer);
    }

    // Looked up after the sublayers were walked: their insertions may rehash the map, which would
    // invalidate an iterator taken earlier.
    auto [it, inserted] = records_.try_emplace(&layer);
    Record& r = it->second;
    Walked out;
    out.subtree = subtree;
    bool damaged = true;
    if (inserted || r.layer.expired()) {
        // New here (or a new layer where a freed one was).
        if (!inserted) add(r.subtree);
        add(subtree);
        r.layer = layer.weak_from_this();
    } else {
        out.oldSubtree = r.subtree;
        out.oldIndex = r.index;
        out.stayed = r.parent == parent;
        // Only a display flag that was down last frame and is up now counts. One that stays up
        // does not damage again, and so settle() has to record it as cleared after the drawing.
        if (const bool drawsAnew = r.own != own.value() || (needsDisplay && !r.needsDisplay);
            r.group != group.value() || (shadowOfAll && (drawsAnew || below))) {
            // Acts on all it holds; a shadow of the whole follows whatever changed in it.
            add(r.subtree);
            add(subtree);
        } else if (drawsAnew) {
            // Unchanged but for a view asking to draw part of itself anew: only that part.
            const UIView* view = r.own == own.value() ? layer.owningView() : nullptr;
            const CGRect part = view ? view->dirtyRect().intersection(layer.bounds()) : CGRect::null();
            // A missing, empty or full dirty part falls through to the whole body, which may be
            // larger than the bounds: a stroke, the contents or a shadow can reach outside them.
            if (view && !part.isNull() && !part.isEmpty() && !(part == layer.bounds().standardized())) {
                add(toWindow.apply(part));
            } else {
                // The body leaves the sublayers out; each of them has compared itself already.
                add(r.body);
                add(body);
            }
        } else {
            damaged = false;
        }
    }
    // Written even when nothing was damaged: a removed sibling shifts the index while both sums
    // stay equal, and the next order check needs the current one.
    r.group = group.value();
    r.own = own.value();
    r.needsDisplay = needsDisplay;
    r.parent = parent;
    r.index = index;
    r.body = body;
    r.subtree = subtree;
    r.seen = frame_;
    // Holds a strong reference, so the layer lives until settle() or the next damage() has dealt
    // with it. The layer must itself be owned by a shared_ptr.
    if (needsDisplay) askedForDisplay_.push_back(layer.shared_from_this());
    out.damaged = damaged || below;
    return out;
}

const std::vector<CGRect>& LayerDamageTracker::damage(CALayer& root, const std::function<void(UIView&)>& visitView) {
    ++frame_;
    damage_.clear();
    askedForDisplay_.clear();
    const CGRect bounds = root.bounds();
    // Takes the root's scroll offset out: with a bounds origin of (0, 100), content at y 100 lands
    // on the window's top edge.
    walk(root, CGAffineTransform::translation(-bounds.origin.x, -bounds.origin.y), nullptr, 0, visitView);
    for (auto it = records_.begin(); it != records_.end();) {
        // Not reached in this frame: the layer was removed, or something above it stopped showing.
        // Its last area is damaged and its record dropped, so it counts as new if it returns.
        if (it->second.seen != frame_) {
            add(it->second.subtree);
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
    const CGRect window = CGRectMake(0, 0, bounds.width(), bounds.height());
    joined_.clear();
    for (const CGRect& r : damage_) {
        const CGRect in = roundedOut(r).intersection(window);
        if (!in.isNull() && !in.isEmpty()) joined_.push_back(in);
    }
    // Copied before merge(), which changes the list in place and may cover ground where nothing
    // changed.
    changed_ = joined_;
    merge(joined_);
    return joined_;
}

void LayerDamageTracker::settle() {
    for (const auto& layer : askedForDisplay_) {
        const auto it = records_.find(layer.get());
        // A view the drawing cleaned reads false here, so its next request counts as new; one
        // still waiting reads true and stays quiet.
        if (it != records_.end()) it->second.needsDisplay = layer->needsDisplay();
    }
    askedForDisplay_.clear();
}

std::function<std::optional<CGRect>(const CALayer&)> LayerDamageTracker::paintedAreas(const CALayer& root) const {
    paintedOrigin_ = root.bounds().origin;
    // Fixed when the function is made: a later damage() stamps the records anew, and this function
    // then answers nullopt instead of mixing two frames. It keeps a plain pointer to the tracker,
    // which must outlive it.
    const std::uint64_t frame = frame_;
    return [this, frame](const CALayer& layer) -> std::optional<CGRect> {
        const auto it = records_.find(&layer);
        if (it == records_.end() || it->second.seen != frame) return std::nullopt;
        const CGRect area = it->second.subtree;
        // Adds back the origin that damage() took out. A null area means the layer was reached but
        // paints nothing, unlike nullopt, which means it is not known.
        return area.isNull() ? area : area.offsetBy(paintedOrigin_.x, paintedOrigin_.y);
    };
}

void LayerDamageTracker::reset() {
    // frame_ goes on counting, so a function handed out by paintedAreas() before the reset cannot
    // match records made after it.
    records_.clear();
    changed_.clear();
    joined_.clear();
    askedForDisplay_.clear();
}

bool LayerDamageTracker::layoutPending(CALayer& layer) {
    if (!shows(layer)) return false;
    if (UIView* view = layer.owningView(); view && view->needsLayout()) return true;
    for (const auto& sub : layer.sublayers())
        if (layoutPending(*sub)) return true;
    return false;
}

void LayerDamageTracker::merge(std::vector<CGRect>& rects, std::size_t maxCount) {
    if (rects.size() <= 1) return;
    const auto boundingBox = [&] {
        CGRect all = CGRect::null();
        for (const CGRect& r : rects) all = all.unionWith(r);
        rects.assign(1, all);
    };
    // Many pieces at once (a screen that appeared, a scroll): one box costs less than sorting them out.
    if (rects.size() > 64 || maxCount <= 1) return boundingBox();
    // Overlapping, or beside each other along a side: parts that meet only at a corner (changed tiles of
    // a grid of videos, diagonally) would join into a box over the unchanged ones beside them.
    const auto near = [](const CGRect& a, const CGRect& b) {
        if (!(a.minX() <= b.maxX() + 2 && b.minX() <= a.maxX() + 2 && a.minY() <= b.maxY() + 2 && b.minY() <= a.maxY() + 2))
            return false;
        // Tiles of 100 by 100 at (0, 0) and (100, 100) share 0 on both axes and stay apart; at (0,
        // 0) and (101, 0) they share 100 in height and are joined across the gap of 1.
        const CGFloat sharedX = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
        const CGFloat sharedY = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
        return sharedX > 2 || sharedY > 2;
    };
    // Starts over after each join, because the grown box may now reach rectangles already passed.
    // Every join removes one, so the loop ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t i = 0; i < rects.size() && !joined; ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                if (!near(rects[i], rects[j])) continue;
                rects[i] = rects[i].unionWith(rects[j]);
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
                break;
            }
        }
    }
    const auto area = [](const CGRect& r) { return r.width() * r.height(); };
    while (rects.size() > maxCount) {
        // A valid pair even if no cost compares below infinity: maxCount is at least 2 here, so
        // there are at least three rectangles and the loop still shrinks the list.
        std::size_t bi = 0, bj = 1;
        CGFloat best = std::numeric_limits<CGFloat>::infinity();
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                // Two 10 by 10 boxes with a gap of 10 between them have a bounding box of 30 by
                // 10, so joining them costs 300 - 100 - 100 = 100. Overlapping ones can cost less
                // than nothing.
                const CGFloat cost = area(rects[i].unionWith(rects[j])) - area(rects[i]) - area(rects[j]);
                if (cost < best) best = cost, bi = i, bj = j;
            }
        }
        rects[bi] = rects[bi].unionWith(rects[bj]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
    }
}

}  // namespace qvt
