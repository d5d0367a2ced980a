/*
 * Keeps a tree of views and the matching tree of layers in step, and lays the tree out from its
 * root. Geometry lives in the layer: the setters write there, and layerGeometryChanged turns a
 * change into published values, autoresizing and layout requests. Parents own their subviews
 * through shared pointers while superview_ is a raw link back, so code that unlinks a view has to
 * clear that link. Layout requests set flags, on the view or on the root, and a window queues one
 * pass on the main queue. That pass solves constraints, updates safe areas and then runs
 * layoutSubviews, repeating until nothing is left to do.
 */
#include "Platform/UIKit/UIView.h"

#include "Platform/Reactive/Property.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/LayoutEngine.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIViewController.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/Runtime/Problems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvt {

namespace {

// A layoutSubviews that always asks for more layout would otherwise spin forever.
constexpr int kMaxLayoutIterations = 16;

bool sameSize(const CGSize& a, const CGSize& b) { return a.width == b.width && a.height == b.height; }

}  // namespace

UIView::UIView(const CGRect& frame, std::shared_ptr<CALayer> layer)
    : layer_(layer ? std::move(layer) : std::make_shared<CALayer>()) {
    // Set before the frame, so the layer already knows its view when its geometry first changes.
    layer_->owningView_ = this;
    // A zero frame is not written, so a layer passed in with its own geometry keeps it.
    if (!(frame == CGRectZero)) layer_->setFrame(frame);
}

UIView::~UIView() {
    // The first responder is held as a plain pointer, which must not outlive the view.
    if (isFirstResponder()) UIResponder::clearFirstResponder();
    // Constraints tying this view or its guide end with it, while the view can still be told.
    safeAreaGuide_.reset();
    // Runs while layer_, subviews_ and the other members still exist.
    detachConstraints();
    // The list is moved out first, so a constraint that edits ownedConstraints_ when told cannot
    // upset the loop.
    auto owned = std::move(ownedConstraints_);
    for (auto& c : owned) c->itemGone(this);
    for (MASConstraint* m : masHandles_) m->viewGone();
    for (auto& r : recognizers_) r->view_ = nullptr;
    // Subviews and the layer may live on through other owners, so their raw links back to this
    // view are cleared.
    for (auto& s : subviews_) s->superview_ = nullptr;
    layer_->owningView_ = nullptr;
}

// ---- Geometry ----

void UIView::setFrame(const CGRect& frame) { QVT_ASSERT_MAIN_QUEUE(); layer_->setFrame(frame); }

void UIView::setBounds(const CGRect& bounds) { QVT_ASSERT_MAIN_QUEUE(); layer_->setBounds(bounds); }

void UIView::setCenter(CGPoint center) { QVT_ASSERT_MAIN_QUEUE(); layer_->setPosition(center); }

void UIView::setTransform(const CGAffineTransform& transform) { QVT_ASSERT_MAIN_QUEUE(); layer_->setAffineTransform(transform); }

// The property is made on first request, seeded with the current bounds. Views that nobody
// observes have none, and layerGeometryChanged then skips the publishing.
Signal<CGRect> UIView::boundsValues() {
    if (!boundsProperty_) boundsProperty_ = std::make_unique<Property<CGRect>>(bounds());
    return boundsProperty_->values();
}

// Kept apart from the bounds because moving a view changes its frame but not its bounds.
Signal<CGRect> UIView::frameValues() {
    if (!frameProperty_) frameProperty_ = std::make_unique<Property<CGRect>>(frame());
    return frameProperty_->values();
}

// Takes the bounds from before the change and reads the new ones from the layer, so it must run
// after the layer has been updated.
void UIView::layerGeometryChanged(const CGRect& oldBounds) {
    const CGRect now = layer_->bounds();
    if (boundsProperty_ && !(boundsProperty_->get() == now)) boundsProperty_->set(now);
    if (frameProperty_ && !(frameProperty_->get() == frame())) frameProperty_->set(frame());
    // Only a new size asks for layoutSubviews. Scrolling a 320 by 480 view from origin (0, 0) to
    // (0, 50) publishes new bounds but leaves needsLayout_ and the subviews' frames alone.
    if (!sameSize(oldBounds.size, now.size)) {
        setNeedsLayout();
        if (autoresizesSubviews_) resizeSubviews(oldBounds.size);
    }
    // A frame or scroll offset that fed the last solve as a constant changes that solve.
    if (layoutParticipant_ && (translatesAutoresizing_ || !superview_ || !(oldBounds.origin == now.origin)))
        markLayoutEngineDirty();
    // Safe areas follow positions in the window.
    if (windowPtr()) scheduleLayoutPass();
}

// Applies the autoresizing masks on both axes. With an old width of 100, a new one of 180 and a
// subview at x 20, 30 wide, the right margin is 50. If width and right margin are flexible they
// share the extra 80 as 30 to 50, so the subview stays at 20 and becomes 60 wide.
void UIView::resizeSubviews(const CGSize& oldSize) {
    const CGSize newSize = bounds().size;
    const CGFloat dw = newSize.width - oldSize.width, dh = newSize.height - oldSize.height;
    for (auto& sub : subviews_) {
        const UIViewAutoresizing m = sub->autoresizingMask_;
        // An empty mask keeps the frame as it is, and a view that opted out of translation is left
        // to its constraints.
        if (m == UIViewAutoresizingNone || !sub->translatesAutoresizing_) continue;
        CGRect f = sub->frame();
        // Share the change among the flexible parts in proportion to their sizes, as springs and struts do.
        auto share = [](CGFloat delta, bool flexA, CGFloat a, bool flexB, CGFloat b, bool flexC, CGFloat c,
                        CGFloat& outA, CGFloat& outB) {
            // Only flexible parts count towards the total, so a fixed part takes none of the
            // change.
            CGFloat total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
            const int count = int(flexA) + int(flexB) + int(flexC);
            // Nothing flexes on this axis; both results keep the zero the caller gave them.
            if (count == 0) return;
            // Proportions cannot be formed from a total of zero or less, so the change is split
            // evenly. A view of width 0 with only its width flexible takes the whole change: 40
            // more points make it 40 wide.
            if (total <= 0) {
                outA = flexA ? delta / count : 0;
                outB = flexB ? delta / count : 0;
                return;
            }
            outA = flexA ? delta * a / total : 0;
            outB = flexB ? delta * b / total : 0;
        };
        CGFloat dx = 0, dwidth = 0, dy = 0, dheight = 0;
        {
            // The right margin is measured against the old width, because the subview's frame
            // still belongs to that size. Its new value is not returned, since it follows from the
            // new x and width.
            const CGFloat left = f.origin.x, width = f.size.width, right = oldSize.width - f.origin.x - f.size.width;
            share(dw, m & UIViewAutoresizingFlexibleLeftMargin, left, m & UIViewAutoresizingFlexibleWidth, width,
                  m & UIViewAutoresizingFlexibleRightMargin, right, dx, dwidth);
        }
        {
            const CGFloat top = f.origin.y, height = f.size.height, bottom = oldSize.height - f.origin.y - f.size.height;
            share(dh, m & UIViewAutoresizingFlexibleTopMargin, top, m & UIViewAutoresizingFlexibleHeight, height,
                  m & UIViewAutoresizingFlexibleBottomMargin, bottom, dy, dheight);
        }
        f.origin.x += dx;
        f.origin.y += dy;
        f.size.width += dwidth;
        f.size.height += dheight;
        sub->setFrame(f);
    }
}

// ---- Look ----

UIColor UIView::tintColor() const {
    // The nearest view upwards with a colour of its own decides, starting with this one; the blue
    // below applies when none has one.
    for (const UIView* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    return UIColor::colorWithHex(0x007AFF);
}

void UIView::setTintColor(std::optional<UIColor> color) {
    QVT_ASSERT_MAIN_QUEUE();
    // An empty value makes the view inherit from its ancestors again.
    tintColor_ = color;
    setNeedsDisplay();
}

void UIView::setContentMode(UIViewContentMode mode) {
    QVT_ASSERT_MAIN_QUEUE();
    contentMode_ = mode;
    // Indexed by the enum's value, so the order must match UIViewContentMode and a new mode needs
    // an entry here. The first and fourth modes share "resize".
    static const char* const gravities[] = {"resize", "resizeAspect", "resizeAspectFill", "resize",
                                            "center", "top",          "bottom",           "left",
                                            "right",  "topLeft",      "topRight",         "bottomLeft",
                                            "bottomRight"};
    layer_->setContentsGravity(gravities[static_cast<int>(mode)]);
}

// Searches depth first, this view before its subviews and earlier subviews before later ones, so
// the first match in that order wins.
std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
    if (tag_ == tag) return weak_from_this().lock();
    for (auto& s : subviews_)
        if (auto v = s->viewWithTag(tag)) return v;
    return nullptr;
}

// ---- Hierarchy ----

std::shared_ptr<UIView> UIView::superview() const { return superview_ ? superview_->weak_from_this().lock() : nullptr; }

// Climbs to the top of the tree; a view without a superview is its own root. The layout engine and
// the flags of the layout pass are used on the root.
UIView* UIView::rootView() {
    UIView* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

// Only the root is tested for being a window, so a detached tree gives null.
UIWindow* UIView::windowPtr() const {
    const UIView* v = this;
    while (v->superview_) v = v->superview_;
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(v));
}

// Null also when the window is no longer held by a shared pointer, as during its destruction.
std::shared_ptr<UIWindow> UIView::window() const {
    UIWindow* w = windowPtr();
    return w ? std::static_pointer_cast<UIWindow>(w->weak_from_this().lock()) : nullptr;
}

// A view counts as its own descendant; a null argument gives false.
bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

// Called on the parent whose list of subviews changed, once the links are up to date, so that the
// right root is marked.
void UIView::treeChanged() {
    markLayoutEngineDirty();
    setNeedsLayout();
}

void UIView::notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow) {
    (void)oldWindow;
    // Strong references are gathered before anyone is told, because the callbacks below may move
    // or release views of this tree.
    std::vector<std::shared_ptr<UIView>> tree;
    forEachInTree([&](UIView& v) {
        if (auto p = v.weak_from_this().lock()) tree.push_back(p);
    });
    for (auto& v : tree) {
        // Leaving a window drops first-responder status and the insets before didMoveToWindow, so
        // the callback sees the final state.
        if (!newWindow) {
            if (v->isFirstResponder()) UIResponder::clearFirstResponder();
            v->safeAreaInsets_ = {};
        }
        v->didMoveToWindow();
        if (v->viewController_) v->viewController_->viewDidMoveToWindow(newWindow != nullptr);
    }
    if (newWindow) {
        newWindow->markLayoutEngineDirty();
        newWindow->scheduleLayoutPass();
    }
}

// The one place where views enter a tree. The index counts the current list, including the view
// itself if it is already here, and one beyond the end means last.
void UIView::insertSubviewAt(const std::shared_ptr<UIView>& view, std::size_t index) {
    QVT_ASSERT_MAIN_QUEUE();
    // Inserting a view into itself or one of its descendants would close a loop, and the climbs to
    // the root would not end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    // Holds the view while one list lets go of it and before the next takes it.
    auto keep = view;
    // A move within the same parent only reorders: parent and window stay the same, so no move
    // callbacks run.
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const auto old = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Taking the view out shifts later places down by one. In [A, B, C], moving A to index 2
        // leaves [B, C] and index 1, giving [B, A, C].
        if (index > old) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
        moveLayerToMatchOrder(view.get());
        markLayoutEngineDirty();
        return;
    }
    // Both windows are read before the links change, since windowPtr follows superview_.
    UIWindow* oldWindow = view->windowPtr();
    UIWindow* newWindow = windowPtr();
    // The "will" callbacks run while the view still hangs in its old place.
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) {
        view->forEachInTree([&](UIView& v) { v.willMoveToWindow(newWindow); });
    }
    if (UIView* old = view->superview_) {
        old->willRemoveSubview(view.get());
        old->subviews_.erase(std::remove(old->subviews_.begin(), old->subviews_.end(), view), old->subviews_.end());
        old->treeChanged();
    }
    // A former root's engine described a tree that no longer exists on its own.
    view->engine_.reset();
    // The dirty flag counts on a root only; treeChanged below marks the new root instead.
    view->engineDirty_ = false;
    view->layer_->removeFromSuperlayer();
    view->superview_ = this;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    // Needs the view in its final place in subviews_, as the layer's place is worked out from
    // there.
    moveLayerToMatchOrder(view.get());
    treeChanged();
    // treeChanged marks this parent, not the view that moved, so the view is marked as well.
    view->setNeedsLayout();
    view->didMoveToSuperview();
    didAddSubview(view.get());
    // Comes last because it needs the new links, and is skipped when the window is the same.
    if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow);
}

// Derives the layer's place from subviews_, which must already be in its new order. The middle
// case goes by the neighbour's layer instead of a number, because layers without a view can sit
// between and make the two lists' indexes differ.
void UIView::moveLayerToMatchOrder(UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    const auto i = static_cast<std::size_t>(it - subviews_.begin());
    if (i + 1 == subviews_.size()) {
        layer_->addSublayer(view->layer_);
    } else if (i == 0) {
        layer_->insertSublayer(view->layer_, 0);
    } else {
        layer_->insertSublayerAbove(view->layer_, subviews_[i - 1]->layer_.get());
    }
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    QVT_ASSERT_MAIN_QUEUE();
    // For a view already here the index allows for its removal. With three subviews it starts as
    // 4, drops to 3 and is cut to 2, the last place.
    insertSubviewAt(view, subviews_.size() + (view && view->superview_ == this ? 1 : 0));
}

void UIView::insertSubview(const std::shared_ptr<UIView>& view, std::size_t index) {
    QVT_ASSERT_MAIN_QUEUE();
    if (view && view->superview_ == this) {
        // Index among the other subviews, as if the view were taken out first.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        // Makes up for the decrement in insertSubviewAt. In [A, B, C], inserting A at 1 passes 2,
        // which becomes 1 again and gives [B, A, C].
        if (static_cast<std::size_t>(it - subviews_.begin()) < index) ++index;
    }
    insertSubviewAt(view, index);
}

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view, const UIView* sibling) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    // Without a matching direct subview the view goes on top.
    if (it == subviews_.end() || !sibling) return addSubview(view);
    insertSubviewAt(view, static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view, const UIView* sibling) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
    // An unknown sibling puts the view on top here too, not at the back.
    if (it == subviews_.end() || !sibling) return addSubview(view);
    insertSubviewAt(view, static_cast<std::size_t>(it - subviews_.begin()));
}

// Changes the order only, in subviews_ and the layers together, so that what is drawn on top is
// also what hitTest finds first. A view that is not a direct subview is ignored.
void UIView::bringSubviewToFront(const UIView* view) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(keep);
    layer_->addSublayer(keep->layer_);
}

void UIView::sendSubviewToBack(const UIView* view) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    // Holds the view between leaving the list and coming back at the front.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    layer_->insertSublayer(keep->layer_, 0);
}

void UIView::exchangeSubviewAtIndex(std::size_t a, std::size_t b) {
    QVT_ASSERT_MAIN_QUEUE();
    if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
    std::swap(subviews_[a], subviews_[b]);
    // The lower place is settled first. Swapping 1 and 3 in [A, B, C, D] gives [A, D, C, B]: D's
    // layer goes above A's, then B's goes to the top.
    moveLayerToMatchOrder(subviews_[std::min(a, b)].get());
    moveLayerToMatchOrder(subviews_[std::max(a, b)].get());
}

void UIView::removeFromSuperview() {
    QVT_ASSERT_MAIN_QUEUE();
    UIView* parent = superview_;
    if (!parent) return;
    // The parent's list may hold the last reference; without this one, erasing the entry could
    // destroy the view in the middle of the method.
    auto keep = weak_from_this().lock();
    // Read before unlinking, after which the window can no longer be reached from here.
    UIWindow* oldWindow = windowPtr();
    willMoveToSuperview(nullptr);
    if (oldWindow) forEachInTree([&](UIView& v) { v.willMoveToWindow(nullptr); });
    parent->willRemoveSubview(this);
    auto& subs = parent->subviews_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](auto& s) { return s.get() == this; }), subs.end());
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    // The tree is now two trees, and each root needs its own mark: the parent's here, this view's
    // on the next line.
    parent->treeChanged();
    markLayoutEngineDirty();
    didMoveToSuperview();
    if (oldWindow) notifyWindowChange(oldWindow, nullptr);
}

// Visits a parent before its subviews. The list is copied after the parent's visit, so subviews
// added by that visit are included, while later changes to the list do not disturb the loop.
void UIView::forEachInTree(const std::function<void(UIView&)>& visit) {
    visit(*this);
    const auto subs = subviews_;
    for (auto& s : subs) s->forEachInTree(visit);
}

// ---- Coordinates ----

CGAffineTransform UIView::transformToRoot() const {
    // Adds up the steps from the inside out and stops below the root, whose own placement is left
    // out; a root therefore starts and ends with the initial transform.
    CGAffineTransform t;
    for (const UIView* v = this; v->superview_; v = v->superview_) t = t.concat(v->layer_->transformToSuperlayer());
    return t;
}

namespace {

// From a root's coordinates to the screen's: a root's own frame places it (a window's frame is on screen).
CGAffineTransform rootToScreen(const UIView* root) { return root->layer()->transformToSuperlayer(); }

}  // namespace

// Goes up to the root and down into the other view; null means the root's coordinates. Without
// scrolling or transforms, (5, 5) in a view at (10, 20) is (15, 25) in the root and (5, 25) in a
// sibling at (10, 0).
CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    const CGPoint inRoot = transformToRoot().apply(point);
    if (!view) return inRoot;
    const UIView* rootA = this;
    while (rootA->superview_) rootA = rootA->superview_;
    const UIView* rootB = view;
    while (rootB->superview_) rootB = rootB->superview_;
    CGPoint p = inRoot;
    // Two separate trees have only the screen in common, so the point passes through it.
    if (rootA != rootB) p = rootToScreen(rootB).inverted().apply(rootToScreen(rootA).apply(p));
    return view->transformToRoot().inverted().apply(p);
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    if (!view) return transformToRoot().inverted().apply(point);
    return view->convertPointToView(point, this);
}

// Converts the four corners and returns the upright box around them, since a rotated rectangle
// cannot be expressed as a CGRect. After a quarter turn, 100 by 20 becomes 20 by 100.
CGRect UIView::convertRectToView(const CGRect& rect, const UIView* view) const {
    const CGPoint corners[4] = {{rect.minX(), rect.minY()}, {rect.maxX(), rect.minY()}, {rect.minX(), rect.maxY()},
                                {rect.maxX(), rect.maxY()}};
    CGRect box = CGRect::null();
    // Corners join as zero-sized rectangles, which relies on unionWith counting those while
    // ignoring the null start value.
    for (const auto& c : corners) box = box.unionWith(CGRect{convertPointToView(c, view), {0, 0}});
    return box;
}

CGRect UIView::convertRectFromView(const CGRect& rect, const UIView* view) const {
    const CGPoint corners[4] = {{rect.minX(), rect.minY()}, {rect.maxX(), rect.minY()}, {rect.minX(), rect.maxY()},
                                {rect.maxX(), rect.maxY()}};
    CGRect box = CGRect::null();
    for (const auto& c : corners) box = box.unionWith(CGRect{convertPointFromView(c, view), {0, 0}});
    return box;
}

// ---- Hit testing ----

bool UIView::pointInside(CGPoint point, UIEvent*) { return bounds().contains(point); }

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, UIEvent* event) {
    // Hidden, disabled or almost transparent views take their whole subtree out of the search.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    // A subview's part outside its parent is not reached, unless pointInside is overridden to
    // allow it.
    if (!pointInside(point, event)) return nullptr;
    const auto subs = subviews_;
    // Later subviews are drawn above earlier ones, so the search runs from the end.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        const CGPoint p = (*it)->layer_->convertPointFromSuperlayer(point);
        if (auto hit = (*it)->hitTest(p, event)) return hit;
    }
    return weak_from_this().lock();
}

// ---- Touches and gestures ----

UIResponder* UIView::nextResponder() const {
    // A view with a controller passes events to it, ahead of the superview.
    if (viewController_) return viewController_;
    return superview_;
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!recognizer) return;
    if (recognizer->view_ == this) return;
    // A recogniser belongs to one view at a time, so it leaves its former view first.
    if (recognizer->view_) recognizer->view_->removeGestureRecognizer(recognizer.get());
    recognizer->view_ = this;
    recognizers_.push_back(recognizer);
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    auto keep = *it;
    recognizers_.erase(it);
    // Called while view_ is still set, so the recogniser can reach the view it is leaving; the
    // held copy keeps it alive.
    keep->detachedFromView();
    keep->view_ = nullptr;
}

bool UIView::gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }

bool UIView::endEditing(bool force) {
    UIResponder* first = UIResponder::currentFirstResponder();
    auto* view = dynamic_cast<UIView*>(first);
    // Only a first responder that is this view or lies below it is affected; otherwise the answer
    // is false.
    if (!view || !view->isDescendantOfView(this)) return false;
    if (force) {
        // Forced: the view ends editing without asking, and goes even if it still refuses.
        UIResponder::setForcedResign(true);
        const bool resigned = view->resignFirstResponder();
        // The switch is shared by all responders, so it is turned off before a later, unforced
        // resignation can see it.
        UIResponder::setForcedResign(false);
        if (!resigned) UIResponder::clearFirstResponder();
        return true;
    }
    // Unforced, the responder may refuse, and its answer is passed on.
    return view->resignFirstResponder();
}

// ---- Layout ----

void UIView::setNeedsLayout() {
    QVT_ASSERT_MAIN_QUEUE();
    // Only a flag: several requests before the next pass lead to one layoutSubviews.
    needsLayout_ = true;
    scheduleLayoutPass();
}

void UIView::markLayoutEngineDirty() {
    // The engine belongs to the root, so a change anywhere in the tree marks the root.
    UIView* root = rootView();
    root->engineDirty_ = true;
    root->scheduleLayoutPass();
}

void UIView::scheduleLayoutPass() {
    UIView* root = rootView();
    // A tree outside a window keeps its flags but queues nothing; layoutIfNeeded serves it. During
    // a pass the running loop picks up new requests.
    auto* window = dynamic_cast<UIWindow*>(root);
    // Like the platform's run loop, a window lays itself out on the next turn of the main queue.
    if (!window || root->layoutPassScheduled_ || root->inLayoutPass_) return;
    root->layoutPassScheduled_ = true;
    // The weak pointer lets the window go away before its turn comes, in which case nothing runs.
    dispatchMain([weak = std::weak_ptr<UIView>(window->weak_from_this())] {
        if (auto w = weak.lock()) {
            w->layoutPassScheduled_ = false;
            w->runLayoutPass();
        }
    });
}

// Lays out the whole tree, not just this view's part. Inside a running pass it returns without
// doing anything.
void UIView::layoutIfNeeded() { QVT_ASSERT_MAIN_QUEUE(); rootView()->runLayoutPass(); }

void UIView::runLayoutPass() {
    // A layoutSubviews that asks for layout again is served by the loop below.
    if (inLayoutPass_) return;
    // Callbacks may release the last reference to the root, whose members are still used below.
    auto keep = weak_from_this().lock();
    inLayoutPass_ = true;
    int iteration = 0;
    for (; iteration < kMaxLayoutIterations; ++iteration) {
        bool worked = false;
        if (engineDirty_) {
            // Cleared before solving, so a mark set during the solve survives and brings another
            // round.
            engineDirty_ = false;
            if (!engine_) engine_ = std::make_unique<LayoutEngine>();
            engine_->solve(*this);
            worked = true;
        }
        // Follows the solve because insets depend on the new frames, and precedes layoutSubviews
        // so that it sees current insets.
        updateSafeAreaInsets();
        forEachInTree([&](UIView& v) {
            if (!v.needsLayout_) return;
            // Cleared before the calls, so a view that asks again from layoutSubviews gets another
            // round. Parents come before subviews, so frames set by a parent are in place when its
            // children lay out.
            v.needsLayout_ = false;
            worked = true;
            if (v.viewController_) v.viewController_->viewWillLayoutSubviews();
            v.layoutSubviews();
            if (v.layoutSubviewsCallback_) {
                // The callback may replace itself; run a copy.
                auto callback = v.layoutSubviewsCallback_;
                callback(v);
            }
            if (v.viewController_) v.viewController_->viewDidLayoutSubviews();
        });
        // The loop ends with a round that did nothing, so a tree that settles at once takes two.
        // The second test catches a solve requested by the safe-area update.
        if (!worked && !engineDirty_) break;
    }
    // Reached only when no round was idle; remaining flags stay set for a later pass.
    if (iteration == kMaxLayoutIterations)
        reportProblemf("UIView: layout did not settle after %d passes; stopped\n", kMaxLayoutIterations);
    inLayoutPass_ = false;
}

void UIView::updateSafeAreaInsets() {
    auto* window = dynamic_cast<UIWindow*>(this);
    // Insets are measured against a window, so other roots leave them as they are.
    if (!window) return;
    const CGRect safe = UIEdgeInsetsInsetRect(window->bounds(), window->safeAreaInsets_);
    std::vector<UIView*> changed;
    forEachInTree([&](UIView& v) {
        if (&v == window) return;
        const CGRect r = v.convertRectToView(v.bounds(), nullptr);
        UIEdgeInsets in;
        // Each inset is how far the view reaches past that edge of the safe area, at most its own
        // size. With the safe area starting at 44, a view at y 0 gets 44, one at 30 gets 14 and
        // one at 60 gets 0.
        in.top = std::clamp(safe.minY() - r.minY(), 0.0, r.height());
        in.left = std::clamp(safe.minX() - r.minX(), 0.0, r.width());
        in.bottom = std::clamp(r.maxY() - safe.maxY(), 0.0, r.height());
        in.right = std::clamp(r.maxX() - safe.maxX(), 0.0, r.width());
        if (!(in == v.safeAreaInsets_)) {
            v.safeAreaInsets_ = in;
            changed.push_back(&v);
        }
    });
    // Views are told after the walk, so that their callbacks cannot change the tree while it is
    // being measured.
    for (UIView* v : changed) {
        // Constraints on the guide need a new solve, which the next round of runLayoutPass does.
        if (v->safeAreaGuide_) engineDirty_ = true;
        v->setNeedsLayout();
        v->safeAreaInsetsDidChange();
    }
}

UILayoutGuide* UIView::safeAreaLayoutGuide() {
    // Made on first use and owned by the view, so the pointer ends with it. Its existence also
    // tells updateSafeAreaInsets to request a solve.
    if (!safeAreaGuide_) safeAreaGuide_.reset(new UILayoutGuide(this, true));
    return safeAreaGuide_.get();
}

void UIView::sizeToFit() {
    // The current size is offered as the limit, so the result can depend on the present width; the
    // frame's origin stays.
    const CGSize s = sizeThatFits(bounds().size);
    CGRect f = frame();
    f.size = s;
    setFrame(f);
}

void UIView::invalidateIntrinsicContentSize() {
    // A view placed by its frame does not get its size from the engine, so no solve is requested.
    if (!translatesAutoresizing_) markLayoutEngineDirty();
}

UILayoutPriority UIView::contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const {
    return hugging_[static_cast<int>(axis)];
}

void UIView::setContentHuggingPriority(UILayoutPriority priority, UILayoutConstraintAxis axis) {
    QVT_ASSERT_MAIN_QUEUE();
    // Held within 1 to 1000: 0 becomes 1 and 1200 becomes 1000.
    hugging_[static_cast<int>(axis)] = std::clamp(priority, 1.0f, 1000.0f);
    invalidateIntrinsicContentSize();
}

UILayoutPriority UIView::contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const {
    return compression_[static_cast<int>(axis)];
}

void UIView::setContentCompressionResistancePriority(UILayoutPriority priority, UILayoutConstraintAxis axis) {
    QVT_ASSERT_MAIN_QUEUE();
    compression_[static_cast<int>(axis)] = std::clamp(priority, 1.0f, 1000.0f);
    invalidateIntrinsicContentSize();
}

CGSize UIView::systemLayoutSizeFittingSize(CGSize targetSize) {
    // A temporary engine does the measuring, leaving the root's engine_ in place.
    LayoutEngine probe;
    return probe.fittingSize(*this, targetSize);
}

void UIView::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    QVT_ASSERT_MAIN_QUEUE();
    if (translates == translatesAutoresizing_) return;
    translatesAutoresizing_ = translates;
    // The view switches between placement by frame and placement by constraints, so the tree is
    // solved again.
    markLayoutEngineDirty();
    if (superview_) superview_->setNeedsLayout();
}

std::vector<NSLayoutConstraintPtr> UIView::constraints() const { return ownedConstraints_; }

void UIView::addConstraint(const NSLayoutConstraintPtr& constraint) {
    QVT_ASSERT_MAIN_QUEUE();
    // Adding means activating. This method does not choose the owner, so the constraint need not
    // end up in this view's own list.
    if (constraint) constraint->setActive(true);
}

void UIView::addConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
    QVT_ASSERT_MAIN_QUEUE();
    NSLayoutConstraint::activateConstraints(constraints);
}

void UIView::removeConstraint(const NSLayoutConstraintPtr& constraint) {
    QVT_ASSERT_MAIN_QUEUE();
    // Deactivates the constraint whichever view owns it.
    if (constraint) constraint->setActive(false);
}

void UIView::removeConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
    QVT_ASSERT_MAIN_QUEUE();
    NSLayoutConstraint::deactivateConstraints(constraints);
}

// Lists active constraints that mention this view or its safe-area guide, whoever owns them. One
// that ties the view to its own guide can be found twice, hence the check for duplicates.
std::vector<NSLayoutConstraintPtr> UIView::constraintsReferencingView() const {
    std::vector<NSLayoutConstraintPtr> out;
    auto collect = [&](const NSLayoutItem* item) {
        for (NSLayoutConstraint* c : item->referencing_)
            if (c->isActive())
                if (auto p = c->weak_from_this().lock())
                    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    collect(this);
    if (safeAreaGuide_) collect(safeAreaGuide_.get());
    return out;
}

// ---- Drawing ----

void UIView::setNeedsDisplay() { QVT_ASSERT_MAIN_QUEUE(); setNeedsDisplayInRect(bounds()); }

void UIView::setNeedsDisplayInRect(const CGRect& rect) {
    QVT_ASSERT_MAIN_QUEUE();
    // The layer's flag must be read before it is set below. A first request replaces the old
    // rectangle; further ones before drawing widen it.
    dirtyRect_ = layer_->needsDisplay() ? dirtyRect_.unionWith(rect) : rect;
    layer_->setNeedsDisplay();
}

// Resets flag and rectangle together, so the next request starts from its own area.
void UIView::didDisplay() {
    layer_->clearNeedsDisplay();
    dirtyRect_ = CGRectZero;
}

}  // namespace qvt
