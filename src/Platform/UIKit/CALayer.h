#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/UIBezierPath.h"
#include "Platform/UIKit/UIColor.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qvt {

class UIImage;  // drawn pictures; declared by the graphics layer
class UIView;
class CALayer;
class CAShapeLayer;

// A value an animation moves between.
using CAAnimationValue = std::variant<std::monostate, double, CGPoint, CGSize, CGRect, CGAffineTransform, UIColor>;

enum class CAMediaTimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };

// An animation of one layer property, kept as state: what moves, from and to what, for how long. It ends on
// the clock: `completion` gets true when it ran its full time, false when it was removed first.
class CAAnimation {
public:
    virtual ~CAAnimation() = default;
    virtual std::shared_ptr<CAAnimation> copy() const { return std::make_shared<CAAnimation>(*this); }

    std::string keyPath;
    TimeInterval duration = 0.25;
    // Delay from the moment the animation is added.
    TimeInterval beginTime = 0;
    // Zero means once; infinity means until removed.
    double repeatCount = 0;
    bool autoreverses = false;
    bool removedOnCompletion = true;
    // "removed", "forwards", "backwards" or "both", as the platform spells fill modes.
    std::string fillMode = "removed";
    CAMediaTimingFunction timingFunction = CAMediaTimingFunction::Default;
    std::function<void(bool finished)> completion;

    // Time from being added to the end of the last repeat; infinity for endless animations.
    TimeInterval activeDuration() const;
};

class CABasicAnimation : public CAAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CABasicAnimation>(*this); }

    CAAnimationValue fromValue;
    CAAnimationValue toValue;
    CAAnimationValue byValue;
    bool cumulative = false;

    // The animated value `elapsed` seconds after the animation was added, given the model value.
    CAAnimationValue valueAt(TimeInterval elapsed, const CAAnimationValue& modelValue) const;
};

// Frames of a picture sequence, shown one after the other on a layer's contents.
class CAKeyframeAnimation : public CAAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CAKeyframeAnimation>(*this); }
    std::vector<CAAnimationValue> values;
};

// The platform's layer: geometry (bounds, position, anchor point, transform), look (colours, corners,
// border, shadow, mask, contents) and running animations. Every view has one; screens add plain layers
// of their own as sublayers.
class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    CALayer();
    virtual ~CALayer();
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;

    static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

    // ---- Geometry ----
    CGRect bounds() const { return bounds_; }
    void setBounds(const CGRect& bounds);
    CGPoint position() const { return position_; }
    void setPosition(CGPoint position);
    // Unit point of the bounds that sits at `position` and that the transform turns about. Changing it
    // keeps the position, so the frame moves.
    CGPoint anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(CGPoint anchor);
    CGAffineTransform affineTransform() const { return transform_; }
    void setAffineTransform(const CGAffineTransform& t);
    // The bounding box of the transformed bounds in the superlayer.
    CGRect frame() const;
    // Sets bounds size and position so that frame() becomes `frame`. Under a transform that keeps edges
    // axis-aligned (scales, flips, quarter turns) the size is divided back through it; under any other
    // transform the size is kept when the frame keeps its size and taken as given otherwise. Either way the
    // frame's origin lands where asked.
    void setFrame(const CGRect& frame);
    CGFloat zPosition() const { return zPosition_; }
    void setZPosition(CGFloat z);

    // Point and rectangle mapping between this layer's own coordinates and its superlayer's.
    CGPoint convertPointToSuperlayer(CGPoint p) const;
    CGPoint convertPointFromSuperlayer(CGPoint p) const;
    // The full transform from own coordinates to the superlayer's.
    CGAffineTransform transformToSuperlayer() const;

    // ---- Look ----
    std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<UIColor> color);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    CGFloat cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(CGFloat radius);
    CGFloat borderWidth() const { return borderWidth_; }
    void setBorderWidth(CGFloat width);
    UIColor borderColor() const { return borderColor_; }
    void setBorderColor(UIColor color);

    std::optional<UIColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<UIColor> color);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double opacity);
    CGFloat shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(CGFloat radius);
    const std::optional<UIBezierPath>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<UIBezierPath> path);

    // A layer whose filled shape (a shape layer's path, else its bounds) cuts this layer out.
    const std::shared_ptr<CALayer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<CALayer> mask);

    // The picture the layer shows.
    const std::shared_ptr<UIImage>& contents() const { return contents_; }
    void setContents(std::shared_ptr<UIImage> image);
    CGFloat contentsScale() const { return contentsScale_; }
    void setContentsScale(CGFloat scale) { QVT_ASSERT_MAIN_QUEUE(); contentsScale_ = scale; }
    // "resize", "resizeAspect", "resizeAspectFill", "center", … as the platform names them.
    const std::string& contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(std::string gravity) { QVT_ASSERT_MAIN_QUEUE(); contentsGravity_ = std::move(gravity); }

    // Free-form values screens attach to a layer (`setValue:forKey:`).
    std::string name;

    // ---- Tree ----
    CALayer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index);
    void insertSublayerAbove(const std::shared_ptr<CALayer>& layer, const CALayer* sibling);
    void insertSublayerBelow(const std::shared_ptr<CALayer>& layer, const CALayer* sibling);
    void removeFromSuperlayer();
    // The view this layer backs, if any.
    UIView* owningView() const { return owningView_; }

    // ---- Display ----
    void setNeedsDisplay() { QVT_ASSERT_MAIN_QUEUE(); needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }

    // ---- Animations ----
    // Adds a copy of `animation` under `key` (its key path when empty). An animation already under that key
    // is removed first and its completion gets false.
    void addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
    std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // When the animation under `key` was added, on the monotonic clock.
    std::optional<TimeInterval> animationStartTime(const std::string& key) const;

    // The value of an animatable property: the model value, or what a running animation shows now.
    CAAnimationValue modelValue(const std::string& keyPath) const;
    CAAnimationValue presentationValue(const std::string& keyPath) const;

    // Animatable key paths whose setters report to block animations.
    static bool isAnimatableKeyPath(const std::string& keyPath);

    // The layer as a shape layer, or null: asked of every layer in every display frame, where a cast
    // costs more.
    virtual const CAShapeLayer* asShapeLayer() const { return nullptr; }

protected:
    // Called after any geometry change (bounds, position, anchor point, transform).
    virtual void geometryDidChange(const CGRect& oldBounds);
    void willChangeValue(const char* keyPath, CAAnimationValue oldValue);

private:
    friend class UIView;
    struct RunningAnimation {
        std::string key;
        std::shared_ptr<CAAnimation> animation;
        TimeInterval startTime = 0;
        DelayedCall end;
    };
    void insertSublayerAt(const std::shared_ptr<CALayer>& layer, std::size_t index);
    void finishAnimation(const std::string& key, const CAAnimation* which);

    CGRect bounds_;
    CGPoint position_;
    CGPoint anchorPoint_{0.5, 0.5};
    CGAffineTransform transform_;
    CGFloat zPosition_ = 0;
    std::optional<UIColor> backgroundColor_;
    double opacity_ = 1;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    CGFloat cornerRadius_ = 0;
    CGFloat borderWidth_ = 0;
    UIColor borderColor_ = UIColor::blackColor();
    std::optional<UIColor> shadowColor_ = UIColor::blackColor();
    CGSize shadowOffset_{0, -3};
    double shadowOpacity_ = 0;
    CGFloat shadowRadius_ = 3;
    std::optional<UIBezierPath> shadowPath_;
    std::shared_ptr<CALayer> mask_;
    std::shared_ptr<UIImage> contents_;
    CGFloat contentsScale_ = 1;
    std::string contentsGravity_ = "resize";
    bool needsDisplay_ = false;

    CALayer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    UIView* owningView_ = nullptr;
    std::vector<RunningAnimation> animations_;
};

// A layer that draws a path.
class CAShapeLayer : public CALayer {
public:
    static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }
    const CAShapeLayer* asShapeLayer() const override { return this; }

    std::optional<UIBezierPath> path;
    std::optional<UIColor> fillColor = UIColor::blackColor();
    std::optional<UIColor> strokeColor;
    CGFloat lineWidth = 1;
    std::vector<CGFloat> lineDashPattern;
    // "nonzero" or "evenOdd".
    std::string fillRule = "nonzero";
    CGFloat strokeStart = 0, strokeEnd = 1;
};

// Groups layer changes; without animations here, it only offers the platform's switch for implicit
// animations, which screens turn off around direct layer changes.
class CATransaction {
public:
    static void begin();
    static void commit();
    static void setDisableActions(bool disable);
    static bool disableActions();
};

}  // namespace qvt
