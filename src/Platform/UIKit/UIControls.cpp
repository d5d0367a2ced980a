/*
 * Draws a set of small widgets and gives the interactive ones their touch behaviour. Setters store
 * a value and mark the view for redraw, and drawRect later rebuilds the picture from the stored
 * fields and the bounds. Touches arrive through the tracking hooks of UIControl, which change the
 * value first and then send ValueChanged, so actions read the new value; changes made through the
 * setters send no event. The progress bar and the activity indicator are plain views without
 * tracking, and the indicator turns by a layer animation instead of being redrawn.
 */
#include "Platform/UIKit/UIControls.h"

#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/TextLayout.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace qvt {

namespace {

const UIColor kSystemBlue = UIColor::colorWithRed(0, 122 / 255.0, 1, 1);
const UIColor kSystemGreen = UIColor::colorWithRed(52 / 255.0, 199 / 255.0, 89 / 255.0, 1);
// The fallback for the parts that are off or not yet filled: the switch track, the slider track
// and the progress track.
const UIColor kTrackGrey = UIColor::colorWithWhite(0.9, 1);

void fillRounded(CGContext& ctx, const CGRect& r, CGFloat radius, const UIColor& color) {
    ctx.setFillColorWithColor(color);
    ctx.beginPath();
    // The radius is capped at half the shorter side, so the corner arcs cannot overlap: a 3 by 4
    // bar asked for radius 2 gets 1.5.
    ctx.addRoundedRect(r, std::min(radius, std::min(r.size.width, r.size.height) / 2));
    ctx.fillPath();
}

void drawCentredText(CGContext& ctx, const std::string& text, const UIFont& font, const UIColor& color, const CGRect& box) {
    if (text.empty()) return;
    TextLayoutOptions o;
    o.width = box.size.width;
    o.maxLines = 1;
    o.breaking = TextBreaking::Label;
    o.lineBreakMode = NSLineBreakMode::ByTruncatingTail;
    o.alignment = NSTextAlignment::Center;
    o.defaults.font = font;
    o.defaults.foregroundColor = color;
    const TextLayout layout(NSAttributedString(text), o);
    layout.draw(ctx, {box.origin.x, box.origin.y + (box.size.height - layout.size().height) / 2}, box.size.width);
}

}  // namespace

// ---- UISwitch ----

UISwitch::UISwitch(const CGRect& frame) : UIControl(CGRect{frame.origin, {51, 31}}) {  // a switch has one size
    // The rounded track leaves the corners unpainted, so what lies behind has to show there.
    setOpaque(false);
}

// Sends no event and applies the change at once, whatever `animated` says.
void UISwitch::setOn(bool on, bool animated) {
    (void)animated;
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

void UISwitch::setOnTintColor(std::optional<UIColor> c) {
    onTint_ = c;
    setNeedsDisplay();
}

void UISwitch::setThumbTintColor(std::optional<UIColor> c) {
    thumbTint_ = c;
    setNeedsDisplay();
}

void UISwitch::endTrackingWithTouch(UITouch* touch, UIEvent* event) {
    UIControl::endTrackingWithTouch(touch, event);
    // A finger lifted beyond the slop leaves the switch as it was. This is the same area that
    // decides between touch up inside and outside.
    if (!touch || !bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(touch->locationInView(this))) return;
    // Flipped before the dispatch so that actions read the new state. UIControl calls this hook
    // before it sends the touch-up events, so ValueChanged comes first.
    on_ = !on_;
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISwitch::drawRect(CGContext& ctx, CGRect) {
    const CGRect b = bounds();
    fillRounded(ctx, b, b.size.height / 2, on_ ? onTint_.value_or(kSystemGreen) : kTrackGrey);
    // The thumb keeps a margin of 2 on each side. At 51 by 31 its diameter is 27, and x is 2 when
    // off and 51 - 27 - 2 = 22 when on.
    const CGFloat d = b.size.height - 4;
    const CGFloat x = on_ ? b.size.width - d - 2 : 2;
    ctx.setFillColorWithColor(thumbTint_.value_or(UIColor::whiteColor()));
    ctx.fillEllipseInRect({{x, 2}, {d, d}});
    // Half-transparent white over the finished drawing fades track and thumb together.
    if (!isEnabled()) fillRounded(ctx, b, b.size.height / 2, UIColor::colorWithWhite(1, 0.5));
}

// ---- UISlider ----

UISlider::UISlider(const CGRect& frame) : UIControl(frame) { setOpaque(false); }

void UISlider::setValue(float value, bool animated) {
    (void)animated;
    // NaN has to be turned away here because std::clamp would let it through.
    if (!std::isfinite(value)) return;
    value = std::clamp(value, min_, max_);
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay();
}

void UISlider::setMinimumValue(float v) {
    if (!std::isfinite(v)) return;
    min_ = v;
    // The other limit is pushed along to keep min_ <= max_, which std::clamp requires. With a
    // range of 0 to 1, a new minimum of 5 makes the maximum and the value 5 too.
    if (max_ < min_) max_ = min_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsDisplay();
}

void UISlider::setMaximumValue(float v) {
    if (!std::isfinite(v)) return;
    max_ = v;
    // The mirror of setMinimumValue: with a range of 0 to 1, a maximum of -3 pulls the minimum and
    // the value down to -3.
    if (min_ > max_) min_ = max_;
    value_ = std::clamp(value_, min_, max_);
    setNeedsDisplay();
}

void UISlider::setMinimumTrackTintColor(std::optional<UIColor> c) { minTint_ = c; setNeedsDisplay(); }
void UISlider::setMaximumTrackTintColor(std::optional<UIColor> c) { maxTint_ = c; setNeedsDisplay(); }
void UISlider::setThumbTintColor(std::optional<UIColor> c) { thumbTint_ = c; setNeedsDisplay(); }

void UISlider::setThumbImage(std::shared_ptr<UIImage> image, UIControlState state) {
    // Images are keyed by the whole state combination, and a null image removes the entry so that
    // the lookup falls back again.
    if (image) thumbImages_[state] = std::move(image);
    else thumbImages_.erase(state);
    setNeedsDisplay();
}

std::shared_ptr<UIImage> UISlider::currentThumbImage() const {
    // Only an exact match counts: a control both highlighted and selected does not find an image
    // stored for highlighted alone and uses the normal one.
    if (auto it = thumbImages_.find(state()); it != thumbImages_.end()) return it->second;
    if (auto it = thumbImages_.find(UIControlStateNormal); it != thumbImages_.end()) return it->second;
    return nullptr;
}

CGSize UISlider::thumbSize() const {
    if (auto image = currentThumbImage()) return image->size();
    return {28, 28};
}

// Places the thumb so that its whole width stays on the track. With width 228, a thumb of 28 and a
// value of 0.25 in 0 to 1, x is 0.25 * 200 = 50 and the thumb's middle is at 64.
CGRect UISlider::thumbRect() const {
    const CGRect b = bounds();
    const CGSize t = thumbSize();
    // An empty range puts the thumb at the left instead of dividing by zero.
    const CGFloat fraction = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    const CGFloat x = fraction * std::max(0.0, b.size.width - t.width);
    return {{x, (b.size.height - t.height) / 2}, t};
}

// The inverse of thumbRect, so the two must change together: a middle at 64 on a track of 228
// gives (64 - 14) / 200 = 0.25. Positions beyond the ends are clamped to the limits.
void UISlider::track(const UITouch& touch) {
    const CGRect b = bounds();
    // At least 1, because a slider no wider than its thumb would otherwise divide by zero or less.
    const CGFloat travel = std::max(1.0, b.size.width - thumbSize().width);
    const CGFloat centre = touch.locationInView(this).x + grabOffset_;
    const CGFloat fraction = std::clamp((centre - thumbSize().width / 2) / travel, 0.0, 1.0);
    const float v = static_cast<float>(min_ + fraction * (max_ - min_));
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
    // A continuous slider reports each change as it happens; the other kind only notes it for
    // endTrackingWithTouch.
    if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
    else changedWhileTracking_ = true;
}

bool UISlider::beginTrackingWithTouch(UITouch& touch, UIEvent*) {
    // Taken before track() moves the thumb. The grab area is 10 points larger on each side: with
    // the middle at 64 and a finger at 70 the offset is -6, which track() adds back to get 64.
    const CGRect thumb = thumbRect();
    const CGPoint p = touch.locationInView(this);
    // Grabbing the thumb keeps it where it is under the finger; a touch on the track jumps there.
    grabOffset_ = thumb.insetBy(-10, -10).contains(p) ? thumb.midX() - p.x : 0;
    changedWhileTracking_ = false;
    track(touch);
    return true;
}

bool UISlider::continueTrackingWithTouch(UITouch& touch, UIEvent*) {
    track(touch);
    return true;
}

void UISlider::endTrackingWithTouch(UITouch*, UIEvent*) {
    // One event stands for the whole drag, and none is sent if the value never moved.
    if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(UIControlEventValueChanged);
    changedWhileTracking_ = false;
}

void UISlider::drawRect(CGContext& ctx, CGRect) {
    const CGRect b = bounds();
    const CGRect thumb = thumbRect();
    // Centres the bar, which is 4 high: a slider 31 high gives 13.5.
    const CGFloat y = b.size.height / 2 - 2;
    fillRounded(ctx, {{0, y}, {b.size.width, 4}}, 2, maxTint_.value_or(kTrackGrey));
    // The filled part ends at the thumb's middle, so the thumb, drawn last, covers its rounded
    // end.
    fillRounded(ctx, {{0, y}, {thumb.midX(), 4}}, 2, minTint_.value_or(tintColor()));
    if (auto image = currentThumbImage()) {
        image->drawInRect(ctx, thumb);
    } else {
        ctx.setFillColorWithColor(UIColor::colorWithWhite(0, 0.15));
        // A faint copy one point lower serves as the thumb's shadow and must be painted before it.
        ctx.fillEllipseInRect(thumb.offsetBy(0, 1));
        ctx.setFillColorWithColor(thumbTint_.value_or(UIColor::whiteColor()));
        ctx.fillEllipseInRect(thumb);
    }
}

// ---- UIProgressView ----

UIProgressView::UIProgressView(const CGRect& frame) : UIView(frame) { setOpaque(false); }

UIProgressView::UIProgressView(UIProgressViewStyle style) : UIView(CGRectMake(0, 0, 150, 2)) {
    (void)style;
    setOpaque(false);
}

void UIProgressView::setProgress(float progress, bool animated) {
    (void)animated;
    // Clamping handles finite values such as 1.7, which becomes 1, but would not remove a NaN.
    if (!std::isfinite(progress)) return;
    progress = std::clamp(progress, 0.0f, 1.0f);
    if (progress == progress_) return;
    progress_ = progress;
    setNeedsDisplay();
}

void UIProgressView::setProgressTintColor(std::optional<UIColor> c) { progressTint_ = c; setNeedsDisplay(); }
void UIProgressView::setTrackTintColor(std::optional<UIColor> c) { trackTint_ = c; setNeedsDisplay(); }

void UIProgressView::drawRect(CGContext& ctx, CGRect) {
    const CGRect b = bounds();
    ctx.setFillColorWithColor(trackTint_.value_or(kTrackGrey));
    ctx.fillRect(b);
    ctx.setFillColorWithColor(progressTint_.value_or(tintColor()));
    // The fill is painted over the full track: at progress 0.4 a bar 150 wide is filled for 60.
    ctx.fillRect({b.origin, {b.size.width * progress_, b.size.height}});
}

// ---- UISegmentedControl ----

UISegmentedControl::UISegmentedControl(std::vector<std::string> items) : UIControl(CGRectZero) {
    setOpaque(false);
    for (auto& t : items) segments_.push_back({std::move(t), true});
    // Has to follow the loop, since the size is measured from the titles.
    setFrame({{0, 0}, intrinsicContentSize()});
}

void UISegmentedControl::insertSegmentWithTitle(std::string title, std::size_t index, bool) {
    // An index past the end appends.
    index = std::min(index, segments_.size());
    segments_.insert(segments_.begin() + static_cast<long>(index), {std::move(title), true});
    // The selection stays with its segment rather than its position: with segment 1 selected,
    // inserting at 0 makes it 2.
    if (selected_ >= static_cast<long>(index)) ++selected_;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UISegmentedControl::removeSegmentAtIndex(std::size_t index, bool) {
    if (index >= segments_.size()) return;
    segments_.erase(segments_.begin() + static_cast<long>(index));
    // Removing the selected segment clears the selection, and removing an earlier one shifts it:
    // with 2 selected, removing 0 leaves 1.
    if (selected_ == static_cast<long>(index)) selected_ = UISegmentedControlNoSegment;
    else if (selected_ > static_cast<long>(index)) --selected_;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UISegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = UISegmentedControlNoSegment;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UISegmentedControl::setTitle(std::string title, std::size_t index) {
    if (index >= segments_.size() || segments_[index].title == title) return;
    segments_[index].title = std::move(title);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

std::optional<std::string> UISegmentedControl::titleForSegmentAtIndex(std::size_t index) const {
    if (index >= segments_.size()) return std::nullopt;
    return segments_[index].title;
}

// A disabled segment is drawn dimmed and ignores touches, but it keeps a selection it already has
// and can still be selected through setSelectedSegmentIndex.
void UISegmentedControl::setEnabled(bool enabled, std::size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].enabled = enabled;
    setNeedsDisplay();
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(std::size_t segment) const {
    return segment < segments_.size() && segments_[segment].enabled;
}

void UISegmentedControl::setSelectedSegmentIndex(long index) {
    // An index out of range clears the selection.
    if (index < 0 || index >= static_cast<long>(segments_.size())) index = UISegmentedControlNoSegment;
    if (index == selected_) return;
    selected_ = index;
    setNeedsDisplay();
}

// Segments share one width, taken from the widest title plus 20. Three segments with a widest
// title of 45.5 need 65.5 * 3 = 196.5, rounded up to 197; no segments give width 0.
CGSize UISegmentedControl::intrinsicContentSize() {
    CGFloat widest = 0;
    for (const auto& s : segments_) {
        TextLayoutOptions o;
        o.breaking = TextBreaking::Unwrapped;
        o.defaults.font = font_;
        widest = std::max(widest, TextLayout(NSAttributedString(s.title), o).size().width);
    }
    return {std::ceil((widest + 20) * static_cast<CGFloat>(segments_.size())), 32};
}

void UISegmentedControl::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    if (!touch || segments_.empty()) return;
    const CGPoint p = touch->locationInView(this);
    // The finger must lift within the bounds themselves; the tracking slop does not apply here.
    if (!bounds().contains(p)) return;
    // Dividing by the segment width gives the position: x = 150 in a control 300 wide with three
    // segments gives 1. The range check below guards the right edge, where the result would equal
    // the count.
    const auto index = static_cast<long>(p.x / (bounds().size.width / static_cast<CGFloat>(segments_.size())));
    if (index < 0 || index >= static_cast<long>(segments_.size()) || !segments_[static_cast<std::size_t>(index)].enabled) return;
    if (momentary_) {
        // The index is set only while the actions run, so they can read which segment was touched,
        // and it is cleared afterwards.
        selected_ = index;
        sendActionsForControlEvents(UIControlEventValueChanged);
        selected_ = UISegmentedControlNoSegment;
        setNeedsDisplay();
        return;
    }
    // Touching the selected segment again sends no ValueChanged.
    if (index == selected_) return;
    selected_ = index;
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISegmentedControl::drawRect(CGContext& ctx, CGRect) {
    const CGRect b = bounds();
    const UIColor tint = tintColor();
    // A tinted shape with a white one inset by 1 on top leaves an outline one point wide.
    fillRounded(ctx, b, 4, tint);
    fillRounded(ctx, b.insetBy(1, 1), 3, UIColor::whiteColor());
    if (segments_.empty()) return;
    const CGFloat w = b.size.width / static_cast<CGFloat>(segments_.size());
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const CGRect cell{{w * static_cast<CGFloat>(i), 0}, {w, b.size.height}};
        const bool on = static_cast<long>(i) == selected_;
        if (on) {
            ctx.setFillColorWithColor(tint);
            ctx.fillRect(cell.insetBy(0.5, 0.5));
        }
        if (i > 0) {
            ctx.setFillColorWithColor(tint);
            // The divider straddles the boundary: with segments 100 wide the first runs from 99.5
            // to 100.5.
            ctx.fillRect({{cell.origin.x - 0.5, 0}, {1, b.size.height}});
        }
        UIColor text = on ? UIColor::whiteColor() : tint;
        if (!segments_[i].enabled || !isEnabled()) text = text.colorWithAlphaComponent(0.4);
        drawCentredText(ctx, segments_[i].title, font_, text, cell.insetBy(4, 0));
    }
}

// ---- UIPageControl ----

UIPageControl::UIPageControl(const CGRect& frame) : UIControl(frame) { setOpaque(false); }

void UIPageControl::setNumberOfPages(long pages) {
    pages = std::max(0L, pages);
    if (pages == pages_) return;
    pages_ = pages;
    // Keeps the current page in range when pages go away: page 4 of 5 becomes 2 when three remain.
    // The inner max keeps the upper limit at 0 when there are no pages.
    current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
    updateHidden();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UIPageControl::setCurrentPage(long page) {
    page = std::clamp(page, 0L, std::max(0L, pages_ - 1));
    if (page == current_) return;
    current_ = page;
    setNeedsDisplay();
}

void UIPageControl::setHidesForSinglePage(bool hides) {
    hidesForSinglePage_ = hides;
    updateHidden();
}

void UIPageControl::updateHidden() {
    if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void UIPageControl::setPageIndicatorTintColor(std::optional<UIColor> c) { tint_ = c; setNeedsDisplay(); }
void UIPageControl::setCurrentPageIndicatorTintColor(std::optional<UIColor> c) { currentTint_ = c; setNeedsDisplay(); }

// Dots are 7 wide with gaps of 9, plus 20 of margin: three pages need 21 + 18 + 20 = 59. drawRect
// uses the same 7 and 9, so they must change together.
CGSize UIPageControl::sizeForNumberOfPages(long pages) const {
    return {pages > 0 ? 7.0 * static_cast<CGFloat>(pages) + 9.0 * static_cast<CGFloat>(pages - 1) + 20 : 0, 27};
}

void UIPageControl::endTrackingWithTouch(UITouch* touch, UIEvent*) {
    if (!touch || pages_ < 2) return;
    const CGPoint p = touch->locationInView(this);
    if (!bounds().contains(p)) return;
    // Which dot was touched does not matter: the left half steps one page back and the right half
    // one forward. At either end nothing changes and no event is sent.
    const long next = p.x < bounds().midX() ? current_ - 1 : current_ + 1;
    if (next < 0 || next >= pages_) return;
    current_ = next;
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UIPageControl::drawRect(CGContext& ctx, CGRect) {
    if (pages_ <= 0) return;
    const CGRect b = bounds();
    const CGFloat total = 7.0 * static_cast<CGFloat>(pages_) + 9.0 * static_cast<CGFloat>(pages_ - 1);
    // Centres the row: three dots take 39, so in a width of 59 they start at 10, 26 and 42, a step
    // of 16 for a dot and its gap.
    CGFloat x = b.midX() - total / 2;
    for (long i = 0; i < pages_; ++i, x += 16) {
        ctx.setFillColorWithColor(i == current_ ? currentTint_.value_or(UIColor::whiteColor())
                                                : tint_.value_or(UIColor::colorWithWhite(1, 0.35)));
        ctx.fillEllipseInRect({{x, b.midY() - 3.5}, {7, 7}});
    }
}

// ---- UIActivityIndicatorView ----

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : UIView(CGRectZero), style_(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    setFrame({{0, 0}, intrinsicContentSize()});
    // Starts hidden and appears with startAnimating.
    setHidden(true);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// A colour set explicitly wins over the one implied by the style, and clearing it brings the
// style's colour back.
UIColor UIActivityIndicatorView::color() const {
    if (color_) return *color_;
    return style_ == UIActivityIndicatorViewStyle::Gray || style_ == UIActivityIndicatorViewStyle::Medium ||
                   style_ == UIActivityIndicatorViewStyle::Large
               ? UIColor::grayColor()
               : UIColor::whiteColor();
}

void UIActivityIndicatorView::setColor(std::optional<UIColor> color) {
    color_ = color;
    setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // Takes effect at once: a stopped indicator disappears when this is turned on and shows when
    // it is turned off.
    setHidden(hides && !animating_);
}

CGSize UIActivityIndicatorView::intrinsicContentSize() {
    const bool large = style_ == UIActivityIndicatorViewStyle::WhiteLarge || style_ == UIActivityIndicatorViewStyle::Large;
    return large ? CGSize{37, 37} : CGSize{20, 20};
}

void UIActivityIndicatorView::addSpin() {
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->fromValue = 0.0;
    // A full turn ends where the next begins, so with linear timing the endless repeat runs evenly
    // without a visible jump.
    spin->toValue = 2 * std::numbers::pi;
    spin->duration = 1;
    spin->repeatCount = std::numeric_limits<double>::infinity();
    spin->timingFunction = CAMediaTimingFunction::Linear;
    // The key lets stopAnimating remove this animation and didMoveToWindow tell whether it is
    // still there.
    layer()->addAnimation(spin, kSpinKey);
}

void UIActivityIndicatorView::startAnimating() {
    // A second start is ignored, so calls do not nest and one stop is enough.
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    addSpin();
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    layer()->removeAnimationForKey(kSpinKey);
    if (hidesWhenStopped_) setHidden(true);
}

// animating_ remembers that the view should spin even when the layer has lost the animation; the
// key check avoids adding a second one.
void UIActivityIndicatorView::didMoveToWindow() {
    // A view that leaves the screen loses its animations; coming back it spins again.
    if (animating_ && windowPtr() && !layer()->animationForKey(kSpinKey)) addSpin();
}

// Draws eight spokes around the centre, which the layer animation then turns as a whole. The
// origin is moved to the middle so that each rotation by 45 degrees swings the next spoke around
// it.
void UIActivityIndicatorView::drawRect(CGContext& ctx, CGRect) {
    const CGRect b = bounds();
    const CGFloat r = std::min(b.size.width, b.size.height) / 2;
    const UIColor c = color();
    ctx.saveGState();
    ctx.translateCTM(b.midX(), b.midY());
    ctx.setLineWidth(std::max(2.0, r / 5));
    for (int i = 0; i < 8; ++i) {
        // Opacity rises from a quarter for the first spoke to the colour's full alpha for the
        // last, giving the wheel its trailing look.
        ctx.setStrokeColorWithColor(c.colorWithAlphaComponent(c.alpha() * (0.25 + 0.75 * i / 7.0)));
        ctx.beginPath();
        ctx.moveToPoint(0, -r * 0.45);
        ctx.addLineToPoint(0, -r * 0.9);
        ctx.strokePath();
        ctx.rotateCTM(std::numbers::pi / 4);
    }
    ctx.restoreGState();
}

}  // namespace qvt
