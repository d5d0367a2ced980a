/*
 * Touches controls in a window of 400 by 400 and checks their values, their value-changed events
 * and what they draw. The fixture's changes() adds a counting target to a control and returns the
 * index that count() takes. For the switch and the slider, values set by code send no event, while
 * a touch that changes the value does. Drawing is checked by rendering a view to an image at scale
 * 1 and looking at its pixels in the view's own coordinates.
 */
#include "Platform/Graphics/Probe.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvt {
namespace {

using testing::near;

class Controls : public testing::ClockTest {
protected:
    template <class V>
    std::shared_ptr<V> add(std::shared_ptr<V> v) {
        window->addSubview(v);
        return v;
    }
    int changes(UIControl& c) {
        // Shared with the target, so both see the same count while the vector grows.
        auto counter = std::make_shared<int>(0);
        counters.push_back(counter);
        c.addTarget([counter](UIControl&) { ++*counter; }, UIControlEventValueChanged);
        return static_cast<int>(counters.size() - 1);
    }
    int count(int i) { return *counters[static_cast<std::size_t>(i)]; }
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 400));
    std::vector<std::shared_ptr<int>> counters;
};

TEST_F(Controls, SwitchFlipsOnTapOnlyAndDrawsItsState) {
    auto s = add(std::make_shared<UISwitch>(CGRectMake(10, 10, 100, 100)));
    // A switch keeps its own size of 51 by 31, whatever size it is given.
    EXPECT_EQ(s->frame(), CGRectMake(10, 10, 51, 31));
    const int c = changes(*s);
    s->setOn(true);
    EXPECT_EQ(count(c), 0);
    window->tap({30, 25});
    EXPECT_FALSE(s->isOn());
    EXPECT_EQ(count(c), 1);
    s->setOnTintColor(UIColor::redColor());
    s->setOn(true);
    auto image = renderViewToImage(*s, 1);
    // The left end of the track: when on, the tint shows here.
    EXPECT_TRUE(near(image->pixelAt(4, 15), testing::kRed)) << image->pixelAt(4, 15);
    s->setOn(false);
    image = renderViewToImage(*s, 1);
    EXPECT_FALSE(near(image->pixelAt(4, 15), testing::kRed));
}

TEST_F(Controls, SliderFollowsTheFingerContinuouslyOrOnceAtTheEnd) {
    auto slider = add(std::make_shared<UISlider>(CGRectMake(0, 100, 228, 40)));
    slider->setMaximumValue(200);
    const int c = changes(*slider);
    // The thumb's centre runs from x 14 to 214, so a point of travel is worth one unit of the 200.
    auto finger = window->touchDown({14, 120});  // on the thumb at 0
    window->touchMove(finger, {114, 120});
    EXPECT_NEAR(slider->value(), 100, 1e-3);
    window->touchMove(finger, {400, 120});
    // The finger is past the end; the value is held at the maximum.
    EXPECT_EQ(slider->value(), 200);
    window->touchUp(finger);
    // One event for each of the two moves, none for the touch down or the lift.
    EXPECT_EQ(count(c), 2);

    slider->setContinuous(false);
    finger = window->touchDown({64, 120});  // on the track: jumps there
    EXPECT_NEAR(slider->value(), 50, 1e-3);
    window->touchMove(finger, {164, 120});
    // The value has followed the finger, but the event waits for the lift.
    EXPECT_EQ(count(c), 2);
    window->touchUp(finger);
    EXPECT_EQ(count(c), 3);
    EXPECT_NEAR(slider->value(), 150, 1e-3);

    // A NaN must not stick: the next value is still taken, and -5 is raised to the minimum of 0.
    slider->setValue(std::nanf(""));
    slider->setValue(-5);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(count(c), 3);
}

TEST_F(Controls, SegmentsSelectByTapSkipDisabledOnesAndKeepTheSelectionOnInsert) {
    auto seg = add(std::make_shared<UISegmentedControl>(std::vector<std::string>{"画笔", "橡皮", "文字"}));
    // Three segments of 100 points: x 150 lies in the second and 250 in the third.
    seg->setFrame(CGRectMake(0, 0, 300, 32));
    const int c = changes(*seg);
    EXPECT_EQ(seg->selectedSegmentIndex(), UISegmentedControl::UISegmentedControlNoSegment);
    window->tap({150, 16});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    window->tap({150, 16});  // the same one again: no change
    seg->setEnabled(false, 2);
    window->tap({250, 16});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    EXPECT_EQ(count(c), 1);
    seg->insertSegmentWithTitle("选择", 0);
    // The selection stays with its segment, which the insert moved one on.
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    EXPECT_EQ(seg->titleForSegmentAtIndex(2), "橡皮");
    seg->removeSegmentAtIndex(2);
    EXPECT_EQ(seg->selectedSegmentIndex(), UISegmentedControl::UISegmentedControlNoSegment);
    seg->setMomentary(true);
    window->tap({10, 16});
    // A momentary control sends the event but keeps no selection.
    EXPECT_EQ(count(c), 2);
    EXPECT_EQ(seg->selectedSegmentIndex(), UISegmentedControl::UISegmentedControlNoSegment);
}

TEST_F(Controls, PageControlStepsByHalvesAndHidesForOnePage) {
    auto pages = add(std::make_shared<UIPageControl>(CGRectMake(0, 200, 200, 30)));
    pages->setNumberOfPages(3);
    const int c = changes(*pages);
    // Right of the middle at x 100 goes a page on, left of it a page back.
    window->tap({150, 215});
    window->tap({150, 215});
    window->tap({150, 215});  // no page after the last
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(count(c), 2);
    window->tap({20, 215});
    EXPECT_EQ(pages->currentPage(), 1);
    pages->setHidesForSinglePage(true);
    EXPECT_FALSE(pages->isHidden());
    pages->setNumberOfPages(1);
    EXPECT_TRUE(pages->isHidden());
    // Fewer pages pull the current page down to the last one left.
    EXPECT_EQ(pages->currentPage(), 0);
    pages->setCurrentPage(7);
    EXPECT_EQ(pages->currentPage(), 0);
}

TEST_F(Controls, ProgressClampsAndFillsItsShare) {
    auto bar = std::make_shared<UIProgressView>(CGRectMake(0, 0, 100, 4));
    bar->setProgressTintColor(UIColor::blueColor());
    bar->setTrackTintColor(UIColor::greenColor());
    bar->setProgress(1.7f);
    EXPECT_EQ(bar->progress(), 1);
    bar->setProgress(0.25f);
    auto image = renderViewToImage(*bar, 1);
    // 0.25 of 100 points: the fill ends at x 25, between the two pixels looked at.
    EXPECT_TRUE(near(image->pixelAt(20, 2), testing::kBlue));
    EXPECT_TRUE(near(image->pixelAt(30, 2), testing::kGreen));
}

TEST_F(Controls, SpinnerTurnsOnlyWhileAnimatingAndHidesWhenStopped) {
    auto spinner = add(std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge));
    EXPECT_EQ(spinner->frame().size, (CGSize{37, 37}));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    auto spin = spinner->layer()->animationForKey(UIActivityIndicatorView::kSpinKey);
    ASSERT_TRUE(spin);
    // The repeat has no end, so the animation is still there after the 10 s below.
    EXPECT_TRUE(std::isinf(spin->repeatCount));
    advance(10);
    EXPECT_TRUE(spinner->layer()->animationForKey(UIActivityIndicatorView::kSpinKey));
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->layer()->animationForKey(UIActivityIndicatorView::kSpinKey));
    EXPECT_TRUE(spinner->isHidden());
    spinner->setColor(UIColor::redColor());
    // Stopped, but no longer hidden for it, so it must still draw.
    spinner->setHidesWhenStopped(false);
    auto image = renderViewToImage(*spinner, 1);
    EXPECT_TRUE(testing::anyInk(*image, 0, 0, 37, 37));
}

}  // namespace
}  // namespace qvt
