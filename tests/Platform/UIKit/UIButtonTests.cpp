/*
 * Checks how a button picks its title, colour and pictures for its current state, where it lays
 * them out, and how they look and react to touches. Values are set per state, and the tests read
 * the result from the button's title label and image view or from pixels of a rendered picture.
 * Frames are compared after layoutIfNeeded, since they are worked out during layout. The expected
 * sizes depend on fixed text metrics, which the fixture's scope object provides for the length of
 * a test.
 */
#include "Platform/Graphics/Probe.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::drawn;
using testing::near;

// The drawing lambda captures the size and colour by reference, so it has to run before this
// function returns.
std::shared_ptr<UIImage> solid(CGFloat w, CGFloat h, CGColor color) {
    return drawn(w, h, [&](CGContext& ctx) {
        ctx.setFillColorWithColor(color);
        ctx.fillRect(CGRectMake(0, 0, w, h));
    });
}

class Buttons : public testing::ClockTest {
protected:
    DeterministicTextScope deterministic_;
};

struct StateCase {
    const char* name;
    bool selected, highlighted, enabled;
    const char* title;
    bool image;  // whether the selected picture shows
};

// Selected together with highlighted is a state of its own. Nothing is set for it, so it shows the
// normal title and no picture, and does not borrow from either of the two single states.
TEST_F(Buttons, EachStateShowsItsOwnContentElseTheNormalOne) {
    auto selectedImage = solid(10, 10, CGColor(0, 0, 1));
    const std::vector<StateCase> cases = {
        {"normal", false, false, true, "举手", false},
        {"selected", true, false, true, "举手中", true},
        {"highlighted", false, true, true, "按下", false},
        {"selected and highlighted falls back to normal", true, true, true, "举手", false},
        {"disabled", false, false, false, "举手", false},
    };
    for (const auto& c : cases) {
        // A new button for each case, so flags from the previous one cannot carry over.
        auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 100, 40));
        button->setTitle("举手", UIControlStateNormal);
        button->setTitle("举手中", UIControlStateSelected);
        button->setTitle("按下", UIControlStateHighlighted);
        button->setImage(selectedImage, UIControlStateSelected);
        button->setSelected(c.selected);
        button->setHighlighted(c.highlighted);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->currentTitle(), c.title) << c.name;
        EXPECT_EQ(button->titleLabel()->text(), c.title) << c.name;
        // Compares pointers: the button must hand back the very picture it was given. With no
        // picture for the state, the image view has to be hidden as well.
        EXPECT_EQ(button->currentImage() == selectedImage, c.image) << c.name;
        EXPECT_EQ(button->imageView()->isHidden(), !c.image) << c.name;
    }
}

TEST_F(Buttons, ClearingAStatesValueFallsBackToNormal) {
    UIButton button;
    button.setTitle("A", UIControlStateNormal);
    button.setTitle("B", UIControlStateSelected);
    button.setTitleColor(UIColor::redColor(), UIControlStateSelected);
    button.setSelected(true);
    EXPECT_EQ(button.titleLabel()->textColor(), UIColor::redColor());
    // An empty optional removes the value for that state. The button stays selected throughout, so
    // the reads below show the lookup falling through to Normal.
    button.setTitle(std::nullopt, UIControlStateSelected);
    button.setTitleColor(std::nullopt, UIControlStateSelected);
    EXPECT_EQ(button.currentTitle(), "A");
    EXPECT_EQ(button.titleLabel()->textColor(), UIColor::whiteColor()) << "a custom button's default";
    button.setTitle(std::nullopt, UIControlStateNormal);
    // With no title left for any state there is nothing to fall back to, and the label is hidden.
    EXPECT_TRUE(button.titleLabel()->isHidden());
}

// No title colour is set, so the tint supplies it. Highlighting keeps the button's title but fades
// its colour to an alpha of 0.2.
TEST_F(Buttons, SystemButtonsTitleFollowsTheTint) {
    auto button = UIButton::buttonWithType(UIButtonType::System);
    button->setTitle("OK", UIControlStateNormal);
    button->setTintColor(UIColor::greenColor());
    EXPECT_EQ(button->currentTitleColor(), UIColor::greenColor());
    button->setHighlighted(true);
    EXPECT_NEAR(button->currentTitleColor().alpha(), 0.2, 1e-9);
}

// The two kinds of title are stored side by side. Removing the attributed one brings the plain one
// back without setting it again.
TEST_F(Buttons, AttributedTitleWinsOverThePlainOne) {
    UIButton button;
    button.setTitle("plain", UIControlStateNormal);
    button.setAttributedTitle(NSAttributedString("rich", {.underlineStyle = NSUnderlineStyleSingle}), UIControlStateNormal);
    EXPECT_EQ(button.titleLabel()->text(), "rich");
    ASSERT_TRUE(button.titleLabel()->attributedText());
    button.setAttributedTitle(std::nullopt, UIControlStateNormal);
    EXPECT_EQ(button.titleLabel()->text(), "plain");
}

TEST_F(Buttons, ImageAndTitleSitSideBySideInTheMiddle) {
    // Title "abc" in 15 points: 27 × 18; picture 20 × 20; together 47 wide in 100 × 40.
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 100, 40));
    button->setTitle("abc", UIControlStateNormal);
    button->setImage(solid(20, 20, CGColor(0, 0, 1)), UIControlStateNormal);
    button->layoutIfNeeded();
    // The pair starts at (100 − 47) / 2 = 26.5 and the title follows at 26.5 + 20 = 46.5. Each is
    // centred vertically by itself: (40 − 20) / 2 = 10 and (40 − 18) / 2 = 11.
    EXPECT_EQ(button->imageView()->frame(), CGRectMake(26.5, 10, 20, 20));
    EXPECT_EQ(button->titleLabel()->frame(), CGRectMake(46.5, 11, 27, 18));

    // The usual swap: title first, picture after it.
    button->setTitleEdgeInsets(UIEdgeInsetsMake(0, -20, 0, 20));
    // Opposite left and right insets shift a part without resizing it. The title moves left by the
    // picture's width, 46.5 − 20 = 26.5, and the picture right by the title's width, 26.5 + 27 =
    // 53.5.
    button->setImageEdgeInsets(UIEdgeInsetsMake(0, 27, 0, -27));
    button->layoutIfNeeded();
    EXPECT_EQ(button->titleLabel()->frame(), CGRectMake(26.5, 11, 27, 18));
    EXPECT_EQ(button->imageView()->frame(), CGRectMake(53.5, 10, 20, 20));

    // Clears the swap, so the last layout depends on the alignment and the content insets alone:
    // the picture starts at the inset of 8 and the title at 8 + 20 = 28.
    button->setTitleEdgeInsets({});
    button->setImageEdgeInsets({});
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    button->setContentEdgeInsets(UIEdgeInsetsMake(0, 8, 0, 8));
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame(), CGRectMake(8, 10, 20, 20));
    EXPECT_EQ(button->titleLabel()->frame(), CGRectMake(28, 11, 27, 18));
}

TEST_F(Buttons, IntrinsicSizeIsTheContentPlusContentInsets) {
    UIButton button;
    EXPECT_EQ(button.intrinsicContentSize(), CGSizeZero);
    button.setTitle("abc", UIControlStateNormal);
    button.setImage(solid(20, 20, CGColor(0, 0, 1)), UIControlStateNormal);
    button.setContentEdgeInsets(UIEdgeInsetsMake(5, 10, 5, 10));
    button.setTitleEdgeInsets(UIEdgeInsetsMake(0, 4, 0, 0));  // does not count
    // Width is 20 + 27 plus 10 on either side, 67. Height is the taller part, 20, plus 5 above and
    // below, 30.
    EXPECT_EQ(button.intrinsicContentSize(), CGSizeMake(67, 30));
    button.setSelected(true);
    button.setTitle("abcdef", UIControlStateSelected);
    // The selected title is six letters, 54 wide. The picture set for Normal still counts, so the
    // width is 20 + 54 + 20 = 94.
    EXPECT_EQ(button.intrinsicContentSize(), CGSizeMake(94, 30));
}

TEST_F(Buttons, BackgroundPictureFillsTheBoundsAndTitleDrawsOnTop) {
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 60, 30));
    button->setBackgroundImage(solid(4, 4, CGColor(0, 1, 0)), UIControlStateNormal);
    button->setBackgroundImage(solid(4, 4, CGColor(1, 0, 0)), UIControlStateHighlighted);
    button->setTitle("AB", UIControlStateNormal);
    button->setTitleColor(UIColor::blueColor(), UIControlStateNormal);
    // Rendered at a scale of 1, so pixel positions equal points. The two corners probed lie much
    // further apart than the 4 × 4 picture is wide, so it must have been stretched to the bounds.
    auto image = renderViewToImage(*button, 1);
    EXPECT_TRUE(near(image->pixelAt(2, 2), testing::kGreen));
    EXPECT_TRUE(near(image->pixelAt(58, 28), testing::kGreen));
    // "AB" in 15 points is 18 wide, centred: 21…39; baseline at 6 + 13.5.
    EXPECT_TRUE(near(image->pixelAt(25, 15), testing::kBlue));
    button->setHighlighted(true);
    EXPECT_TRUE(near(renderViewToImage(*button, 1)->pixelAt(2, 2), testing::kRed));
}

// The label and the image view lie on top of the button, yet a touch on either has to count as a
// touch on the button.
TEST_F(Buttons, TouchesOnTheTitleOrPictureReachTheButton) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 200, 200));
    auto button = std::make_shared<UIButton>(CGRectMake(50, 50, 100, 40));
    button->setTitle("abc", UIControlStateNormal);
    button->setImage(solid(20, 20, CGColor(0, 0, 1)), UIControlStateNormal);
    window->addSubview(button);
    // The parts need their frames before touches are aimed at them. Inside the button the picture
    // spans 26.5 to 46.5 and the title 46.5 to 73.5, so offsets of 30 and 60 hit one each.
    window->layoutIfNeeded();
    int taps = 0;
    button->addTarget([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
    auto finger = window->touchDown({50 + 30, 70});  // on the picture
    EXPECT_TRUE(button->isHighlighted());
    // There is no picture for the highlighted state, so the normal one is dimmed while the finger
    // is down. The alpha must be back at 1 after the lift.
    EXPECT_EQ(button->imageView()->alpha(), 0.6);
    window->touchUp(finger);
    window->tap({50 + 60, 70});  // on the title
    EXPECT_EQ(taps, 2);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(button->imageView()->alpha(), 1);
}

}  // namespace
}  // namespace qvt
