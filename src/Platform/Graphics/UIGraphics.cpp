/*
 * Keeps a per-thread stack of drawing contexts and turns bitmaps drawn through it into images.
 * Pushed contexts are borrowed from the caller, while image contexts own both their bitmap and the
 * context drawing on it, and each kind has its own call to take it off. The renderer works on the
 * same stack: it makes a bitmap, pushes a context for it, runs the caller's actions and pops
 * again. Begin and end calls must therefore pair up on one thread and nest properly.
 */
#include "Platform/Graphics/UIGraphics.h"

#include "Platform/Foundation/Device.h"
#include "Platform/Graphics/ImageCodecs.h"

#include <cairo.h>

#include <cmath>
#include <vector>

namespace qvt {

namespace {

// For a pushed context only `context` is set and the caller must keep it alive until the pop. For
// an image context it equals owned.get(), or null when no bitmap could be made.
struct Entry {
    CGContext* context = nullptr;           // what UIGraphicsGetCurrentContext answers
    std::unique_ptr<CGContext> owned;       // image contexts only
    cairo_surface_t* surface = nullptr;     // image contexts only
    CGFloat scale = 1;
    bool image = false;
};

// One stack per thread, so a context begun on one thread is neither visible nor can be ended on
// another.
std::vector<Entry>& stack() {
    thread_local std::vector<Entry> entries;
    return entries;
}

// Zero, negative and non-finite scales all mean the screen's scale, with 1 as the last resort.
CGFloat resolvedScale(CGFloat scale) {
    if (scale > 0 && std::isfinite(scale)) return scale;
    const CGFloat screen = Device::current().screenScale;
    return screen > 0 ? screen : 1;
}

// A new bitmap for `size` points, or null for a size the decoders would not accept either.
cairo_surface_t* newBitmap(CGSize size, CGFloat scale, bool opaque) {
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) return nullptr;
    // Partial pixels round up, so 10.1 points at scale 2 (20.2) give 21 pixels. The small
    // subtraction absorbs floating-point noise: a product of 30.0000000000004 gives 30, not 31.
    const double w = std::ceil(size.width * scale - 1e-9), h = std::ceil(size.height * scale - 1e-9);
    // Compared while still double, because converting a value too large for int is undefined.
    if (w > codecs::kMaxImageSide || h > codecs::kMaxImageSide) return nullptr;
    cairo_surface_t* s = codecs::newImageSurface(static_cast<int>(w), static_cast<int>(h));
    if (s != nullptr && opaque) {
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    return s;
}

// Copies the pixels, so drawing that goes on in the context afterwards does not alter the returned
// image. A failed copy gives an empty image, not null.
std::shared_ptr<UIImage> snapshot(cairo_surface_t* surface, CGFloat scale) {
    cairo_surface_flush(surface);
    cairo_surface_t* copy =
        codecs::newImageSurface(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    if (copy == nullptr) return std::make_shared<UIImage>();
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = std::make_shared<UIImage>(copy, scale);
    // The image holds its own reference, so the one from creation is dropped here.
    cairo_surface_destroy(copy);
    return image;
}

}  // namespace

CGContext* UIGraphicsGetCurrentContext() {
    auto& s = stack();
    return s.empty() ? nullptr : s.back().context;
}

void UIGraphicsPushContext(CGContext& context) {
    Entry e;
    e.context = &context;
    stack().push_back(std::move(e));
}

void UIGraphicsPopContext() {
    auto& s = stack();
    // An image entry is left in place because its bitmap is released only by
    // UIGraphicsEndImageContext.
    if (!s.empty() && !s.back().image) s.pop_back();
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    Entry e;
    e.image = true;
    e.scale = resolvedScale(scale);
    e.surface = newBitmap(size, e.scale, opaque);
    if (e.surface != nullptr) {
        e.owned = std::make_unique<CGContext>(e.surface, e.scale);
        e.context = e.owned.get();
    }
    // Pushed even without a bitmap: the matching end call then has an entry to remove, and drawing
    // meanwhile finds a null context instead of reaching the outer one.
    stack().push_back(std::move(e));
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    auto& s = stack();
    if (s.empty() || !s.back().image || s.back().surface == nullptr) return nullptr;
    return snapshot(s.back().surface, s.back().scale);
}

void UIGraphicsEndImageContext() {
    auto& s = stack();
    if (s.empty() || !s.back().image) return;
    Entry e = std::move(s.back());
    s.pop_back();
    // The context goes first, while the surface it draws on still has the entry's reference.
    e.owned.reset();
    if (e.surface != nullptr) cairo_surface_destroy(e.surface);
}

std::shared_ptr<UIImage> UIGraphicsImageRendererContext::currentImage() const {
    cairo_surface_t* target = cairo_get_target(context_.cairo());
    return snapshot(target, context_.baseScale());
}

UIGraphicsImageRenderer::UIGraphicsImageRenderer(CGSize size, UIGraphicsImageRendererFormat format)
    : size_(size), format_(format) {}

std::shared_ptr<UIImage> UIGraphicsImageRenderer::imageWithActions(const Actions& actions) const {
    const CGFloat scale = resolvedScale(format_.scale);
    cairo_surface_t* surface = newBitmap(size_, scale, format_.opaque);
    if (surface == nullptr) return std::make_shared<UIImage>();
    {
        // The block ends the context's life before the surface is flushed and given to the image.
        // With nothing left to draw on it, the bitmap is passed on without the copy that snapshot
        // makes.
        CGContext context(surface, scale);
        UIGraphicsPushContext(context);
        UIGraphicsImageRendererContext rendererContext(context);
        // An empty function is allowed and gives the blank bitmap.
        if (actions) actions(rendererContext);
        UIGraphicsPopContext();
    }
    cairo_surface_flush(surface);
    auto image = std::make_shared<UIImage>(surface, scale);
    cairo_surface_destroy(surface);
    return image;
}

ImageData UIGraphicsImageRenderer::PNGDataWithActions(const Actions& actions) const {
    return UIImagePNGRepresentation(imageWithActions(actions));
}

ImageData UIGraphicsImageRenderer::JPEGDataWithCompressionQuality(CGFloat quality, const Actions& actions) const {
    return UIImageJPEGRepresentation(imageWithActions(actions), quality);
}

}  // namespace qvt
