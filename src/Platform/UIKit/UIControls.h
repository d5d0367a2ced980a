#pragma once

#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIControl.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// An on/off switch: a tap flips it and sends value changed.
class UISwitch : public UIControl {
public:
    explicit UISwitch(const CGRect& frame = CGRectZero);
    bool isOn() const { return on_; }
    // Sends nothing (as on the platform).
    void setOn(bool on, bool animated = false);
    std::optional<UIColor> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<UIColor> c);
    std::optional<UIColor> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<UIColor> c);
    CGSize intrinsicContentSize() override { return {51, 31}; }
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGContext& context, CGRect rect) override;

private:
    bool on_ = false;
    std::optional<UIColor> onTint_, thumbTint_;
};

// A value between a minimum and a maximum picked by dragging along a track. Continuous sliders send value
// changed while dragging, others once when the finger lifts.
class UISlider : public UIControl {
public:
    explicit UISlider(const CGRect& frame = CGRectZero);
    float value() const { return value_; }
    // Clamped to the range; sends nothing.
    void setValue(float value, bool animated = false);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }
    std::optional<UIColor> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<UIColor> c);
    std::optional<UIColor> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<UIColor> c);
    void setThumbTintColor(std::optional<UIColor> c);
    void setThumbImage(std::shared_ptr<UIImage> image, UIControlState state);
    std::shared_ptr<UIImage> currentThumbImage() const;
    // Where the thumb sits for the current value (own coordinates).
    CGRect thumbRect() const;
    CGSize intrinsicContentSize() override { return {UIViewNoIntrinsicMetric, 31}; }

    bool beginTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGContext& context, CGRect rect) override;

private:
    CGSize thumbSize() const;
    void track(const UITouch& touch);
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    CGFloat grabOffset_ = 0;  // thumb centre minus finger, so the thumb does not jump under the finger
    std::optional<UIColor> minTint_, maxTint_, thumbTint_;
    std::map<UIControlState, std::shared_ptr<UIImage>> thumbImages_;
};

enum class UIProgressViewStyle { Default, Bar };

// A bar filled to the progress (0 … 1).
class UIProgressView : public UIView {
public:
    explicit UIProgressView(const CGRect& frame = CGRectZero);
    explicit UIProgressView(UIProgressViewStyle style);
    float progress() const { return progress_; }
    void setProgress(float progress, bool animated = false);
    std::optional<UIColor> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<UIColor> c);
    std::optional<UIColor> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<UIColor> c);
    CGSize intrinsicContentSize() override { return {UIViewNoIntrinsicMetric, 2}; }
    void drawRect(CGContext& context, CGRect rect) override;

private:
    float progress_ = 0;
    std::optional<UIColor> progressTint_, trackTint_;
};

// Equal-width segments with titles; a tap selects one and sends value changed.
class UISegmentedControl : public UIControl {
public:
    static constexpr long UISegmentedControlNoSegment = -1;
    explicit UISegmentedControl(std::vector<std::string> items = {});

    std::size_t numberOfSegments() const { return segments_.size(); }
    void insertSegmentWithTitle(std::string title, std::size_t index, bool animated = false);
    void removeSegmentAtIndex(std::size_t index, bool animated = false);
    void removeAllSegments();
    void setTitle(std::string title, std::size_t index);
    std::optional<std::string> titleForSegmentAtIndex(std::size_t index) const;
    void setEnabled(bool enabled, std::size_t segment);
    bool isEnabledForSegmentAtIndex(std::size_t segment) const;
    using UIControl::setEnabled;
    long selectedSegmentIndex() const { return selected_; }
    // Sends nothing; out of range selects none.
    void setSelectedSegmentIndex(long index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    void setTitleFont(const UIFont& font) { font_ = font; setNeedsDisplay(); }
    CGSize intrinsicContentSize() override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGContext& context, CGRect rect) override;

private:
    struct Segment {
        std::string title;
        bool enabled = true;
    };
    std::vector<Segment> segments_;
    long selected_ = UISegmentedControlNoSegment;
    bool momentary_ = false;
    UIFont font_ = UIFont::systemFontOfSize(13);
};

// Dots for pages; a tap on the left or right half goes one page back or on and sends value changed.
class UIPageControl : public UIControl {
public:
    explicit UIPageControl(const CGRect& frame = CGRectZero);
    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long pages);
    long currentPage() const { return current_; }
    // Clamped to the pages; sends nothing.
    void setCurrentPage(long page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides);
    std::optional<UIColor> pageIndicatorTintColor() const { return tint_; }
    void setPageIndicatorTintColor(std::optional<UIColor> c);
    std::optional<UIColor> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<UIColor> c);
    CGSize sizeForNumberOfPages(long pages) const;
    CGSize intrinsicContentSize() override { return sizeForNumberOfPages(pages_); }
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void drawRect(CGContext& context, CGRect rect) override;

private:
    void updateHidden();
    long pages_ = 0;
    long current_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<UIColor> tint_, currentTint_;
};

enum class UIActivityIndicatorViewStyle { WhiteLarge, White, Gray, Medium, Large };

// A spinner: while animating its layer turns once a second (an endless animation under "spin").
class UIActivityIndicatorView : public UIView {
public:
    static constexpr const char* kSpinKey = "spin";
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    UIColor color() const;
    void setColor(std::optional<UIColor> color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    CGSize intrinsicContentSize() override;
    void didMoveToWindow() override;
    void drawRect(CGContext& context, CGRect rect) override;

private:
    void addSpin();
    UIActivityIndicatorViewStyle style_;
    std::optional<UIColor> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace qvt
