#include "Platform/UIKit/ViewRenderer.h"

#include "Platform/Graphics/UIGraphics.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <typeinfo>

namespace qvt {

namespace {

bool visible(const std::optional<UIColor>& c) { return c && !c->isClear(); }

// A list a drawing needs for a moment, kept for the next drawing on the thread (a display draws 60
// times a second): borrowed and handed back, so a nested drawing borrows its own.
// Set once the thread's kept lists are gone: a drawing after them (a static's, at exit) keeps none.
thread_local bool tBorrowedGone = false;

template <class T>
class Borrowed {
public:
    Borrowed() {
        if (auto* spare = spares(); spare && !spare->empty()) {
            list_ = std::move(spare->back());
            spare->pop_back();
        }
    }
    ~Borrowed() {
        list_.clear();
        if (auto* spare = spares(); spare && spare->size() < 16 && list_.capacity() > 0) spare->push_back(std::move(list_));
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    std::vector<T>& operator*() { return list_; }
    std::vector<T>* operator->() { return &list_; }

private:
    struct Spares {
        std::vector<std::vector<T>> lists;
        ~Spares() { tBorrowedGone = true; }
    };
    static std::vector<std::vector<T>>* spares() {
        if (tBorrowedGone) return nullptr;
        thread_local Spares spare;
        return &spare.lists;
    }
    std::vector<T> list_;
};

// What a layer paints itself, in the order it paints it.
enum class PaintStep { Background, Contents, Drawing };

// In a piece of a region that one opaque paint covers whole, everything painted before it is hidden
// there: those paints are left out until the covering one comes.
struct SkipUntil {
    const CALayer* layer = nullptr;
    PaintStep step = PaintStep::Background;
    bool active = true;
};

// The device area a region draw must get right; layers that paint nowhere in it are skipped.
struct Cull {
    double x1, y1, x2, y2;
    // Where subtrees paint, in the root's coordinates, and the root's user-to-device transform.
    const PaintedAreaLookup* lookup = nullptr;
    cairo_matrix_t root{};
    SkipUntil* skip = nullptr;
};

// Whether a paint of `layer` is hidden by a later one (see SkipUntil); the covering paint itself ends
// the skipping.
bool hiddenPaint(const Cull* cull, const CALayer& layer, PaintStep step) {
    if (cull == nullptr || cull->skip == nullptr || !cull->skip->active) return false;
    if (cull->skip->layer == &layer && cull->skip->step == step) {
        cull->skip->active = false;
        return false;
    }
    return true;
}
bool skipping(const Cull* cull) { return cull != nullptr && cull->skip != nullptr && cull->skip->active; }

// Whether a device box may paint inside the cull area. A box on whole pixels paints nothing beyond its
// edges, so one that only touches the area (the tile beside a tile of a video wall) is left out; any
// other box gets a pixel of slack for its antialiased edge.
bool wholePixel(double v) { return std::abs(v) < 1e15 && v == static_cast<double>(static_cast<std::int64_t>(v)); }
bool boxMeets(const Cull& cull, double x1, double y1, double x2, double y2) {
    if (wholePixel(x1) && wholePixel(y1) && wholePixel(x2) && wholePixel(y2))
        return x1 < cull.x2 && cull.x1 < x2 && y1 < cull.y2 && cull.y1 < y2;
    return x1 - 1 <= cull.x2 && cull.x1 <= x2 + 1 && y1 - 1 <= cull.y2 && cull.y1 <= y2 + 1;
}

// Whether an area the lookup gave (root coordinates) may paint inside the cull area.
bool areaMeets(const Cull& cull, const CGRect& area) {
    if (area.isNull()) return false;
    const cairo_matrix_t& m = cull.root;
    if (m.xy == 0 && m.yx == 0) {
        // Upright (every window's root): two corners say it all. Asked for every layer of every part.
        const double ax = area.minX() * m.xx + m.x0, bx = area.maxX() * m.xx + m.x0;
        const double ay = area.minY() * m.yy + m.y0, by = area.maxY() * m.yy + m.y0;
        if (!std::isfinite(ax) || !std::isfinite(bx) || !std::isfinite(ay) || !std::isfinite(by)) return true;
        return boxMeets(cull, std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
    }
    double bx1 = INFINITY, by1 = INFINITY, bx2 = -INFINITY, by2 = -INFINITY;
    for (CGPoint p : {CGPoint{area.minX(), area.minY()}, CGPoint{area.maxX(), area.minY()}, CGPoint{area.minX(), area.maxY()},
                      CGPoint{area.maxX(), area.maxY()}}) {
        double x = p.x, y = p.y;
        cairo_matrix_transform_point(&cull.root, &x, &y);
        bx1 = std::min(bx1, x), by1 = std::min(by1, y), bx2 = std::max(bx2, x), by2 = std::max(by2, y);
    }
    if (!std::isfinite(bx1) || !std::isfinite(by1) || !std::isfinite(bx2) || !std::isfinite(by2)) return true;
    return boxMeets(cull, bx1, by1, bx2, by2);
}

// Enters `layer` for drawing (its state saved, its transform applied): false, with nothing left saved,
// when it is hidden, known to paint nowhere in the cull area, or mapped to nothing.
bool enterLayer(CGContext& ctx, CALayer& layer, bool inSuperlayer, const Cull* cull) {
    if (layer.isHidden() || !(layer.opacity() > 0)) return false;
    if (cull != nullptr && cull->lookup != nullptr && *cull->lookup) {
        if (const auto area = (*cull->lookup)(layer); area && !areaMeets(*cull, *area)) return false;
    }
    ctx.saveGState();
    if (inSuperlayer) ctx.concatCTM(layer.transformToSuperlayer());
    if (ctx.isDegenerate()) {
        ctx.restoreGState();
        return false;
    }
    return true;
}

void renderLayerIn(CGContext& ctx, CALayer& layer, bool inSuperlayer, const Cull* cull);

// The device box of a rectangle of the current user space.
Cull deviceBox(cairo_t* cr, const CGRect& r) {
    Cull box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (CGPoint p : {CGPoint{r.minX(), r.minY()}, CGPoint{r.maxX(), r.minY()}, CGPoint{r.minX(), r.maxY()},
                      CGPoint{r.maxX(), r.maxY()}}) {
        double x = p.x, y = p.y;
        cairo_user_to_device(cr, &x, &y);
        box.x1 = std::min(box.x1, x), box.y1 = std::min(box.y1, y);
        box.x2 = std::max(box.x2, x), box.y2 = std::max(box.y2, y);
    }
    return box;
}

// Whether a rectangle of the current user space (widened in device units by `shadow` of `layer` when it
// casts one, and by a pixel for edges) may paint inside the cull area. Unsure (not finite): yes.
bool meets(CGContext& ctx, const Cull& cull, const CGRect& r, const CALayer* shadowOf) {
    if (r.isNull()) return false;
    Cull b = deviceBox(ctx.cairo(), r.standardized());
    if (!std::isfinite(b.x1) || !std::isfinite(b.y1) || !std::isfinite(b.x2) || !std::isfinite(b.y2)) return true;
    if (shadowOf != nullptr) {
        const CGFloat s = ctx.baseScale();
        const double dx = shadowOf->shadowOffset().width * s, dy = shadowOf->shadowOffset().height * s;
        const double reach = (3 * std::max(0.0, shadowOf->shadowRadius()) + 2) * s;
        if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(reach)) return true;
        b = {std::min(b.x1, b.x1 + dx - reach), std::min(b.y1, b.y1 + dy - reach), std::max(b.x2, b.x2 + dx + reach),
             std::max(b.y2, b.y2 + dy + reach)};
        return b.x1 - 1 <= cull.x2 && cull.x1 <= b.x2 + 1 && b.y1 - 1 <= cull.y2 && cull.y1 <= b.y2 + 1;
    }
    return boxMeets(cull, b.x1, b.y1, b.x2, b.y2);
}

void addRounded(CGContext& ctx, const CGRect& r, CGFloat radius) {
    if (radius > 0) {
        ctx.addRoundedRect(r, radius);
    } else {
        ctx.addRect(r);
    }
}

// The part of a polyline set from `from` to `to` (fractions of its whole length).
std::vector<std::vector<CGPoint>> trimmed(const std::vector<std::vector<CGPoint>>& lines, CGFloat from, CGFloat to) {
    CGFloat total = 0;
    for (const auto& l : lines) {
        for (std::size_t i = 1; i < l.size(); ++i) total += std::hypot(l[i].x - l[i - 1].x, l[i].y - l[i - 1].y);
    }
    std::vector<std::vector<CGPoint>> out;
    if (total <= 0) return out;
    const CGFloat a = std::clamp(from, 0.0, 1.0) * total, b = std::clamp(to, 0.0, 1.0) * total;
    CGFloat at = 0;
    for (const auto& l : lines) {
        std::vector<CGPoint> part;
        for (std::size_t i = 1; i < l.size(); ++i) {
            const CGFloat len = std::hypot(l[i].x - l[i - 1].x, l[i].y - l[i - 1].y);
            const CGFloat s0 = std::max(a, at), s1 = std::min(b, at + len);
            if (len > 0 && s1 > s0) {
                auto lerp = [&](CGFloat s) {
                    const CGFloat t = (s - at) / len;
                    return CGPoint{l[i - 1].x + (l[i].x - l[i - 1].x) * t, l[i - 1].y + (l[i].y - l[i - 1].y) * t};
                };
                if (part.empty()) part.push_back(lerp(s0));
                part.push_back(lerp(s1));
            } else if (!part.empty()) {
                out.push_back(std::move(part));
                part.clear();
            }
            at += len;
        }
        if (part.size() > 1) out.push_back(std::move(part));
    }
    return out;
}

void drawShape(CGContext& ctx, const CAShapeLayer& shape) {
    if (!shape.path || shape.path->isEmpty()) return;
    if (visible(shape.fillColor)) {
        ctx.beginPath();
        ctx.addPath(*shape.path);
        ctx.setFillColorWithColor(*shape.fillColor);
        shape.fillRule == "evenOdd" ? ctx.eoFillPath() : ctx.fillPath();
    }
    if (visible(shape.strokeColor) && shape.lineWidth > 0 && shape.strokeEnd > shape.strokeStart) {
        ctx.saveGState();
        ctx.setStrokeColorWithColor(*shape.strokeColor);
        ctx.setLineWidth(shape.lineWidth);
        ctx.setLineDash(0, shape.lineDashPattern);
        ctx.beginPath();
        if (shape.strokeStart <= 0 && shape.strokeEnd >= 1) {
            ctx.addPath(*shape.path);
        } else {
            for (const auto& part : trimmed(shape.path->flattened(), shape.strokeStart, shape.strokeEnd)) {
                ctx.addLines(part.data(), part.size());
            }
        }
        ctx.strokePath();
        ctx.restoreGState();
    }
}

// The area (own coordinates) a layer and its visible sublayers may paint, shadows included.
CGRect paintedExtent(const CALayer& layer) {
    CGRect e = layer.bounds().standardized();
    if (const auto* shape = layer.asShapeLayer(); shape && shape->path && !shape->path->isEmpty()) {
        const CGFloat half = shape->lineWidth / 2 + shape->lineWidth;  // room for joins
        e = e.unionWith(shape->path->bounds().insetBy(-half, -half));
    }
    if (const auto& image = layer.contents(); image && !image->isEmpty()) {
        e = e.unionWith(contentsRectForGravity(layer.contentsGravity(), image->size(), layer.bounds()));
    }
    if (layer.masksToBounds()) return e;
    for (const auto& sub : layer.sublayers()) {
        if (sub->isHidden() || !(sub->opacity() > 0)) continue;
        CGRect se = paintedExtent(*sub);
        if (sub->shadowOpacity() > 0) {
            const CGFloat reach = 3 * std::max(0.0, sub->shadowRadius()) + 1;
            se = se.unionWith(se.offsetBy(sub->shadowOffset().width, sub->shadowOffset().height).insetBy(-reach, -reach));
        }
        e = e.unionWith(sub->transformToSuperlayer().apply(se));
    }
    return e;
}

// The area (own coordinates) the layer paints itself, without sublayers and shadow.
CGRect ownExtent(const CALayer& layer) {
    CGRect e = layer.bounds().standardized();
    if (const auto* shape = layer.asShapeLayer(); shape && shape->path && !shape->path->isEmpty()) {
        const CGFloat half = shape->lineWidth / 2 + shape->lineWidth;
        e = e.unionWith(shape->path->bounds().insetBy(-half, -half));
    }
    if (const auto& image = layer.contents(); image && !image->isEmpty()) {
        e = e.unionWith(contentsRectForGravity(layer.contentsGravity(), image->size(), layer.bounds()));
    }
    return e;
}

// In a region draw, clips what comes next to the region with its margin when the user space stays
// axis-aligned on the device: a rectangle (a square background, a picture) then covers the same pixels
// in the same measure however it is clipped, so a wide background costs only the region. Answers
// whether it clipped (the caller then restores the Cairo state).
bool narrowToCull(CGContext& ctx, const Cull* cull) {
    if (cull == nullptr) return false;
    cairo_t* cr = ctx.cairo();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, cull->x1, cull->y1, cull->x2 - cull->x1, cull->y2 - cull->y1);
    cairo_clip(cr);
    cairo_set_matrix(cr, &m);
    return true;
}

// `own` false skips what the layer paints itself (it lies outside a region draw) but not its sublayers.
void drawBody(CGContext& ctx, CALayer& layer, const Cull* cull, bool own = true) {
    const CGRect bounds = layer.bounds();
    const CGFloat radius = std::min(layer.cornerRadius(), std::min(bounds.width(), bounds.height()) / 2);

    if (own && visible(layer.backgroundColor()) && !hiddenPaint(cull, layer, PaintStep::Background)) {
        const bool narrowed = !(radius > 0) && narrowToCull(ctx, cull);
        ctx.beginPath();
        addRounded(ctx, bounds, radius);
        ctx.setFillColorWithColor(*layer.backgroundColor());
        ctx.fillPath();
        if (narrowed) cairo_restore(ctx.cairo());
    }
    if (const auto* shape = layer.asShapeLayer(); own && shape && !skipping(cull)) drawShape(ctx, *shape);

    UIView* const view = layer.owningView();
    const auto& image = layer.contents();
    // Only a clip, a picture or a view's drawing changes the state here; sublayers keep their own.
    const bool keepsState = layer.masksToBounds() || (own && image && !image->isEmpty()) ||
                            (own && view && typeid(*view) != typeid(UIView));
    if (keepsState) ctx.saveGState();
    if (layer.masksToBounds()) {
        ctx.beginPath();
        addRounded(ctx, bounds, radius);
        ctx.clip();
    }
    if (own && image && !image->isEmpty() && !hiddenPaint(cull, layer, PaintStep::Contents)) {
        const bool narrowed = narrowToCull(ctx, cull);
        image->drawInRect(ctx, contentsRectForGravity(layer.contentsGravity(), image->size(), bounds));
        if (narrowed) cairo_restore(ctx.cairo());
    }
    if (own && view && hiddenPaint(cull, layer, PaintStep::Drawing)) {
        view->didDisplay();  // what it would draw here is hidden: drawn as far as this region goes
    } else if (own && view && typeid(*view) == typeid(UIView)) {
        view->didDisplay();  // a plain view draws nothing of its own: no state to set up for it
    } else if (own && view) {
        // A view draws within its bounds (already the clip of a square layer that clips).
        ctx.saveGState();
        if (!layer.masksToBounds() || radius > 0) ctx.clipToRect(bounds);
        UIGraphicsPushContext(ctx);
        view->drawRect(ctx, bounds);
        UIGraphicsPopContext();
        ctx.restoreGState();
        view->didDisplay();
    }
    // Back to front: zPosition first, then order among equals. A copy: the views' drawing may change
    // the tree while it is walked.
    Borrowed<std::shared_ptr<CALayer>> held;
    auto& subs = *held;
    subs.assign(layer.sublayers().begin(), layer.sublayers().end());
    if (std::adjacent_find(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a->zPosition() != b->zPosition(); }) !=
        subs.end())
        std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    for (const auto& sub : subs) renderLayerIn(ctx, *sub, true, cull);
    if (keepsState) ctx.restoreGState();

    const CGFloat border = layer.borderWidth();
    if (own && border > 0 && !layer.borderColor().isClear() && !skipping(cull)) {
        // The border lies inside the bounds, its inner edge rounded by what is left of the radius.
        ctx.beginPath();
        addRounded(ctx, bounds, radius);
        const CGRect inner = bounds.insetBy(std::min(border, bounds.width() / 2), std::min(border, bounds.height() / 2));
        if (!inner.isNull() && !inner.isEmpty()) addRounded(ctx, inner, std::max(0.0, radius - border));
        ctx.setFillColorWithColor(layer.borderColor());
        ctx.eoFillPath();
    }
}

}  // namespace

CGRect contentsRectForGravity(std::string_view gravity, CGSize image, const CGRect& bounds) {
    const CGRect b = bounds.standardized();
    if (image.width <= 0 || image.height <= 0 || gravity == "resize") return b;
    if (gravity == "resizeAspect" || gravity == "resizeAspectFill") {
        const CGFloat sx = b.size.width / image.width, sy = b.size.height / image.height;
        const CGFloat s = gravity == "resizeAspect" ? std::min(sx, sy) : std::max(sx, sy);
        const CGSize size{image.width * s, image.height * s};
        return {{b.midX() - size.width / 2, b.midY() - size.height / 2}, size};
    }
    CGFloat x = b.midX() - image.width / 2, y = b.midY() - image.height / 2;
    if (gravity == "center") return {{x, y}, image};
    const bool top = gravity == "top" || gravity == "topLeft" || gravity == "topRight";
    const bool bottom = gravity == "bottom" || gravity == "bottomLeft" || gravity == "bottomRight";
    const bool left = gravity == "left" || gravity == "topLeft" || gravity == "bottomLeft";
    const bool right = gravity == "right" || gravity == "topRight" || gravity == "bottomRight";
    if (!top && !bottom && !left && !right) return b;
    if (top) y = b.minY();
    if (bottom) y = b.maxY() - image.height;
    if (left) x = b.minX();
    if (right) x = b.maxX() - image.width;
    return {{x, y}, image};
}

namespace {

void renderLayerIn(CGContext& ctx, CALayer& layer, bool inSuperlayer, const Cull* cull) {
    if (!enterLayer(ctx, layer, inSuperlayer, cull)) return;
    cairo_t* cr = ctx.cairo();
    const double opacity = std::min(1.0, layer.opacity());
    const bool shadow = layer.shadowOpacity() > 0 && visible(layer.shadowColor());
    const bool group = opacity < 1 || layer.mask() || (shadow && !layer.shadowPath());
    // In a region draw: a layer that keeps its sublayers inside its bounds, or that draws as one group,
    // is left out whole when nothing of it reaches the region; any other layer keeps its sublayers.
    bool own = true;
    if (cull != nullptr) {
        const CALayer* shadowOf = shadow ? &layer : nullptr;
        CGRect reach = ownExtent(layer);
        if (shadow && layer.shadowPath()) reach = reach.unionWith(layer.shadowPath()->bounds());
        if (group) {
            if (!meets(ctx, *cull, paintedExtent(layer).unionWith(reach), shadowOf)) {
                ctx.restoreGState();
                return;
            }
        } else {
            own = meets(ctx, *cull, reach, shadowOf);
            if (!own && layer.masksToBounds() && !meets(ctx, *cull, layer.bounds(), nullptr)) {
                ctx.restoreGState();
                return;
            }
        }
    }
    const CGColor shadowColor =
        shadow ? CGColor(*layer.shadowColor()).withAlpha(layer.shadowColor()->alpha() * std::min(1.0, layer.shadowOpacity()))
               : CGColor::clear();

    if (shadow && layer.shadowPath()) {
        const CGRect area = layer.shadowPath()->bounds();
        ctx.saveGState();
        ctx.clipToRect(area.insetBy(-1, -1));
        cairo_push_group(cr);
        ctx.beginPath();
        ctx.addPath(*layer.shadowPath());
        ctx.setFillColorWithColor(CGColor::black());
        ctx.fillPath();
        cairo_pattern_t* shape = cairo_pop_group(cr);
        ctx.restoreGState();
        ctx.paintShadowOf(shape, layer.shadowOffset(), 2 * layer.shadowRadius(),
                          shadowColor.withAlpha(shadowColor.a * opacity), &area);
        cairo_pattern_destroy(shape);
    }

    if (!group) {
        drawBody(ctx, layer, cull, own);
        ctx.restoreGState();
        return;
    }
    // Groups cover only what the layer paints, not the whole surface.
    const CGRect extent = paintedExtent(layer).insetBy(-1, -1);
    ctx.saveGState();
    ctx.clipToRect(extent);
    cairo_push_group(cr);
    drawBody(ctx, layer, cull);
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (const auto& mask = layer.mask()) {
        // The mask is drawn whole: it decides every pixel of the group.
        cairo_push_group(cr);
        renderLayerIn(ctx, *mask, true, nullptr);
        cairo_pattern_t* cut = cairo_pop_group(cr);
        cairo_push_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, cut);
        cairo_pattern_destroy(content);
        cairo_pattern_destroy(cut);
        content = cairo_pop_group(cr);
    }
    ctx.restoreGState();
    if (shadow && !layer.shadowPath()) {
        ctx.paintShadowOf(content, layer.shadowOffset(), 2 * layer.shadowRadius(),
                          shadowColor.withAlpha(shadowColor.a * opacity), &extent);
    }
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, opacity);
    cairo_pattern_destroy(content);
    ctx.restoreGState();
}

// Whether everything of `layer` that may paint in the cull area draws only upright rectangles and
// pictures at one opacity: those cover each pixel alike however the region clips them, so the region
// can be drawn straight onto the target. Curves, slanted edges, text, shadows, groups and masks are drawn
// off screen in full rows instead (Cairo's cut of an edge at the region's sides shifts its antialiasing).
// The user-to-device transform as CGContext::concatCTM (and Cairo under it) leaves it, kept by hand for a
// walk that only reads it: no Cairo state saved per layer. False where Cairo would refuse the transform.
bool concatInto(cairo_matrix_t& ctm, bool& degenerate, const CGAffineTransform& t) {
    if (degenerate) return true;
    if (!std::isfinite(t.a) || !std::isfinite(t.b) || !std::isfinite(t.c) || !std::isfinite(t.d) ||
        !std::isfinite(t.tx) || !std::isfinite(t.ty))
        return true;  // ignored, as the context ignores it
    const double det = t.a * t.d - t.b * t.c;
    if (det == 0) {
        degenerate = true;
        return true;
    }
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0) return true;
    if (!std::isfinite(det)) return false;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_matrix_multiply(&ctm, &m, &ctm);
    const double after = ctm.xx * ctm.yy - ctm.yx * ctm.xy;
    return std::isfinite(after) && after != 0;
}

bool uprightBoxesIn(cairo_matrix_t m, bool degenerate, CALayer& layer, bool inSuperlayer, const Cull& cull) {
    if (layer.isHidden() || !(layer.opacity() > 0)) return true;
    if (cull.lookup != nullptr && *cull.lookup) {
        if (const auto area = (*cull.lookup)(layer); area && !areaMeets(cull, *area)) return true;
    }
    if (inSuperlayer && !concatInto(m, degenerate, layer.transformToSuperlayer())) return false;
    bool simple = degenerate;
    if (!simple && m.xy == 0 && m.yx == 0 && layer.opacity() >= 1 && !layer.mask() &&
        !(layer.shadowOpacity() > 0 && visible(layer.shadowColor())) && !(layer.cornerRadius() > 0) &&
        !(layer.borderWidth() > 0) && layer.asShapeLayer() == nullptr) {
        const UIView* view = layer.owningView();
        // Pictures only pixel for pixel: a scaled one's filter samples by where the drawing starts.
        const CGRect b = layer.bounds();
        const bool onePixelPerPoint = m.xx == 1 && m.yy == 1 && std::floor(m.x0 + b.minX()) == m.x0 + b.minX() &&
                                      std::floor(m.y0 + b.minY()) == m.y0 + b.minY();
        simple = view == nullptr || typeid(*view) == typeid(UIView) || (onePixelPerPoint && view->drawsOnlyUprightBoxes());
        if (const auto& image = layer.contents(); simple && image && !image->isEmpty()) {
            const CGRect at = contentsRectForGravity(layer.contentsGravity(), image->size(), b);
            simple = onePixelPerPoint && image->scale() == 1 && at.size == CGSizeMake(image->pixelWidth(), image->pixelHeight()) &&
                     at.origin == b.origin;
        }
        for (const auto& sub : layer.sublayers()) {
            if (!simple) break;
            simple = uprightBoxesIn(m, degenerate, *sub, true, cull);
        }
    }
    return simple;
}

// A device box, whole pixels.
struct PixelBox {
    double x1, y1, x2, y2;
    bool empty() const { return !(x2 > x1) || !(y2 > y1); }
    PixelBox meet(const PixelBox& o) const {
        return {std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2)};
    }
};

// The whole device pixels a rectangle of the current user space covers completely (its edge pixels,
// which it may cover only in part, left out).
PixelBox innerPixels(const cairo_matrix_t& m, const CGRect& r) {
    // Each corner as Cairo's user-to-device step maps it (the transform alone).
    Cull d{INFINITY, INFINITY, -INFINITY, -INFINITY};
    const CGRect s = r.standardized();
    for (CGPoint p : {CGPoint{s.minX(), s.minY()}, CGPoint{s.maxX(), s.minY()}, CGPoint{s.minX(), s.maxY()},
                      CGPoint{s.maxX(), s.maxY()}}) {
        double x = p.x, y = p.y;
        cairo_matrix_transform_point(&m, &x, &y);
        d.x1 = std::min(d.x1, x), d.y1 = std::min(d.y1, y), d.x2 = std::max(d.x2, x), d.y2 = std::max(d.y2, y);
    }
    if (!std::isfinite(d.x1) || !std::isfinite(d.y1) || !std::isfinite(d.x2) || !std::isfinite(d.y2)) return {0, 0, 0, 0};
    return {std::ceil(d.x1), std::ceil(d.y1), std::floor(d.x2), std::floor(d.y2)};
}

// A paint that leaves every pixel of its box opaque whatever lay below.
struct Cover {
    const CALayer* layer;
    PaintStep step;
    PixelBox box;
};

// The opaque paints of a tree that uprightBoxesIn found simple in `cull`, in drawing order, each cut by
// the masks around it. `clip`: what the layers above let through.
void collectCovers(cairo_matrix_t m, bool degenerate, CALayer& layer, bool inSuperlayer, const Cull& cull, PixelBox clip,
                   std::vector<Cover>& out) {
    // Entered as enterLayer would, the transform followed by hand (no Cairo state per layer); where
    // Cairo would refuse the transform, no covers (drawing then paints everything).
    if (layer.isHidden() || !(layer.opacity() > 0)) return;
    if (cull.lookup != nullptr && *cull.lookup) {
        if (const auto area = (*cull.lookup)(layer); area && !areaMeets(cull, *area)) return;
    }
    if (inSuperlayer && !concatInto(m, degenerate, layer.transformToSuperlayer())) return;
    if (degenerate) return;
    const CGRect b = layer.bounds();
    const PixelBox bounds = innerPixels(m, b);
    auto add = [&](PaintStep step, const PixelBox& box) {
        const PixelBox cut = box.meet(clip);
        if (!cut.empty()) out.push_back({&layer, step, cut});
    };
    if (const auto& bg = layer.backgroundColor(); bg && bg->alpha() >= 1) add(PaintStep::Background, bounds);
    const PixelBox inner = layer.masksToBounds() ? clip.meet(bounds) : clip;
    if (const auto& image = layer.contents(); image && !image->isEmpty() && !image->isResizable() &&
                                              cairo_surface_get_content(image->cairoSurface()) == CAIRO_CONTENT_COLOR) {
        // Drawn pixel for pixel here (uprightBoxesIn): the picture's own rectangle.
        const PixelBox at = innerPixels(m, contentsRectForGravity(layer.contentsGravity(), image->size(), b));
        const PixelBox cut = at.meet(inner);
        if (!cut.empty()) out.push_back({&layer, PaintStep::Contents, cut});
    }
    if (const UIView* view = layer.owningView(); view && view->drawsOpaqueBounds()) {
        const bool onePixelPerPoint = m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 &&
                                      std::floor(m.x0 + b.minX()) == m.x0 + b.minX() &&
                                      std::floor(m.y0 + b.minY()) == m.y0 + b.minY();
        if (onePixelPerPoint) {
            const PixelBox cut = bounds.meet(inner);
            if (!cut.empty()) out.push_back({&layer, PaintStep::Drawing, cut});
        }
    }
    // Nothing here runs a view's drawing, so the sublayers stay as they are while they are walked; they
    // are sorted only when their zPositions differ.
    const auto& all = layer.sublayers();
    if (std::adjacent_find(all.begin(), all.end(), [](const auto& a, const auto& c) { return a->zPosition() != c->zPosition(); }) ==
        all.end()) {
        for (const auto& sub : all) collectCovers(m, degenerate, *sub, true, cull, inner, out);
    } else {
        std::vector<std::shared_ptr<CALayer>> subs = all;
        std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& c) { return a->zPosition() < c->zPosition(); });
        for (const auto& sub : subs) collectCovers(m, degenerate, *sub, true, cull, inner, out);
    }
}

// How far (points) what lies outside a region can still reach into it: a shadow moves and spreads what
// casts it, and a shadow inside a shadowed layer adds to the outer one's reach.
CGFloat shadowMargin(const CALayer& layer) {
    if (layer.isHidden() || !(layer.opacity() > 0)) return 0;
    CGFloat inner = 0;
    for (const auto& sub : layer.sublayers()) inner = std::max(inner, shadowMargin(*sub));
    if (layer.mask()) inner = std::max(inner, shadowMargin(*layer.mask()));
    if (layer.shadowOpacity() > 0 && visible(layer.shadowColor())) {
        const CGFloat own = std::abs(layer.shadowOffset().width) + std::abs(layer.shadowOffset().height) +
                            3 * std::max(0.0, layer.shadowRadius()) + 2;
        if (std::isfinite(own)) inner += own;
    }
    return inner;
}

}  // namespace

void renderLayer(CGContext& ctx, CALayer& layer, bool inSuperlayer) { renderLayerIn(ctx, layer, inSuperlayer, nullptr); }

void renderLayerInRects(CGContext& ctx, CALayer& layer, const std::vector<CGRect>& rects,
                        const PaintedAreaLookup& paintedArea, const std::optional<CGColor>& background,
                        const std::vector<CGRect>* changed) {
    if (rects.empty() || ctx.isDegenerate()) return;
    cairo_t* cr = ctx.cairo();
    cairo_surface_t* target = cairo_get_group_target(cr);
    double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    cairo_restore(cr);
    // Each region is drawn off screen with a margin wide enough for every shadow that reaches into it,
    // then only the region goes to the target: shadows and groups come out as a whole draw makes them.
    const double margin = std::ceil(std::min(4096.0, shadowMargin(layer)) * ctx.baseScale()) + 2;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // Where the picture changed, as whole device pixels (a pixel partly inside counts).
    Borrowed<PixelBox> changedList;
    auto& changedPixels = *changedList;
    if (changed != nullptr)
        for (const CGRect& c : *changed) {
            if (c.isNull() || c.isEmpty()) continue;
            const Cull d = deviceBox(cr, c.standardized());
            if (!std::isfinite(d.x1) || !std::isfinite(d.y1) || !std::isfinite(d.x2) || !std::isfinite(d.y2))
                changedPixels.push_back({-INFINITY, -INFINITY, INFINITY, INFINITY});  // unsure: everywhere
            else
                changedPixels.push_back({std::floor(d.x1), std::floor(d.y1), std::ceil(d.x2), std::ceil(d.y2)});
        }
    const auto unchanged = [&](const PixelBox& part) {
        if (changed == nullptr) return false;
        for (const PixelBox& c : changedPixels)
            if (!part.meet(c).empty()) return false;
        return true;
    };
    for (const CGRect& rect : rects) {
        if (rect.isNull() || rect.isEmpty()) continue;
        const Cull d = deviceBox(cr, rect.standardized());
        const double x1 = std::max(std::floor(d.x1), std::floor(cx1)), y1 = std::max(std::floor(d.y1), std::floor(cy1));
        const double x2 = std::min(std::ceil(d.x2), std::ceil(cx2)), y2 = std::min(std::ceil(d.y2), std::ceil(cy2));
        if (!(x2 > x1) || !(y2 > y1)) continue;
        // Full rows of the target: Cairo cuts edges that cross the sides of what it draws on into pieces
        // and so shifts their antialiasing, while rows above and below cut nothing.
        const Cull area{std::floor(cx1), y1 - margin, std::ceil(cx2), y2 + margin};
        const Cull cull{x1 - margin, y1 - margin, x2 + margin, y2 + margin, &paintedArea, ctm};
        if (uprightBoxesIn(ctm, ctx.isDegenerate(), layer, false, cull)) {
            // Straight onto the target, clipped to the region: no off-screen band to fill and copy back.
            // Where one opaque paint covers a part (a video frame of a wall of them), the part is drawn
            // from that paint on: what lies below it, the background too, would only be painted over.
            const PixelBox region{x1, y1, x2, y2};
            Borrowed<Cover> coverList;
            auto& covers = *coverList;
            collectCovers(ctm, false, layer, false, cull, region, covers);
            const auto drawPart = [&](const PixelBox& part, SkipUntil* skip) {
                cairo_save(cr);
                cairo_identity_matrix(cr);
                cairo_rectangle(cr, part.x1, part.y1, part.x2 - part.x1, part.y2 - part.y1);
                cairo_clip(cr);
                if (background && !skip) {
                    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                    cairo_set_source_rgba(cr, background->r, background->g, background->b, background->a);
                    cairo_paint(cr);
                    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                }
                cairo_set_matrix(cr, &ctm);
                {
                    // A state of its own, as the band's: nothing of the caller's (alpha, shadow) applies.
                    CGContext direct(cr, ctx.baseScale());
                    const Cull exact{part.x1, part.y1, part.x2, part.y2, &paintedArea, ctm, skip};
                    renderLayerIn(direct, layer, false, &exact);
                }
                cairo_restore(cr);
            };
            if (covers.empty()) {
                drawPart(region, nullptr);
                continue;
            }
            // The last paint owns its box; an earlier one what later ones leave of its box; the rest of
            // the region shows the background.
            const auto intBox = [](const PixelBox& b) {
                return cairo_rectangle_int_t{static_cast<int>(b.x1), static_cast<int>(b.y1), static_cast<int>(b.x2 - b.x1),
                                             static_cast<int>(b.y2 - b.y1)};
            };
            const auto eachRect = [](cairo_region_t* r, const std::function<void(const PixelBox&)>& f) {
                for (int i = 0, n = cairo_region_num_rectangles(r); i < n; ++i) {
                    cairo_rectangle_int_t b;
                    cairo_region_get_rectangle(r, i, &b);
                    f({double(b.x), double(b.y), double(b.x + b.width), double(b.y + b.height)});
                }
            };
            const cairo_rectangle_int_t whole = intBox(region);
            cairo_region_t* rest = cairo_region_create_rectangle(&whole);
            Borrowed<std::pair<PixelBox, const Cover*>> partList;
            auto& parts = *partList;
            for (auto c = covers.rbegin(); c != covers.rend(); ++c) {
                const cairo_rectangle_int_t box = intBox(c->box);
                cairo_region_t* part = cairo_region_create_rectangle(&box);
                cairo_region_intersect(part, rest);
                eachRect(part, [&](const PixelBox& piece) { parts.emplace_back(piece, &*c); });
                cairo_region_subtract(rest, part);
                cairo_region_destroy(part);
            }
            eachRect(rest, [&](const PixelBox& piece) { parts.emplace_back(piece, nullptr); });
            cairo_region_destroy(rest);
            // Each part walks the tree again: many small ones (a screen of opaque buttons) would cost
            // more than the pixels they save.
            constexpr std::size_t kMaxParts = 32;
            if (parts.size() > kMaxParts) {
                drawPart(region, nullptr);
                continue;
            }
            for (const auto& [piece, cover] : parts) {
                if (unchanged(piece)) continue;  // joined into the region, not changed: left as it is
                SkipUntil skip;
                if (cover) skip = {cover->layer, cover->step};
                drawPart(piece, cover ? &skip : nullptr);
            }
            continue;
        }
        if (background) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, background->r, background->g, background->b, background->a);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        const int w = static_cast<int>(area.x2 - area.x1), h = static_cast<int>(area.y2 - area.y1);
        if (static_cast<double>(w) * h > 64.0 * 1024 * 1024) continue;
        cairo_surface_t* off = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_set_device_offset(off, -area.x1, -area.y1);
        cairo_t* oc = cairo_create(off);
        // What the target holds in the region, so the tree lands on it as it would directly (the rest
        // of the band is drawn but never shown).
        cairo_rectangle(oc, x1, y1, x2 - x1, y2 - y1);
        cairo_set_operator(oc, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(oc, target, 0, 0);
        cairo_fill(oc);
        cairo_set_operator(oc, CAIRO_OPERATOR_OVER);
        cairo_set_matrix(oc, &ctm);
        {
            CGContext offscreen(oc, ctx.baseScale());
            renderLayerIn(offscreen, layer, false, &cull);
        }
        cairo_destroy(oc);
        cairo_surface_flush(off);

        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, off, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(off);
    }
}

std::shared_ptr<UIImage> renderViewToImage(UIView& view, CGFloat scale) {
    view.layoutIfNeeded();
    const CGRect bounds = view.bounds();
    UIGraphicsImageRendererFormat format;
    format.scale = scale;
    return UIGraphicsImageRenderer(bounds.size, format).imageWithActions([&](UIGraphicsImageRendererContext& c) {
        CGContext& ctx = c.CGContext();
        ctx.translateCTM(-bounds.origin.x, -bounds.origin.y);
        renderLayer(ctx, *view.layer());
    });
}

ImageData renderViewToPNGData(UIView& view, CGFloat scale) {
    return UIImagePNGRepresentation(renderViewToImage(view, scale));
}

bool renderViewToPNG(UIView& view, const std::filesystem::path& path, CGFloat scale, std::string* error) {
    const ImageData png = renderViewToPNGData(view, scale);
    if (png.empty()) {
        if (error != nullptr) *error = "the view has no area to draw";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) {
        if (error != nullptr) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace qvt
