#pragma once

#include "Platform/Graphics/Geometry.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIResponder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qvt {

class CGContext;  // drawing context, declared by the graphics layer
template <class T>
class Property;
class UIWindow;
class UIViewController;
class UIGestureRecognizer;
class LayoutEngine;
class MASConstraintMaker;
class MASConstraint;
struct MASViewAttribute;

enum class UIViewContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Which margins and sizes of a frame-placed view follow its superview's size changes.
using UIViewAutoresizing = unsigned;
inline constexpr UIViewAutoresizing UIViewAutoresizingNone = 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleLeftMargin = 1 << 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleWidth = 1 << 1;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleRightMargin = 1 << 2;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleTopMargin = 1 << 3;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleHeight = 1 << 4;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleBottomMargin = 1 << 5;

// Options of block animations.
using UIViewAnimationOptions = unsigned;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionNone = 0;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionLayoutSubviews = 1 << 0;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAllowUserInteraction = 1 << 1;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionBeginFromCurrentState = 1 << 2;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionRepeat = 1 << 3;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAutoreverse = 1 << 4;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseInOut = 0 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseIn = 1 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseOut = 2 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveLinear = 3 << 16;

// A size component that a view does not ask for.
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;

// A rectangle on screen with a layer, subviews, touches, gesture recognisers and constraints. Build views
// with std::make_shared; a view keeps its subviews, never its superview.
class UIView : public UIResponder, public NSLayoutItem, public std::enable_shared_from_this<UIView> {
public:
    // `layer` replaces the plain layer for views backed by a special one (a shape layer).
    explicit UIView(const CGRect& frame = CGRectZero, std::shared_ptr<CALayer> layer = nullptr);
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // ---- Geometry (all through the layer) ----
    CGRect frame() const { return layer_->frame(); }
    virtual void setFrame(const CGRect& frame);
    CGRect bounds() const { return layer_->bounds(); }
    virtual void setBounds(const CGRect& bounds);
    // The layer's position: where the anchor point sits in the superview.
    CGPoint center() const { return layer_->position(); }
    virtual void setCenter(CGPoint center);
    CGAffineTransform transform() const { return layer_->affineTransform(); }
    virtual void setTransform(const CGAffineTransform& transform);
    const std::shared_ptr<CALayer>& layer() const { return layer_; }
    // Observation of the geometry: the current value at once, then every change (through layout,
    // frame, centre, bounds or transform). Subscriptions end when the view goes.
    Signal<CGRect> boundsValues();
    Signal<CGRect> frameValues();

    // ---- Look ----
    CGFloat alpha() const { return layer_->opacity(); }
    void setAlpha(CGFloat alpha) { QVT_ASSERT_MAIN_QUEUE(); layer_->setOpacity(alpha); }
    bool isHidden() const { return layer_->isHidden(); }
    virtual void setHidden(bool hidden) { QVT_ASSERT_MAIN_QUEUE(); layer_->setHidden(hidden); }
    std::optional<UIColor> backgroundColor() const { return layer_->backgroundColor(); }
    virtual void setBackgroundColor(std::optional<UIColor> color) { QVT_ASSERT_MAIN_QUEUE(); layer_->setBackgroundColor(color); }
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { QVT_ASSERT_MAIN_QUEUE(); layer_->setMasksToBounds(clips); }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { QVT_ASSERT_MAIN_QUEUE(); opaque_ = opaque; }
    // The view's own tint, else the nearest ancestor's, else the system blue.
    UIColor tintColor() const;
    void setTintColor(std::optional<UIColor> color);
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode);
    CGFloat contentScaleFactor() const { return layer_->contentsScale(); }
    void setContentScaleFactor(CGFloat scale) { QVT_ASSERT_MAIN_QUEUE(); layer_->setContentsScale(scale); }

    long tag() const { return tag_; }
    void setTag(long tag) { QVT_ASSERT_MAIN_QUEUE(); tag_ = tag; }
    // This view if its tag matches, else the first match in a depth-first search of the subviews.
    std::shared_ptr<UIView> viewWithTag(long tag);

    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    virtual void setUserInteractionEnabled(bool enabled) { QVT_ASSERT_MAIN_QUEUE(); userInteractionEnabled_ = enabled; }
    // Kept for screens that set them; touch delivery does not filter by them.
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { QVT_ASSERT_MAIN_QUEUE(); multipleTouchEnabled_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { QVT_ASSERT_MAIN_QUEUE(); exclusiveTouch_ = exclusive; }

    UIViewAutoresizing autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(UIViewAutoresizing mask) { QVT_ASSERT_MAIN_QUEUE(); autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool yes) { QVT_ASSERT_MAIN_QUEUE(); autoresizesSubviews_ = yes; }

    // ---- Hierarchy ----
    std::shared_ptr<UIView> superview() const;
    UIView* superviewPtr() const { return superview_; }
    // Back to front.
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    // Adds on top (moving it when it is already a subview, from wherever it was).
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void insertSubviewAbove(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void insertSubviewBelow(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    void exchangeSubviewAtIndex(std::size_t a, std::size_t b);
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;
    // The window at the root of the tree, if the tree is in one.
    std::shared_ptr<UIWindow> window() const;
    UIWindow* windowPtr() const;
    // The topmost ancestor (this view when it has no superview).
    UIView* rootView();

    virtual void willMoveToSuperview(UIView* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(UIWindow* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView* subview) { (void)subview; }
    virtual void willRemoveSubview(UIView* subview) { (void)subview; }

    // The controller whose root view this is, if any.
    UIViewController* viewController() const { return viewController_; }

    // ---- Coordinates (through every transform on the way) ----
    // A null view means the window's coordinates.
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    // Bounding box of the converted corners.
    CGRect convertRectToView(const CGRect& rect, const UIView* view) const;
    CGRect convertRectFromView(const CGRect& rect, const UIView* view) const;
    // From own coordinates to the root's (the window's when in a window).
    CGAffineTransform transformToRoot() const;

    // ---- Hit testing ----
    // The deepest visible, interactive view under `point` (own coordinates), front to back; none for a
    // hidden view, one with alpha below 0.01, one that takes no touches, or a point outside pointInside.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event);
    // A mouse wheel or a touchpad over this view moved by (dx, dy) points (positive: towards the end
    // of the content); `point` is where the pointer is, in own coordinates. Answers whether this view
    // scrolled something; otherwise the wheel goes on to the superview.
    virtual bool wheelScrolled(CGPoint point, CGFloat dx, CGFloat dy) {
        (void)point, (void)dx, (void)dy;
        return false;
    }

    // ---- Touches and gestures ----
    UIResponder* nextResponder() const override;
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Whether `recognizer` may leave the possible state for touches on or inside this view.
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer);
    // Resigns the first responder if it is this view or inside it; answers whether one resigned.
    bool endEditing(bool force);

    // ---- Layout ----
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Runs the pending layout of this view's tree now: constraints are solved once for the tree, then
    // layoutSubviews runs top-down where needed, until nothing is left to do.
    void layoutIfNeeded();
    // Places subviews; the default does nothing (constraints are applied before it runs).
    virtual void layoutSubviews() {}
    // Runs after this view's own layoutSubviews in every layout pass, for code that does not own the
    // view's class but must follow its layout. Layout passes run on the main queue only.
    using LayoutSubviewsCallback = std::function<void(UIView&)>;
    void setLayoutSubviewsCallback(LayoutSubviewsCallback callback) { QVT_ASSERT_MAIN_QUEUE(); layoutSubviewsCallback_ = std::move(callback); }
    const LayoutSubviewsCallback& layoutSubviewsCallback() const { return layoutSubviewsCallback_; }

    virtual CGSize sizeThatFits(CGSize size) { (void)size; return bounds().size; }
    void sizeToFit();
    // The natural size from content; UIViewNoIntrinsicMetric for a component the view does not ask for.
    virtual CGSize intrinsicContentSize() { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();
    UILayoutPriority contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const;
    void setContentHuggingPriority(UILayoutPriority priority, UILayoutConstraintAxis axis);
    UILayoutPriority contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const;
    void setContentCompressionResistancePriority(UILayoutPriority priority, UILayoutConstraintAxis axis);
    // The smallest (fittingSize zero) or largest size the view's constraints allow, as a pass would give
    // it with nothing else pulling.
    CGSize systemLayoutSizeFittingSize(CGSize targetSize);

    // True (the default): the frame places the view; false: its constraints do.
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    // The active constraints whose first item is this view or one of its guides, in activation order.
    std::vector<NSLayoutConstraintPtr> constraints() const;
    void addConstraint(const NSLayoutConstraintPtr& constraint);
    void addConstraints(const std::vector<NSLayoutConstraintPtr>& constraints);
    void removeConstraint(const NSLayoutConstraintPtr& constraint);
    void removeConstraints(const std::vector<NSLayoutConstraintPtr>& constraints);
    // Every active constraint that ties this view (as first or second item).
    std::vector<NSLayoutConstraintPtr> constraintsReferencingView() const;

    // ---- Constraint builder ----
    // Sets translatesAutoresizingMaskIntoConstraints to false and installs what `block` makes.
    std::vector<std::shared_ptr<MASConstraint>> mas_makeConstraints(const std::function<void(MASConstraintMaker&)>& block);
    // Same, after uninstalling every constraint the builder made for this view.
    std::vector<std::shared_ptr<MASConstraint>> mas_remakeConstraints(const std::function<void(MASConstraintMaker&)>& block);
    // Same, but a made constraint that matches an installed one (same attribute, relation, other item and
    // attribute, multiplier) only changes that one's constant and priority.
    std::vector<std::shared_ptr<MASConstraint>> mas_updateConstraints(const std::function<void(MASConstraintMaker&)>& block);
    MASViewAttribute mas_left();
    MASViewAttribute mas_right();
    MASViewAttribute mas_top();
    MASViewAttribute mas_bottom();
    MASViewAttribute mas_leading();
    MASViewAttribute mas_trailing();
    MASViewAttribute mas_width();
    MASViewAttribute mas_height();
    MASViewAttribute mas_centerX();
    MASViewAttribute mas_centerY();
    MASViewAttribute mas_safeAreaLayoutGuide();
    MASViewAttribute mas_safeAreaLayoutGuideLeft();
    MASViewAttribute mas_safeAreaLayoutGuideRight();
    MASViewAttribute mas_safeAreaLayoutGuideTop();
    MASViewAttribute mas_safeAreaLayoutGuideBottom();
    MASViewAttribute mas_safeAreaLayoutGuideLeading();
    MASViewAttribute mas_safeAreaLayoutGuideTrailing();
    MASViewAttribute mas_safeAreaLayoutGuideWidth();
    MASViewAttribute mas_safeAreaLayoutGuideHeight();
    MASViewAttribute mas_safeAreaLayoutGuideCenterX();
    MASViewAttribute mas_safeAreaLayoutGuideCenterY();
    // Builder constraints installed for this view.
    const std::vector<std::shared_ptr<MASConstraint>>& mas_installedConstraints() const { return masInstalled_; }

    // ---- Safe area ----
    // The part of the view that the window's safe-area insets cover (zero outside a window).
    UIEdgeInsets safeAreaInsets() const { return safeAreaInsets_; }
    UILayoutGuide* safeAreaLayoutGuide();
    virtual void safeAreaInsetsDidChange() {}

    // ---- Drawing ----
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const CGRect& rect);
    bool needsDisplay() const { return layer_->needsDisplay(); }
    // The rectangle asked for since the last drawing (the bounds after setNeedsDisplay).
    CGRect dirtyRect() const { return dirtyRect_; }
    // Called by the renderer with the view's own coordinates; the default draws nothing.
    virtual void drawRect(CGContext& context, CGRect rect) { (void)context; (void)rect; }
    // Whether drawRect, drawn one pixel per point, draws only upright rectangles and pictures pixel for
    // pixel (no curves, slanted edges, text or scaled pictures), which come out alike however a region
    // clips them. Subclasses say no unless they know.
    virtual bool drawsOnlyUprightBoxes() const { return false; }
    // Whether drawRect, drawn one pixel per point at whole pixels, leaves every pixel of the bounds opaque
    // whatever lay below (a frame of the view's size): the renderer then skips what it would hide.
    // Subclasses say no unless they know.
    virtual bool drawsOpaqueBounds() const { return false; }
    // The renderer calls this once it drew the view.
    void didDisplay();

    // ---- Block animations on the clock ----
    // Runs `animations` at once (model values change at once); the changed layer properties animate for
    // `duration` after `delay`. `completion` runs with true when delay + duration have passed on the clock,
    // or with false at once when an animation of the block is removed first (removeAllAnimations, or a
    // later animation of the same property on the same layer). A block that changes nothing still
    // completes after delay + duration. With animations disabled, or a duration of 0, nothing animates
    // and the completion runs on the next turn of the main queue.
    static void animateWithDuration(TimeInterval duration, TimeInterval delay, UIViewAnimationOptions options,
                                    const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = nullptr);
    static void animateWithDuration(TimeInterval duration, const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = nullptr);
    static void performWithoutAnimation(const std::function<void()>& actions);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

protected:
    UIWindow* responderWindow() const override { return windowPtr(); }
    // Walks the subtree depth-first (this view first).
    void forEachInTree(const std::function<void(UIView&)>& visit);

private:
    friend class UIWindow;
    friend class UIViewController;
    friend class LayoutEngine;
    friend class NSLayoutConstraint;
    friend class MASConstraint;
    friend class CALayer;

    UIView* layoutOwnerView() override { return this; }
    void layerGeometryChanged(const CGRect& oldBounds);
    void insertSubviewAt(const std::shared_ptr<UIView>& view, std::size_t index);
    void moveLayerToMatchOrder(UIView* view);
    void treeChanged();
    void notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow);
    void resizeSubviews(const CGSize& oldSize);
    void markLayoutEngineDirty();
    void scheduleLayoutPass();
    void runLayoutPass();
    void updateSafeAreaInsets();
    UILayoutGuide* safeAreaGuideIfAny() const { return safeAreaGuide_.get(); }

    std::shared_ptr<CALayer> layer_;
    UIView* superview_ = nullptr;
    std::vector<std::shared_ptr<UIView>> subviews_;
    UIViewController* viewController_ = nullptr;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;

    bool opaque_ = true;
    std::optional<UIColor> tintColor_;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    long tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    UIViewAutoresizing autoresizingMask_ = UIViewAutoresizingNone;
    bool autoresizesSubviews_ = true;

    bool needsLayout_ = true;

    LayoutSubviewsCallback layoutSubviewsCallback_;
    bool inLayoutPass_ = false;
    bool layoutPassScheduled_ = false;
    bool translatesAutoresizing_ = true;
    UILayoutPriority hugging_[2] = {UILayoutPriorityDefaultLow, UILayoutPriorityDefaultLow};
    UILayoutPriority compression_[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
    std::vector<NSLayoutConstraintPtr> ownedConstraints_;  // active, first item is this view or its guide
    std::vector<std::shared_ptr<MASConstraint>> masInstalled_;
    std::vector<MASConstraint*> masHandles_;  // every builder constraint made for this view
    std::unique_ptr<LayoutEngine> engine_;                 // only on a tree's root
    bool engineDirty_ = false;                             // only meaningful on a tree's root
    bool layoutParticipant_ = false;                       // its frame feeds the last solve as a constant

    std::unique_ptr<Property<CGRect>> boundsProperty_;
    std::unique_ptr<Property<CGRect>> frameProperty_;
    UIEdgeInsets safeAreaInsets_;
    std::unique_ptr<UILayoutGuide> safeAreaGuide_;
    CGRect dirtyRect_;
};

using UIViewPtr = std::shared_ptr<UIView>;

}  // namespace qvt
