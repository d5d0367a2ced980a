/*
 * Holds a layer's model values and works out what its running animations show over them. A setter
 * for an animatable property drops unusable or unchanged input, hands the old value to an open
 * animation block through willChangeValue, then stores the new one; geometry changes go on to the
 * owning view. Animations never write into the model: presentationValue reads the model value and
 * lays valueAt of the running basic animations over it, by the monotonic clock. A delayed call
 * ends an animation with a finite length, and removing it earlier cancels that call. The tree part
 * keeps sublayers_, which owns the children, in step with their raw superlayer_ pointers.
 */
#include "Platform/UIKit/CALayer.h"

#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/AnimationContext.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/Runtime/Problems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace qvt {

namespace {

bool finite(CGFloat v) { return std::isfinite(v); }
bool finite(CGPoint p) { return finite(p.x) && finite(p.y); }
bool finite(const CGRect& r) { return finite(r.origin) && finite(r.size.width) && finite(r.size.height); }
bool finite(const CGAffineTransform& t) {
    return finite(t.a) && finite(t.b) && finite(t.c) && finite(t.d) && finite(t.tx) && finite(t.ty);
}

// Geometry that is not a number would poison every frame below it; keep the old value and say so.
void rejectGeometry(const char* what) {
    reportProblemf("CALayer: ignored %s that is not a finite number\n", what);
}

// At t = 1 this gives a + (b - a), and values of t outside 0 to 1 would extrapolate, so valueAt
// keeps progress within that range.
CGFloat lerp(CGFloat a, CGFloat b, CGFloat t) { return a + (b - a) * t; }

// Blends two values of the same kind field by field. Kinds that differ can't be blended, so the
// result stays at the start value and jumps to the end value when t reaches 1.
CAAnimationValue interpolate(const CAAnimationValue& from, const CAAnimationValue& to, CGFloat t) {
    if (from.index() != to.index()) return t < 1 ? from : to;
    if (auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), t);
    if (auto* a = std::get_if<CGPoint>(&from)) {
        const auto& b = std::get<CGPoint>(to);
        return CGPoint{lerp(a->x, b.x, t), lerp(a->y, b.y, t)};
    }
    if (auto* a = std::get_if<CGSize>(&from)) {
        const auto& b = std::get<CGSize>(to);
        return CGSize{lerp(a->width, b.width, t), lerp(a->height, b.height, t)};
    }
    if (auto* a = std::get_if<CGRect>(&from)) {
        const auto& b = std::get<CGRect>(to);
        return CGRect{{lerp(a->origin.x, b.origin.x, t), lerp(a->origin.y, b.origin.y, t)},
                      {lerp(a->size.width, b.size.width, t), lerp(a->size.height, b.size.height, t)}};
    }
    // The six numbers are blended separately, not as an angle and a scale. A turn that should
    // follow its angle goes through the transform.rotation keys, which presentationValue handles.
    if (auto* a = std::get_if<CGAffineTransform>(&from)) {
        const auto& b = std::get<CGAffineTransform>(to);
        return CGAffineTransform{lerp(a->a, b.a, t),   lerp(a->b, b.b, t),   lerp(a->c, b.c, t),
                                 lerp(a->d, b.d, t),   lerp(a->tx, b.tx, t), lerp(a->ty, b.ty, t)};
    }
    if (auto* a = std::get_if<UIColor>(&from)) {
        const auto& b = std::get<UIColor>(to);
        return UIColor(lerp(a->red(), b.red(), t), lerp(a->green(), b.green(), t), lerp(a->blue(), b.blue(), t),
                       lerp(a->alpha(), b.alpha(), t));
    }
    // Reached when both values are empty, as the other kinds have returned above.
    return to;
}

// a + b·k for the additive value kinds; anything else stays a.
CAAnimationValue addScaled(const CAAnimationValue& a, const CAAnimationValue& b, CGFloat k) {
    // Mixed kinds include an empty operand, so adding a missing byValue leaves a unchanged.
    if (a.index() != b.index()) return a;
    if (auto* x = std::get_if<double>(&a)) return *x + std::get<double>(b) * k;
    if (auto* x = std::get_if<CGPoint>(&a)) {
        const auto& y = std::get<CGPoint>(b);
        return CGPoint{x->x + y.x * k, x->y + y.y * k};
    }
    if (auto* x = std::get_if<CGSize>(&a)) {
        const auto& y = std::get<CGSize>(b);
        return CGSize{x->width + y.width * k, x->height + y.height * k};
    }
    return a;
}

// For kinds addScaled can't add, such as colours and rectangles, this returns `to` itself and not
// a delta. valueAt stays consistent because its later addScaled call ignores the same kinds.
CAAnimationValue difference(const CAAnimationValue& to, const CAAnimationValue& from) {
    return addScaled(to, from, -1);
}

// Maps linear progress to eased progress; the curves keep 0 at 0 and 1 at 1. At t = 0.25, EaseIn
// gives 0.0625, EaseOut 0.4375 and the default curve 0.0625 * 2.5 = 0.15625.
CGFloat applyTiming(CAMediaTimingFunction f, CGFloat t) {
    switch (f) {
        case CAMediaTimingFunction::Linear: return t;
        case CAMediaTimingFunction::EaseIn: return t * t;
        case CAMediaTimingFunction::EaseOut: return 1 - (1 - t) * (1 - t);
        case CAMediaTimingFunction::EaseInEaseOut:
        case CAMediaTimingFunction::Default: return t * t * (3 - 2 * t);
    }
    return t;
}

bool isRotationKey(const std::string& k) { return k == "transform.rotation.z" || k == "transform.rotation"; }
bool isScaleKey(const std::string& k) { return k == "transform.scale"; }

// Holding the end value needs both settings: with removedOnCompletion on, finishAnimation drops
// the animation, so there is nothing left to hold it.
bool fillsForwards(const CAAnimation& a) {
    return !a.removedOnCompletion && (a.fillMode == "forwards" || a.fillMode == "both");
}

// Shared by all layers, so animations added with neither a key nor a key path get different names
// and don't replace one another.
int animationSerial = 0;
// One switch for the whole process, kept apart from the animation block state that willChangeValue
// asks about.
bool transactionDisablesActions = false;

}  // namespace

// ---- CAAnimation ----

TimeInterval CAAnimation::activeDuration() const {
    // Negative counts are treated like zero and play once. With a delay of 1, a duration of 0.5,
    // autoreverse and 3 repeats, the total is 1 + (0.5 * 2) * 3 = 4 seconds.
    const double cycles = repeatCount <= 0 ? 1 : repeatCount;
    // Must come before the multiplication: a zero duration times infinity is not a number, and
    // addAnimation relies on getting infinity here to skip the end call.
    if (std::isinf(cycles)) return std::numeric_limits<TimeInterval>::infinity();
    const TimeInterval one = std::max(0.0, duration) * (autoreverses ? 2 : 1);
    return std::max(0.0, beginTime) + one * cycles;
}

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(std::string keyPath) {
    auto a = std::make_shared<CABasicAnimation>();
    a->keyPath = std::move(keyPath);
    return a;
}

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(std::string keyPath) {
    auto a = std::make_shared<CAKeyframeAnimation>();
    a->keyPath = std::move(keyPath);
    return a;
}

// Computes the value in three steps: fill in missing end points, find the cycle and the place
// within it, then ease and blend. `model` is returned wherever the animation has no effect, which
// lets presentationValue chain several animations.
CAAnimationValue CABasicAnimation::valueAt(TimeInterval elapsed, const CAAnimationValue& model) const {
    const TimeInterval local = elapsed - std::max(0.0, beginTime);
    const bool forwards = fillsForwards(*this);
    const bool backwards = fillMode == "backwards" || fillMode == "both";
    CAAnimationValue from = fromValue, to = toValue;
    // A missing start is toValue minus byValue when both are set, so to 10 by 4 starts at 6;
    // otherwise it is the model value.
    if (std::holds_alternative<std::monostate>(from)) {
        from = !std::holds_alternative<std::monostate>(to) && !std::holds_alternative<std::monostate>(byValue)
                   ? difference(to, byValue)
                   : model;
    }
    // Runs after `from` is settled, because byValue alone means from the model value to the model
    // value plus byValue. With only fromValue set, the animation runs back to the model value.
    if (std::holds_alternative<std::monostate>(to)) {
        to = !std::holds_alternative<std::monostate>(byValue) ? addScaled(from, byValue, 1) : model;
    }
    if (local < 0) return backwards ? from : model;
    const TimeInterval one = std::max(0.0, duration);
    const TimeInterval cycleLength = one * (autoreverses ? 2 : 1);
    const double cycles = repeatCount <= 0 ? 1 : repeatCount;
    // Keeps the divisions below from dividing by zero. An animation without length jumps straight
    // to its end value, or has no effect if it doesn't fill forwards.
    if (cycleLength <= 0) return forwards ? to : model;
    double cycle = std::floor(local / cycleLength);
    TimeInterval inCycle = local - cycle * cycleLength;
    if (cycle >= cycles) {
        if (!forwards) return model;
        // Past the end, time is pinned to the end of the last cycle. With 3 repeats that is cycle
        // 2, counted from 0. An autoreversing animation therefore holds its start value, since the
        // end of its cycle is the end of the way back.
        cycle = std::ceil(cycles) - 1;
        inCycle = cycleLength;
    }
    CGFloat progress = std::min(1.0, inCycle / one);
    // The second half of an autoreversing cycle runs backwards: with a duration of 1, 1.5 seconds
    // into the cycle gives progress 0.5 and 2 seconds gives 0.
    if (autoreverses && inCycle > one) progress = std::max(0.0, 1 - (inCycle - one) / one);
    CAAnimationValue v = interpolate(from, to, applyTiming(timingFunction, progress));
    // Each finished cycle adds the full distance once. A turn from 0 to 90 degrees that is halfway
    // through its third cycle with linear timing shows 45 + 2 * 90 = 225.
    if (cumulative && cycle > 0) v = addScaled(v, difference(to, from), cycle);
    return v;
}

// ---- CALayer ----

CALayer::CALayer() = default;

// Sublayers may outlive this layer through other owners, so their raw parent pointers must be
// cleared. Pending end calls are cancelled without running completions.
CALayer::~CALayer() {
    for (auto& a : animations_) a.end.cancel();
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

// Must be called before the member is overwritten, with its old value, as that is where a block
// animation starts from.
void CALayer::willChangeValue(const char* keyPath, CAAnimationValue oldValue) {
    if (detail::animationCaptureActive()) detail::recordLayerChange(*this, keyPath, std::move(oldValue));
}

void CALayer::geometryDidChange(const CGRect& oldBounds) {
    if (owningView_) owningView_->layerGeometryChanged(oldBounds);
}

void CALayer::setBounds(const CGRect& bounds) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!finite(bounds)) return rejectGeometry("bounds");
    if (bounds == bounds_) return;
    willChangeValue("bounds", bounds_);
    // A copy is needed because bounds_ is overwritten before the owning view is told what the
    // bounds were.
    const CGRect old = bounds_;
    bounds_ = bounds;
    geometryDidChange(old);
}

void CALayer::setPosition(CGPoint position) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!finite(position)) return rejectGeometry("position");
    if (position == position_) return;
    willChangeValue("position", position_);
    position_ = position;
    // The bounds didn't change, so the current ones serve as the old ones and the view can see
    // that this was no resize.
    geometryDidChange(bounds_);
}

void CALayer::setAnchorPoint(CGPoint anchor) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!finite(anchor)) return rejectGeometry("anchor point");
    if (anchor == anchorPoint_) return;
    willChangeValue("anchorPoint", anchorPoint_);
    anchorPoint_ = anchor;
    geometryDidChange(bounds_);
}

void CALayer::setAffineTransform(const CGAffineTransform& t) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!finite(t)) return rejectGeometry("transform");
    if (t == transform_) return;
    willChangeValue("transform", transform_);
    transform_ = t;
    geometryDidChange(bounds_);
}

// Moves the anchor point to the origin, transforms about it, then moves it to position_. With
// bounds 100 by 50, a centred anchor, scale 2 and position (200, 100), the corner (0, 0) goes to
// (-50, -25), then (-100, -50), then (100, 50). A bounds origin other than zero shifts the content
// the opposite way.
CGAffineTransform CALayer::transformToSuperlayer() const {
    const CGFloat w = bounds_.size.width, h = bounds_.size.height;
    return CGAffineTransform::translation(-bounds_.origin.x - anchorPoint_.x * w, -bounds_.origin.y - anchorPoint_.y * h)
        .concat(transform_)
        .concat(CGAffineTransform::translation(position_.x, position_.y));
}

CGPoint CALayer::convertPointToSuperlayer(CGPoint p) const { return transformToSuperlayer().apply(p); }

CGPoint CALayer::convertPointFromSuperlayer(CGPoint p) const { return transformToSuperlayer().inverted().apply(p); }

CGRect CALayer::frame() const {
    // Without a transform the frame is plain arithmetic, and the bounds origin cancels out.
    if (transform_.isIdentity()) {
        return {{position_.x - anchorPoint_.x * bounds_.size.width, position_.y - anchorPoint_.y * bounds_.size.height},
                bounds_.size};
    }
    return transformToSuperlayer().apply(bounds_);
}

void CALayer::setFrame(const CGRect& frame) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!finite(frame)) return rejectGeometry("frame");
    CGSize size = frame.size;
    const auto& t = transform_;
    constexpr CGFloat eps = 1e-12;
    if (!t.isIdentity()) {
        // Scales and flips: the frame size is divided by the absolute scale, so a frame 200 wide
        // at scale -2 gives bounds 100 wide. The lower limits on a and d prevent division by
        // almost zero.
        if (std::abs(t.b) < eps && std::abs(t.c) < eps && std::abs(t.a) > eps && std::abs(t.d) > eps) {
            size = {frame.size.width / std::abs(t.a), frame.size.height / std::abs(t.d)};
        } else if (std::abs(t.a) < eps && std::abs(t.d) < eps && std::abs(t.b) > eps && std::abs(t.c) > eps) {
            size = {frame.size.height / std::abs(t.b), frame.size.width / std::abs(t.c)};
        } else {
            // For a slanted transform, the bounding box doesn't lead back to one size. Keeping the
            // size when the box is unchanged lets a caller move a rotated layer by setting its
            // frame without growing it on each call.
            const CGRect current = this->frame();
            if (std::abs(current.size.width - frame.size.width) < 1e-9 &&
                std::abs(current.size.height - frame.size.height) < 1e-9)
                size = bounds_.size;
        }
    }
    const CGRect oldBounds = bounds_;
    const CGPoint oldPosition = position_;
    // Only the size is replaced; the bounds origin survives, so a scrolled layer keeps its offset.
    if (!(size == bounds_.size)) willChangeValue("bounds", bounds_);
    bounds_.size = size;
    CGPoint position;
    if (t.isIdentity()) {
        // An origin x of 10 and a width of 100 with a centred anchor put the position at x = 60.
        position = {frame.origin.x + anchorPoint_.x * size.width, frame.origin.y + anchorPoint_.y * size.height};
    } else {
        // Measures where the frame would land with the position at zero; the difference to the
        // requested origin is the position needed. The new size must already be in bounds_. The
        // old position is put back so the check and the report below see the real previous value.
        position_ = {0, 0};
        const CGRect at = this->frame();
        position = {frame.origin.x - at.origin.x, frame.origin.y - at.origin.y};
        position_ = oldPosition;
    }
    if (!(position == position_)) willChangeValue("position", position_);
    position_ = position;
    // One notification covers both changes, sent after size and position are final, so the view
    // never sees a half-set frame.
    if (!(oldBounds == bounds_) || !(oldPosition == position_)) geometryDidChange(oldBounds);
}

void CALayer::setZPosition(CGFloat z) {
    QVT_ASSERT_MAIN_QUEUE();
    if (z == zPosition_) return;
    willChangeValue("zPosition", zPosition_);
    zPosition_ = z;
}

void CALayer::setBackgroundColor(std::optional<UIColor> color) {
    QVT_ASSERT_MAIN_QUEUE();
    if (color == backgroundColor_) return;
    // An animation value has no "no colour" state, so a missing colour is reported as clear, the
    // same as modelValue returns. A fade from no background then has a colour to start from.
    willChangeValue("backgroundColor", backgroundColor_.value_or(UIColor::clearColor()));
    backgroundColor_ = color;
    setNeedsDisplay();
}

void CALayer::setOpacity(double opacity) {
    QVT_ASSERT_MAIN_QUEUE();
    // NaN passes through clamp and never equals the stored value, so it has to be stopped here.
    if (std::isnan(opacity)) return;
    // Clamping comes before the comparison: 1.4 on a fully opaque layer counts as no change and
    // reports nothing.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == opacity_) return;
    willChangeValue("opacity", opacity_);
    opacity_ = opacity;
}

void CALayer::setHidden(bool hidden) { QVT_ASSERT_MAIN_QUEUE(); hidden_ = hidden; }
void CALayer::setMasksToBounds(bool masks) { QVT_ASSERT_MAIN_QUEUE(); masksToBounds_ = masks; }

void CALayer::setCornerRadius(CGFloat radius) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!finite(radius) || radius == cornerRadius_) return;
    willChangeValue("cornerRadius", cornerRadius_);
    cornerRadius_ = radius;
}

void CALayer::setBorderWidth(CGFloat width) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!finite(width) || width == borderWidth_) return;
    willChangeValue("borderWidth", borderWidth_);
    borderWidth_ = width;
}

void CALayer::setBorderColor(UIColor color) {
    QVT_ASSERT_MAIN_QUEUE();
    if (color == borderColor_) return;
    willChangeValue("borderColor", borderColor_);
    borderColor_ = color;
}

void CALayer::setShadowColor(std::optional<UIColor> color) {
    QVT_ASSERT_MAIN_QUEUE();
    if (color == shadowColor_) return;
    willChangeValue("shadowColor", shadowColor_.value_or(UIColor::clearColor()));
    shadowColor_ = color;
}

void CALayer::setShadowOffset(CGSize offset) {
    QVT_ASSERT_MAIN_QUEUE();
    if (offset == shadowOffset_) return;
    willChangeValue("shadowOffset", shadowOffset_);
    shadowOffset_ = offset;
}

void CALayer::setShadowOpacity(double opacity) {
    QVT_ASSERT_MAIN_QUEUE();
    if (std::isnan(opacity)) return;
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == shadowOpacity_) return;
    willChangeValue("shadowOpacity", shadowOpacity_);
    shadowOpacity_ = opacity;
}

void CALayer::setShadowRadius(CGFloat radius) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!finite(radius) || radius == shadowRadius_) return;
    willChangeValue("shadowRadius", shadowRadius_);
    shadowRadius_ = radius;
}

void CALayer::setShadowPath(std::optional<UIBezierPath> path) { QVT_ASSERT_MAIN_QUEUE(); shadowPath_ = std::move(path); }
void CALayer::setMask(std::shared_ptr<CALayer> mask) { QVT_ASSERT_MAIN_QUEUE(); mask_ = std::move(mask); }

// There is no equality check, so setting the same image again still marks the layer for display.
void CALayer::setContents(std::shared_ptr<UIImage> image) {
    QVT_ASSERT_MAIN_QUEUE();
    contents_ = std::move(image);
    setNeedsDisplay();
}

// ---- Tree ----

void CALayer::insertSublayerAt(const std::shared_ptr<CALayer>& layer, std::size_t index) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!layer || layer.get() == this) return;
    auto keep = layer;  // removing from the old parent may drop the last owner
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        const auto old = static_cast<std::size_t>(it - sublayers_.begin());
        sublayers_.erase(it);
        // Erasing shifts the later siblings down by one. Moving A to index 2 in [A, B, C] becomes
        // index 1 in [B, C] and gives [B, A, C], so A still lands in front of C in the list.
        if (index > old) --index;
    } else {
        layer->removeFromSuperlayer();
    }
    // Clamped after the removal, when the list may be one shorter than the caller saw.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = this;
}

// The index lies past the end on purpose; insertSublayerAt lowers it to the end, also when the
// layer is already a child and moves to the back of the list.
void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) { QVT_ASSERT_MAIN_QUEUE(); insertSublayerAt(layer, sublayers_.size() + 1); }

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, std::size_t index) { QVT_ASSERT_MAIN_QUEUE(); insertSublayerAt(layer, index); }

void CALayer::insertSublayerAbove(const std::shared_ptr<CALayer>& layer, const CALayer* sibling) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& s) { return s.get() == sibling; });
    // A sibling that isn't a child here puts the layer last; insertSublayerBelow puts it first in
    // the same case.
    if (it == sublayers_.end()) return addSublayer(layer);
    insertSublayerAt(layer, static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void CALayer::insertSublayerBelow(const std::shared_ptr<CALayer>& layer, const CALayer* sibling) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& s) { return s.get() == sibling; });
    if (it == sublayers_.end()) return insertSublayerAt(layer, 0);
    insertSublayerAt(layer, static_cast<std::size_t>(it - sublayers_.begin()));
}

void CALayer::removeFromSuperlayer() {
    QVT_ASSERT_MAIN_QUEUE();
    CALayer* parent = superlayer_;
    if (!parent) return;
    // The parent's list may hold the last owner, and superlayer_ is still written after the erase,
    // so the layer must keep itself alive until then.
    auto self = shared_from_this();
    auto& subs = parent->sublayers_;
    subs.erase(std::remove(subs.begin(), subs.end(), self), subs.end());
    superlayer_ = nullptr;
}

// ---- Animations ----

void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
    QVT_ASSERT_MAIN_QUEUE();
    if (!animation) return;
    // The fallback to the key path means that adding a second animation of the same property
    // without a key replaces the first.
    std::string k = key.empty() ? animation->keyPath : key;
    if (k.empty()) k = "animation-" + std::to_string(++animationSerial);
    removeAnimationForKey(k);
    RunningAnimation run;
    run.key = k;
    // The layer runs its own copy, including the completion, so later changes to the caller's
    // object don't affect it. animationForKey returns this copy.
    run.animation = animation->copy();
    run.startTime = monotonicNow();
    const TimeInterval total = run.animation->activeDuration();
    // Endless animations get no end call and stay until they are removed or the layer goes away.
    if (std::isfinite(total)) {
        const CAAnimation* which = run.animation.get();
        // The weak pointer keeps a waiting call from holding the layer alive. `which` serves only
        // to identify the run, so a late call can't end a newer animation stored under the same
        // key.
        run.end = dispatchAfter(total, [weak = weak_from_this(), k, which] {
            if (auto self = weak.lock()) self->finishAnimation(k, which);
        });
    }
    animations_.push_back(std::move(run));
}

void CALayer::finishAnimation(const std::string& key, const CAAnimation* which) {
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](auto& a) { return a.key == key && a.animation.get() == which; });
    if (it == animations_.end()) return;
    // The local pointer keeps the animation valid after the erase. Clearing its completion means
    // that a filled animation, which stays in the list, doesn't report a second time when it is
    // removed later.
    auto animation = it->animation;
    auto completion = std::move(animation->completion);
    animation->completion = nullptr;
    if (animation->removedOnCompletion) animations_.erase(it);
    // Runs last because the callback may add or remove animations, which would invalidate the
    // iterator.
    if (completion) completion(true);
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
    for (const auto& a : animations_)
        if (a.key == key) return a.animation;
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& a : animations_) keys.push_back(a.key);
    return keys;
}

std::optional<TimeInterval> CALayer::animationStartTime(const std::string& key) const {
    for (const auto& a : animations_)
        if (a.key == key) return a.startTime;
    return std::nullopt;
}

void CALayer::removeAnimationForKey(const std::string& key) {
    QVT_ASSERT_MAIN_QUEUE();
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& a) { return a.key == key; });
    if (it == animations_.end()) return;
    // Taken out of the list before the completion runs, so a callback that adds an animation under
    // the same key isn't undone by this removal.
    RunningAnimation run = std::move(*it);
    animations_.erase(it);
    run.end.cancel();
    auto completion = std::move(run.animation->completion);
    run.animation->completion = nullptr;
    if (completion) completion(false);
}

void CALayer::removeAllAnimations() {
    QVT_ASSERT_MAIN_QUEUE();
    // The list is moved aside first, so animations that completions add go into the emptied list
    // and survive. All end calls are cancelled before the first completion runs.
    auto running = std::move(animations_);
    animations_.clear();
    for (auto& run : running) run.end.cancel();
    for (auto& run : running) {
        auto completion = std::move(run.animation->completion);
        run.animation->completion = nullptr;
        if (completion) completion(false);
    }
}

bool CALayer::isAnimatableKeyPath(const std::string& k) {
    static const char* const keys[] = {"bounds",       "position",      "anchorPoint",   "transform",
                                       "opacity",      "backgroundColor", "cornerRadius", "borderWidth",
                                       "borderColor",  "shadowColor",   "shadowOffset",  "shadowOpacity",
                                       "shadowRadius", "zPosition"};
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* x) { return k == x; });
}

CAAnimationValue CALayer::modelValue(const std::string& k) const {
    if (k == "bounds") return bounds_;
    if (k == "bounds.size") return bounds_.size;
    if (k == "position") return position_;
    if (k == "position.x") return position_.x;
    if (k == "position.y") return position_.y;
    if (k == "anchorPoint") return anchorPoint_;
    if (k == "transform") return transform_;
    // Read from where the x axis points, so the angle lies between -pi and pi and full turns are
    // lost. The scale below is the length of the same axis; a different y scale doesn't show.
    if (isRotationKey(k)) return std::atan2(transform_.b, transform_.a);
    if (isScaleKey(k)) return std::hypot(transform_.a, transform_.b);
    if (k == "opacity") return opacity_;
    if (k == "backgroundColor") return backgroundColor_.value_or(UIColor::clearColor());
    if (k == "cornerRadius") return cornerRadius_;
    if (k == "borderWidth") return borderWidth_;
    if (k == "borderColor") return borderColor_;
    if (k == "shadowColor") return shadowColor_.value_or(UIColor::clearColor());
    if (k == "shadowOffset") return shadowOffset_;
    if (k == "shadowOpacity") return shadowOpacity_;
    if (k == "shadowRadius") return shadowRadius_;
    if (k == "zPosition") return zPosition_;
    // Unknown key paths give the empty value, which valueAt also treats as an unset end point.
    return std::monostate{};
}

// Goes through the animations in the order they were added and passes each one the result so far.
// For the same key path, a later one thus covers an earlier one or, with only byValue set, builds
// on it.
CAAnimationValue CALayer::presentationValue(const std::string& k) const {
    CAAnimationValue value = modelValue(k);
    const TimeInterval now = monotonicNow();
    for (const auto& run : animations_) {
        const auto* basic = dynamic_cast<const CABasicAnimation*>(run.animation.get());
        // Keyframe animations have no valueAt and are passed over here.
        if (!basic) continue;
        const std::string& path = basic->keyPath;
        if (path == k) {
            value = basic->valueAt(now - run.startTime, value);
        } else if (k == "transform" && (isRotationKey(path) || isScaleKey(path))) {
            // Rotation and scale animations act on part of the transform, so it is split into
            // scale and angle, one part is replaced and it is rebuilt, scale first. With a model
            // scale of 2 and a rotation now at 90 degrees, the result scales by 2 and then turns
            // by 90. The translation is carried over unchanged.
            auto t = std::get<CGAffineTransform>(value);
            const CGFloat sx = std::hypot(t.a, t.b), sy = std::hypot(t.c, t.d);
            const CGFloat angle = std::atan2(t.b, t.a);
            // The sub-value starts from the model's own angle or scale, not from the transform
            // built up so far.
            const CAAnimationValue v = basic->valueAt(now - run.startTime, modelValue(path));
            if (auto* d = std::get_if<double>(&v)) {
                CGAffineTransform next = isRotationKey(path)
                                             ? CGAffineTransform::scale(sx, sy).concat(CGAffineTransform::rotation(*d))
                                             : CGAffineTransform::scale(*d, *d).concat(CGAffineTransform::rotation(angle));
                next.tx = t.tx;
                next.ty = t.ty;
                value = next;
            }
        }
    }
    return value;
}

// ---- CATransaction ----

void CATransaction::begin() {}
// Neither begin nor commit touches the switch, so a caller that turns actions off must turn them
// on again itself.
void CATransaction::commit() {}
void CATransaction::setDisableActions(bool disable) { transactionDisablesActions = disable; }
bool CATransaction::disableActions() { return transactionDisablesActions; }

}  // namespace qvt
