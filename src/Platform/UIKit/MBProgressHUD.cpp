/*
 * Shows a centred box with an optional indicator, title, detail text and button over a view, and
 * manages when it appears and goes. Changing the mode rebuilds the indicator, and layoutSubviews()
 * stacks the parts that have content. Showing may first wait for a grace time, and hiding may wait
 * for a minimum show time; both waits end in showNow() or hideNow(). The hide paths that complete
 * end in done(), which removes the view if asked and runs the completion block. A generation
 * counter lets a new show void the end of a fade already running.
 */
#include "Platform/UIKit/MBProgressHUD.h"

#include "Platform/Graphics/CGContext.h"

#include <cmath>
#include <numbers>

namespace qvt {

namespace {

// The round progress of the determinate modes: a pie, or a ring for the annular one.
class RoundProgressView : public UIView {
public:
    // Not opaque, since drawRect() paints only a circle and its filling and leaves the corners
    // clear.
    explicit RoundProgressView(bool annular) : UIView(CGRectMake(0, 0, 37, 37)), annular_(annular) { setOpaque(false); }
    void setProgress(float p) {
        progress_ = p;
        setNeedsDisplay();
    }
    void setColor(UIColor c) {
        color_ = c;
        setNeedsDisplay();
    }
    float progress() const { return progress_; }
    CGSize intrinsicContentSize() override { return {37, 37}; }
    // With 37 by 37 bounds the inset box is 33 wide, so r is 16.5 and the arc radius 14.5. The pie
    // stops one point short of the outline, whose inner edge lies at 15.5. The ring's 4 point
    // stroke runs from 12.5 to 16.5 and so overlaps the faint circle.
    void drawRect(CGContext& ctx, CGRect) override {
        const CGRect b = bounds().insetBy(2, 2);
        const CGFloat r = b.size.width / 2;
        // Angles begin at the top of the circle: progress 0.25 runs from -π/2 to 0, a quarter
        // turn, and 1 closes the circle.
        const double start = -std::numbers::pi / 2, end = start + 2 * std::numbers::pi * progress_;
        // For the ring this circle is the faint track beneath the progress; for the pie it is the
        // full-strength outline.
        ctx.setStrokeColorWithColor(color_.colorWithAlphaComponent(annular_ ? 0.2 : 1));
        ctx.setLineWidth(2);
        ctx.strokeEllipseInRect(b);
        if (annular_) {
            ctx.setStrokeColorWithColor(color_);
            ctx.setLineWidth(4);
            ctx.beginPath();
            ctx.addArc(b.midX(), b.midY(), r - 2, start, end, 0);
            ctx.strokePath();
        } else {
            ctx.setFillColorWithColor(color_);
            ctx.beginPath();
            // Starting at the centre makes the closed path a wedge; without this point the fill
            // would cover only the segment between arc and chord.
            ctx.moveToPoint(b.midX(), b.midY());
            ctx.addArc(b.midX(), b.midY(), r - 2, start, end, 0);
            ctx.closePath();
            ctx.fillPath();
        }
    }

private:
    bool annular_;
    float progress_ = 0;
    UIColor color_ = UIColor::whiteColor();
};

}  // namespace

MBProgressHUD::MBProgressHUD(const CGRect& frame) : UIView(frame) {
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    // Stays invisible until showNow() raises the alpha.
    setAlpha(0);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    background_ = std::make_shared<UIView>(bounds());
    background_->setBackgroundColor(UIColor::clearColor());
    background_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(background_);
    bezel_ = std::make_shared<UIView>();
    bezel_->setBackgroundColor(UIColor::colorWithWhite(0.8, 0.6));
    bezel_->layer()->setCornerRadius(5);
    bezel_->setClipsToBounds(true);
    addSubview(bezel_);
    label_ = std::make_shared<UILabel>();
    label_->setTextAlignment(NSTextAlignment::Center);
    label_->setFont(UIFont::boldSystemFontOfSize(16));
    label_->setNumberOfLines(1);
    detailsLabel_ = std::make_shared<UILabel>();
    detailsLabel_->setTextAlignment(NSTextAlignment::Center);
    detailsLabel_->setFont(UIFont::boldSystemFontOfSize(12));
    detailsLabel_->setNumberOfLines(0);
    button_ = std::make_shared<UIButton>();
    button_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    button_->layer()->setCornerRadius(4);
    button_->layer()->setBorderWidth(1);
    bezel_->addSubview(label_);
    bezel_->addSubview(detailsLabel_);
    bezel_->addSubview(button_);
    // Has to follow the creation of the labels and button, which it colours. There is no indicator
    // yet, so the casts in it give null; updateIndicator() then applies the stored colour itself.
    setContentColor(contentColor_);
    updateIndicator();
}

// A null view gives a HUD of zero size that is attached to nothing, and then only the returned
// pointer keeps it alive.
std::shared_ptr<MBProgressHUD> MBProgressHUD::showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated) {
    auto hud = std::make_shared<MBProgressHUD>(view ? view->bounds() : CGRectZero);
    hud->removeFromSuperViewOnHide = true;
    if (view) view->addSubview(hud);
    hud->showAnimated(animated);
    return hud;
}

// Searches from the last subview back, so the topmost HUD wins. Finished ones are skipped because
// they can remain in the tree when removeFromSuperViewOnHide is false.
std::shared_ptr<MBProgressHUD> MBProgressHUD::HUDForView(const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    const auto& subs = view->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (auto hud = std::dynamic_pointer_cast<MBProgressHUD>(*it); hud && !hud->finished_) return hud;
    return nullptr;
}

// True means a HUD was found, not that it has gone: it may still be fading or waiting out its
// minimum show time.
bool MBProgressHUD::hideHUDForView(const std::shared_ptr<UIView>& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    hud->removeFromSuperViewOnHide = true;
    hud->hideAnimated(animated);
    return true;
}

void MBProgressHUD::setMode(MBProgressHUDMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    updateIndicator();
}

void MBProgressHUD::setCustomView(std::shared_ptr<UIView> view) {
    customView_ = std::move(view);
    // In another mode the view is only stored, and setMode() puts it in place later.
    if (mode_ == MBProgressHUDMode::CustomView) updateIndicator();
}

// Ignores NaN and infinity and clamps the rest, so 1.5 becomes 1. The value is stored even if the
// present indicator shows no progress, and updateIndicator() hands it to the next one that does.
void MBProgressHUD::setProgress(float progress) {
    if (!std::isfinite(progress)) return;
    progress_ = std::clamp(progress, 0.0f, 1.0f);
    if (auto* round = dynamic_cast<RoundProgressView*>(indicator_.get())) round->setProgress(progress_);
    if (auto* bar = dynamic_cast<UIProgressView*>(indicator_.get())) bar->setProgress(progress_);
}

void MBProgressHUD::setContentColor(UIColor color) {
    contentColor_ = color;
    label_->setTextColor(color);
    detailsLabel_->setTextColor(color);
    button_->setTitleColor(color, UIControlStateNormal);
    button_->layer()->setBorderColor(color);
    if (auto* spinner = dynamic_cast<UIActivityIndicatorView*>(indicator_.get())) spinner->setColor(color);
    if (auto* round = dynamic_cast<RoundProgressView*>(indicator_.get())) round->setColor(color);
    if (auto* bar = dynamic_cast<UIProgressView*>(indicator_.get())) bar->setProgressTintColor(color);
}

void MBProgressHUD::setOffset(CGPoint offset) {
    offset_ = offset;
    setNeedsLayout();
}

void MBProgressHUD::setMargin(CGFloat margin) {
    if (!std::isfinite(margin) || margin < 0) return;
    margin_ = margin;
    setNeedsLayout();
}

void MBProgressHUD::setMinSize(CGSize size) {
    minSize_ = size;
    setNeedsLayout();
}

void MBProgressHUD::setSquare(bool square) {
    square_ = square;
    setNeedsLayout();
}

// Removes the old indicator and builds the one for mode_, seeded with the stored colour and
// progress. Text mode, or a custom mode with no view set, leaves indicator_ null, which the other
// methods allow for.
void MBProgressHUD::updateIndicator() {
    if (indicator_) indicator_->removeFromSuperview();
    indicator_.reset();
    switch (mode_) {
        case MBProgressHUDMode::Indeterminate: {
            auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
            spinner->setColor(contentColor_);
            spinner->startAnimating();
            indicator_ = spinner;
            break;
        }
        case MBProgressHUDMode::Determinate:
        case MBProgressHUDMode::AnnularDeterminate: {
            auto round = std::make_shared<RoundProgressView>(mode_ == MBProgressHUDMode::AnnularDeterminate);
            round->setColor(contentColor_);
            round->setProgress(progress_);
            indicator_ = round;
            break;
        }
        case MBProgressHUDMode::DeterminateHorizontalBar: {
            auto bar = std::make_shared<UIProgressView>(CGRectMake(0, 0, 120, 4));
            bar->setProgressTintColor(contentColor_);
            bar->setTrackTintColor(contentColor_.colorWithAlphaComponent(0.2));
            bar->setProgress(progress_);
            indicator_ = bar;
            break;
        }
        case MBProgressHUDMode::CustomView: indicator_ = customView_; break;
        case MBProgressHUDMode::Text: break;
    }
    if (indicator_) bezel_->addSubview(indicator_);
    setNeedsLayout();
}

// Measures the visible parts, sizes the box around them, then places them from top to bottom. For
// a 37 by 37 indicator, a 100 by 20 title and margin 20, the content is 100 by 61 and the box 140
// by 101, or 140 by 140 when square.
void MBProgressHUD::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    // Leaves one margin inside and one outside the box on both sides: a width of 320 with margin
    // 20 allows 240 for text, so the box is 280.
    const CGFloat maxInner = std::max(0.0, b.size.width - 4 * margin_);
    struct Part {
        std::shared_ptr<UIView> view;
        CGSize size;
    };
    std::vector<Part> parts;
    // The indicator's own frame size is used without a limit, so a custom view needs its size set
    // beforehand.
    if (indicator_) parts.push_back({indicator_, indicator_->frame().size});
    const bool hasTitle = label_->text() && !label_->text()->empty();
    const bool hasDetail = detailsLabel_->text() && !detailsLabel_->text()->empty();
    const bool hasButton = button_->currentTitle() && !button_->currentTitle()->empty();
    label_->setHidden(!hasTitle);
    detailsLabel_->setHidden(!hasDetail);
    button_->setHidden(!hasButton);
    if (hasTitle) {
        CGSize s = label_->intrinsicContentSize();
        parts.push_back({label_, {std::min(s.width, maxInner), s.height}});
    }
    if (hasDetail) parts.push_back({detailsLabel_, detailsLabel_->sizeThatFits({maxInner, 0})});
    if (hasButton) {
        const CGSize s = button_->intrinsicContentSize();
        // The button gets 16 extra points in width and 8 in height, so its border stands clear of
        // the title.
        parts.push_back({button_, {std::min(s.width + 16, maxInner), s.height + 8}});
    }
    CGFloat width = 0, height = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        width = std::max(width, parts[i].size.width);
        // The gap of 4 is counted before each part but the first, matching the steps taken when
        // placing them.
        height += parts[i].size.height + (i ? 4 : 0);
    }
    CGSize box{width + 2 * margin_, height + 2 * margin_};
    if (square_) box.width = box.height = std::max(box.width, box.height);
    // Applied after squaring, so a minimum size with unequal sides can make the box oblong again.
    box.width = std::max(box.width, minSize_.width);
    box.height = std::max(box.height, minSize_.height);
    bezel_->setFrame({{(b.size.width - box.width) / 2 + offset_.x, (b.size.height - box.height) / 2 + offset_.y}, box});
    // Centres the stack, which matters when squaring or the minimum size made the box taller than
    // its content needs.
    CGFloat y = (box.height - height) / 2;
    for (const auto& p : parts) {
        p.view->setFrame({{(box.width - p.size.width) / 2, y}, p.size});
        y += p.size.height + 4;
    }
}

// Cancels any hide still waiting and raises the generation, so a fade under way no longer finishes
// the HUD. With a grace time nothing is visible until the timer fires.
void MBProgressHUD::showAnimated(bool animated) {
    ++generation_;
    delayedHide_.cancel();
    minShowCall_.cancel();
    finished_ = false;
    if (graceTime > 0) {
        // The weak pointer keeps a waiting timer from holding the HUD alive; if it has gone by
        // then, the call does nothing.
        std::weak_ptr<UIView> weak = weak_from_this();
        graceCall_ = dispatchAfter(graceTime, [weak, animated] {
            if (auto self = std::static_pointer_cast<MBProgressHUD>(weak.lock())) self->showNow(animated);
        });
        return;
    }
    showNow(animated);
}

void MBProgressHUD::showNow(bool animated) {
    showing_ = true;
    // done() stops the spinner, so a HUD shown again has to restart it.
    if (auto* spinner = dynamic_cast<UIActivityIndicatorView*>(indicator_.get())) spinner->startAnimating();
    shownAt_ = monotonicNow();
    setNeedsLayout();
    // Settles the frames before the animation block, so that only the alpha changes inside it.
    layoutIfNeeded();
    if (animated) {
        UIView::animateWithDuration(kFadeDuration, [this] { setAlpha(1); });
    } else {
        setAlpha(1);
    }
}

// Picks one of four outcomes: end a show still in its grace time, ignore a HUD that is not
// showing, wait for the minimum time, or hide now.
void MBProgressHUD::hideAnimated(bool animated) {
    delayedHide_.cancel();
    if (graceCall_.isPending()) {
        // Hidden before it was due: it never shows.
        graceCall_.cancel();
        // The completion block still runs, although the HUD never became visible.
        done();
        return;
    }
    if (!showing_) return;
    const TimeInterval shownFor = monotonicNow() - shownAt_;
    if (minShowTime > 0 && shownFor < minShowTime) {
        std::weak_ptr<UIView> weak = weak_from_this();
        minShowCall_.cancel();
        // With a minimum of 0.5 seconds and 0.2 already shown, the hide waits 0.3. showing_ stays
        // true meanwhile, so another hide replaces this timer and its animated choice wins.
        minShowCall_ = dispatchAfter(minShowTime - shownFor, [weak, animated] {
            if (auto self = std::static_pointer_cast<MBProgressHUD>(weak.lock())) self->hideNow(animated);
        });
        return;
    }
    hideNow(animated);
}

// Holds one delayed hide at a time: a later call replaces it, and a show cancels it. A negative
// delay counts as 0 but still goes through dispatchAfter(). The grace and minimum times are
// checked when the timer fires.
void MBProgressHUD::hideAnimated(bool animated, TimeInterval delay) {
    delayedHide_.cancel();
    std::weak_ptr<UIView> weak = weak_from_this();
    delayedHide_ = dispatchAfter(std::max(0.0, delay), [weak, animated] {
        if (auto self = std::static_pointer_cast<MBProgressHUD>(weak.lock())) self->hideAnimated(animated);
    });
}

void MBProgressHUD::hideNow(bool animated) {
    if (!showing_) return;
    showing_ = false;
    // Suppose this hide makes the generation 2. A show during the fade makes it 3, the numbers
    // differ in the completion, and done() is skipped.
    const unsigned generation = ++generation_;
    if (!animated) {
        setAlpha(0);
        done();
        return;
    }
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animateWithDuration(kFadeDuration, [this] { setAlpha(0); }, [weak, generation](bool) {
        auto self = std::static_pointer_cast<MBProgressHUD>(weak.lock());
        // A show during the fade keeps it up.
        if (self && self->generation_ == generation) self->done();
    });
}

void MBProgressHUD::done() {
    // Removal from the superview may drop the last other reference, so this one keeps the object
    // alive until the block has returned.
    auto keep = shared_from_this();
    // Set before the block runs, so HUDForView() called from inside it no longer finds this HUD.
    finished_ = true;
    showing_ = false;
    setAlpha(0);
    if (auto* spinner = dynamic_cast<UIActivityIndicatorView*>(indicator_.get())) spinner->stopAnimating();
    if (removeFromSuperViewOnHide) removeFromSuperview();
    // Runs a copy, so the block may replace or clear completionBlock while it is executing.
    if (auto block = completionBlock) block();
}

}  // namespace qvt
