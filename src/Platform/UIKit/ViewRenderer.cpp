#include "Platform/UIKit/ViewRenderer.h"

#include "Platform/Graphics/UIGraphics.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>

namespace qvt {

namespace {

bool visible(const std::optional<UIColor>& c) { return c && !c->isClear(); }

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
    if (const auto* shape = dynamic_cast<const CAShapeLayer*>(&layer); shape && shape->path && !shape->path->isEmpty()) {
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

void drawBody(CGContext& ctx, CALayer& layer) {
    const CGRect bounds = layer.bounds();
    const CGFloat radius = std::min(layer.cornerRadius(), std::min(bounds.width(), bounds.height()) / 2);

    if (visible(layer.backgroundColor())) {
        ctx.beginPath();
        addRounded(ctx, bounds, radius);
        ctx.setFillColorWithColor(*layer.backgroundColor());
        ctx.fillPath();
    }
    if (const auto* shape = dynamic_cast<const CAShapeLayer*>(&layer)) drawShape(ctx, *shape);

    ctx.saveGState();
    if (layer.masksToBounds()) {
        ctx.beginPath();
        addRounded(ctx, bounds, radius);
        ctx.clip();
    }
    if (const auto& image = layer.contents(); image && !image->isEmpty()) {
        image->drawInRect(ctx, contentsRectForGravity(layer.contentsGravity(), image->size(), bounds));
    }
    if (UIView* view = layer.owningView()) {
        // A view draws within its bounds.
        ctx.saveGState();
        ctx.clipToRect(bounds);
        UIGraphicsPushContext(ctx);
        view->drawRect(ctx, bounds);
        UIGraphicsPopContext();
        ctx.restoreGState();
        view->didDisplay();
    }
    // Back to front: zPosition first, then order among equals.
    std::vector<std::shared_ptr<CALayer>> subs = layer.sublayers();
    std::stable_sort(subs.begin(), subs.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    for (const auto& sub : subs) renderLayer(ctx, *sub, true);
    ctx.restoreGState();

    const CGFloat border = layer.borderWidth();
    if (border > 0 && !layer.borderColor().isClear()) {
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

void renderLayer(CGContext& ctx, CALayer& layer, bool inSuperlayer) {
    if (layer.isHidden() || !(layer.opacity() > 0)) return;
    ctx.saveGState();
    if (inSuperlayer) ctx.concatCTM(layer.transformToSuperlayer());
    if (ctx.isDegenerate()) {
        ctx.restoreGState();
        return;
    }
    cairo_t* cr = ctx.cairo();
    const double opacity = std::min(1.0, layer.opacity());
    const bool shadow = layer.shadowOpacity() > 0 && visible(layer.shadowColor());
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

    const bool group = opacity < 1 || layer.mask() || (shadow && !layer.shadowPath());
    if (!group) {
        drawBody(ctx, layer);
        ctx.restoreGState();
        return;
    }
    // Groups cover only what the layer paints, not the whole surface.
    const CGRect extent = paintedExtent(layer).insetBy(-1, -1);
    ctx.saveGState();
    ctx.clipToRect(extent);
    cairo_push_group(cr);
    drawBody(ctx, layer);
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (const auto& mask = layer.mask()) {
        cairo_push_group(cr);
        renderLayer(ctx, *mask, true);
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
