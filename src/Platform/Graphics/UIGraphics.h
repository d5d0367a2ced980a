#pragma once

#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/UIImage.h"

#include <functional>
#include <memory>

namespace qvt {

// The current drawing context of this thread: the top of a stack that view drawing and image contexts
// push. Null when nothing is being drawn.
CGContext* UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContext& context);
// Pops a context pushed with UIGraphicsPushContext; an image context on top stays.
void UIGraphicsPopContext();

// A new bitmap of `size` points at `scale` pixels per point (0: the device's screen scale) becomes the
// current context. An opaque bitmap starts black, any other transparent. A size that is empty, not finite
// or beyond the decoders' limits gives no context (UIGraphicsGetCurrentContext answers null) but still
// needs its UIGraphicsEndImageContext.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
inline void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1); }
// A picture of what the current image context holds now; nothing when the top context is not one.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
// Ends the image context on top; does nothing when the top context is not an image context.
void UIGraphicsEndImageContext();

struct UIGraphicsImageRendererFormat {
    // Pixels per point; 0 means the device's screen scale.
    CGFloat scale = 0;
    bool opaque = false;
    static UIGraphicsImageRendererFormat defaultFormat() { return {}; }
};

class UIGraphicsImageRendererContext {
public:
    explicit UIGraphicsImageRendererContext(qvt::CGContext& context) : context_(context) {}
    qvt::CGContext& CGContext() { return context_; }
    // What is drawn so far.
    std::shared_ptr<UIImage> currentImage() const;
    void fillRect(const CGRect& rect) { context_.fillRect(rect); }

private:
    qvt::CGContext& context_;
};

// Draws pictures of one size: each call runs `actions` on a fresh bitmap that is also the current context.
class UIGraphicsImageRenderer {
public:
    using Actions = std::function<void(UIGraphicsImageRendererContext&)>;

    explicit UIGraphicsImageRenderer(CGSize size,
                                     UIGraphicsImageRendererFormat format = UIGraphicsImageRendererFormat::defaultFormat());

    // An empty picture when the size gives no bitmap.
    std::shared_ptr<UIImage> imageWithActions(const Actions& actions) const;
    ImageData PNGDataWithActions(const Actions& actions) const;
    ImageData JPEGDataWithCompressionQuality(CGFloat quality, const Actions& actions) const;

    CGSize size() const { return size_; }
    const UIGraphicsImageRendererFormat& format() const { return format_; }

private:
    CGSize size_;
    UIGraphicsImageRendererFormat format_;
};

}  // namespace qvt
