#pragma once

#include "Platform/Graphics/CGColor.h"
#include "Platform/Graphics/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace qvt {

class UIImage;

// A display's back buffer: an opaque (RGB24) image surface, black, on memory laid out for huge pages
// where the system grants them (a frame of tiles writes rows a whole stride apart, which with small
// pages costs a page-table walk a row); a plain image surface when the memory cannot be had (as
// cairo_image_surface_create, including its error surface). cairo_surface_destroy frees it.
cairo_surface_t* createDisplayBackBuffer(int width, int height);

enum class CGLineCap { Butt, Round, Square };
inline constexpr CGLineCap kCGLineCapButt = CGLineCap::Butt;
inline constexpr CGLineCap kCGLineCapRound = CGLineCap::Round;
inline constexpr CGLineCap kCGLineCapSquare = CGLineCap::Square;

enum class CGLineJoin { Miter, Round, Bevel };
inline constexpr CGLineJoin kCGLineJoinMiter = CGLineJoin::Miter;
inline constexpr CGLineJoin kCGLineJoinRound = CGLineJoin::Round;
inline constexpr CGLineJoin kCGLineJoinBevel = CGLineJoin::Bevel;

enum class CGPathDrawingMode { Fill, EOFill, Stroke, FillStroke, EOFillStroke };
inline constexpr CGPathDrawingMode kCGPathFill = CGPathDrawingMode::Fill;
inline constexpr CGPathDrawingMode kCGPathEOFill = CGPathDrawingMode::EOFill;
inline constexpr CGPathDrawingMode kCGPathStroke = CGPathDrawingMode::Stroke;
inline constexpr CGPathDrawingMode kCGPathFillStroke = CGPathDrawingMode::FillStroke;
inline constexpr CGPathDrawingMode kCGPathEOFillStroke = CGPathDrawingMode::EOFillStroke;

// How a drawing operation combines with what is already there. Clear erases what the shape covers (the
// whiteboard eraser); the Porter-Duff modes Copy, SourceIn, SourceOut, DestinationIn and DestinationAtop
// act on the whole clip area, not only under the shape.
enum class CGBlendMode {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight,
    Difference, Exclusion, Hue, Saturation, Color, Luminosity,
    Clear, Copy, SourceIn, SourceOut, SourceAtop, DestinationOver, DestinationIn, DestinationOut,
    DestinationAtop, XOR, PlusLighter,
};
inline constexpr CGBlendMode kCGBlendModeNormal = CGBlendMode::Normal;
inline constexpr CGBlendMode kCGBlendModeClear = CGBlendMode::Clear;
inline constexpr CGBlendMode kCGBlendModeCopy = CGBlendMode::Copy;
inline constexpr CGBlendMode kCGBlendModeMultiply = CGBlendMode::Multiply;
inline constexpr CGBlendMode kCGBlendModeDestinationOut = CGBlendMode::DestinationOut;
inline constexpr CGBlendMode kCGBlendModeSourceIn = CGBlendMode::SourceIn;

enum class CGInterpolationQuality { Default, None, Low, Medium, High };

using CGGradientDrawingOptions = unsigned;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsBeforeStartLocation = 1u << 0;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsAfterEndLocation = 1u << 1;

// Colours at locations in [0, 1] along a gradient.
struct CGGradient {
    std::vector<CGColor> colors;
    std::vector<CGFloat> locations;

    // `components` holds `count` RGBA quadruples; without `locations` the colours are spread evenly.
    static CGGradient withColorComponents(const CGFloat* components, const CGFloat* locations, std::size_t count);
    static CGGradient withColors(std::vector<CGColor> colors, std::vector<CGFloat> locations = {});
};

// A 2-D drawing context shaped like the platform's: y grows downwards, units are points, the current path
// is built in user space and consumed by painting, and the graphics state (transform, clip, colours, line
// style, alpha, blend mode, shadow) is saved and restored as a stack. It draws through Cairo, either into
// a surface it creates a Cairo context for or through a Cairo context it is given.
//
// Arcs: addArc measures angles from the positive x axis towards positive y; `clockwise` true makes the
// angle decrease, which in this y-down space turns counter-clockwise on screen, just as the platform's
// context call does inside a view. (UIBezierPath's `clockwise` means clockwise on screen.)
//
// Images are drawn upright into their rectangle. Shadows blur with three box passes approximating a
// Gaussian of standard deviation blur / 2; the offset is in points, y down, unaffected by the transform.
// Points, widths and transforms that are not finite are ignored, as is a transform that would make the
// user space degenerate: while the state holds a degenerate transform (scaled by 0) nothing is painted.
class CGContext {
public:
    // Draws into `surface` (any Cairo surface) with `scale` device pixels per point.
    CGContext(cairo_surface_t* surface, CGFloat scale);
    // Draws through `cr` in its current state; `baseScale` is the device pixels per point behind it.
    CGContext(cairo_t* cr, CGFloat baseScale);
    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    cairo_t* cairo() const { return cr_; }
    CGFloat baseScale() const { return baseScale_; }

    // ---- Graphics state ----
    void saveGState();
    void restoreGState();

    // ---- Transform ----
    void translateCTM(CGFloat tx, CGFloat ty);
    void scaleCTM(CGFloat sx, CGFloat sy);
    void rotateCTM(CGFloat angle);
    void concatCTM(const CGAffineTransform& transform);
    // User space to the device's points (the base scale taken out).
    CGAffineTransform getCTM() const;

    // ---- Path ----
    void beginPath();
    void moveToPoint(CGFloat x, CGFloat y);
    void moveToPoint(CGPoint p) { moveToPoint(p.x, p.y); }
    void addLineToPoint(CGFloat x, CGFloat y);
    void addLineToPoint(CGPoint p) { addLineToPoint(p.x, p.y); }
    void addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
    void addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
    void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, int clockwise);
    // An arc of `radius` tangent to the lines current point→(x1, y1) and (x1, y1)→(x2, y2).
    void addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
    void addRect(const CGRect& rect);
    void addRects(const CGRect* rects, std::size_t count);
    void addEllipseInRect(const CGRect& rect);
    void addRoundedRect(const CGRect& rect, CGFloat cornerRadius);
    void addLines(const CGPoint* points, std::size_t count);
    void closePath();
    // Appends any path that lists its elements the way UIBezierPath does.
    template <class Path>
    void addPath(const Path& path);
    bool isPathEmpty() const;
    CGPoint getPathCurrentPoint() const;
    // In user space; CGRect::null() for an empty path.
    CGRect getPathBoundingBox() const;

    // ---- Painting (each consumes the current path) ----
    void strokePath();
    void fillPath();
    void eoFillPath();
    void drawPath(CGPathDrawingMode mode);
    void fillRect(const CGRect& rect);
    void fillRects(const CGRect* rects, std::size_t count);
    void strokeRect(const CGRect& rect);
    void strokeRectWithWidth(const CGRect& rect, CGFloat width);
    void fillEllipseInRect(const CGRect& rect);
    void strokeEllipseInRect(const CGRect& rect);
    // Makes the rectangle fully transparent, whatever the blend mode.
    void clearRect(const CGRect& rect);
    // Pairs of points, each pair one segment.
    void strokeLineSegments(const CGPoint* points, std::size_t count);

    // ---- Clipping ----
    void clip();
    void eoClip();
    void clipToRect(const CGRect& rect);
    void clipToRects(const CGRect* rects, std::size_t count);
    CGRect getClipBoundingBox() const;

    // ---- Line and paint state ----
    void setLineWidth(CGFloat width);
    CGFloat lineWidth() const;
    void setLineCap(CGLineCap cap);
    void setLineJoin(CGLineJoin join);
    void setMiterLimit(CGFloat limit);
    // Painted and gap lengths in user space, starting `phase` into the pattern. No lengths (or lengths that
    // are negative or all zero) mean a solid line.
    void setLineDash(CGFloat phase, const CGFloat* lengths, std::size_t count);
    void setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths) { setLineDash(phase, lengths.data(), lengths.size()); }
    void setFlatness(CGFloat) {}
    void setShouldAntialias(bool antialias);
    void setAllowsAntialiasing(bool allows) { setShouldAntialias(allows); }
    void setInterpolationQuality(CGInterpolationQuality quality);

    void setFillColorWithColor(const CGColor& color);
    void setStrokeColorWithColor(const CGColor& color);
    void setRGBFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { setFillColorWithColor({r, g, b, a}); }
    void setRGBStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { setStrokeColorWithColor({r, g, b, a}); }
    void setGrayFillColor(CGFloat gray, CGFloat a) { setFillColorWithColor({gray, gray, gray, a}); }
    void setGrayStrokeColor(CGFloat gray, CGFloat a) { setStrokeColorWithColor({gray, gray, gray, a}); }
    CGColor fillColor() const;
    CGColor strokeColor() const;

    // Multiplies everything painted afterwards.
    void setAlpha(CGFloat alpha);
    CGFloat alpha() const;
    void setBlendMode(CGBlendMode mode);
    CGBlendMode blendMode() const;

    // Black at one third alpha, as the platform's default shadow.
    void setShadow(CGSize offset, CGFloat blur);
    // No colour (or a clear one) turns the shadow off.
    void setShadowWithColor(CGSize offset, CGFloat blur, std::optional<CGColor> color);

    // ---- Gradients and images ----
    // Fills the clip area along the axis start→end. Without the options nothing is painted before the
    // start or after the end.
    void drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, CGGradientDrawingOptions options);
    void drawRadialGradient(const CGGradient& gradient, CGPoint startCenter, CGFloat startRadius, CGPoint endCenter,
                            CGFloat endRadius, CGGradientDrawingOptions options);
    // The whole image scaled into `rect`, upright.
    void drawImage(const CGRect& rect, const UIImage& image);
    // Part of the image (`source`, in its points) scaled into `rect`.
    void drawImagePart(const CGRect& rect, const UIImage& image, const CGRect& source);
    // The image repeated from `rect`'s origin over the clip area, each copy of `rect`'s size.
    void drawTiledImage(const CGRect& rect, const UIImage& image);

    // Runs `paint` (which paints on the Cairo context with the operator already set) under this context's
    // shadow and blend mode. Callers multiply their colours by alpha() themselves.
    void composite(const std::function<void(cairo_t*)>& paint);
    // Paints only the shadow that `content` (a pattern from a Cairo group pushed in the current user space)
    // would cast, with the given offset (points, y down), blur and colour, under the current blend mode.
    // `contentBounds` (user space), when given, is where the content lies: the work stays near it.
    void paintShadowOf(cairo_pattern_t* content, CGSize offset, CGFloat blur, const CGColor& color,
                       const CGRect* contentBounds = nullptr);
    // True while the transform is degenerate: painting does nothing.
    bool isDegenerate() const;

    // The 32-bit pixels (B, G, R, A or unused) of the image surface this context paints into where
    // `rect` lands, for a caller that writes opaque pixels there itself instead of painting a picture:
    // only where that leaves what painting an opaque picture of the rectangle's size would (upright, one
    // pixel per point, on whole pixels, inside one rectangle of the clip, no alpha, blend mode or shadow
    // acting). Null otherwise. Call markWritten afterwards.
    struct WritablePixels {
        std::uint8_t* data = nullptr;  // the rectangle's first pixel
        std::ptrdiff_t stride = 0;
        int x = 0, y = 0, width = 0, height = 0;  // in the surface
        cairo_surface_t* surface = nullptr;
    };
    std::optional<WritablePixels> writablePixels(const CGRect& rect);
    static void markWritten(const WritablePixels& pixels);

private:
    struct State;
    // A state list used before on this thread (contexts come and go with every drawing), or a new one.
    static std::vector<State> takeStates();
    static void giveStates(std::vector<State>&& states);
    State& state();
    const State& state() const;
    void applyOperator(cairo_t* cr) const;
    void paintPath(bool fill, bool evenOdd, bool stroke, bool preserve);
    
    void appendArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat start, CGFloat sweep);
    void pathArcScreenClockwise(CGPoint c, CGFloat r, CGFloat start, CGFloat end, bool clockwise);

    cairo_t* cr_ = nullptr;
    cairo_surface_t* ownedSurface_ = nullptr;
    CGFloat baseScale_ = 1;
    std::vector<State> states_;
};

template <class Path>
void CGContext::addPath(const Path& path) {
    using Type = typename Path::ElementType;
    for (const auto& e : path.elements()) {
        switch (e.type) {
            case Type::MoveTo: moveToPoint(e.points[0]); break;
            case Type::LineTo: addLineToPoint(e.points[0]); break;
            case Type::QuadCurveTo: addQuadCurveToPoint(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y); break;
            case Type::CurveTo:
                addCurveToPoint(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
                break;
            case Type::Arc: pathArcScreenClockwise(e.points[0], e.radius, e.startAngle, e.endAngle, e.clockwise); break;
            case Type::Close: closePath(); break;
        }
    }
}

}  // namespace qvt
