/*
 * Checks the layout engine against screens, rows and view trees whose frames can be worked out by
 * hand. A test builds a window and views, states relations in a MASConstraintMaker block, runs a
 * layout pass and compares frames, which are in the superview's coordinates. Handles kept from
 * those blocks are then changed, uninstalled or reinstalled, and a further pass brings the frames
 * up to date. Later tests mix in content sizes, conflicts, frame-placed views, removal, bounds
 * observation and controller callbacks. The conflict logger is set through a static call, so the
 * tests that set it clear it before they end.
 */
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIViewController.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// Uses EXPECT for the four parts, so a wrong frame reports every bad part by its label instead of
// stopping at the first. The default eps absorbs rounding from ratios such as 16/9.
void expectFrame(const std::shared_ptr<UIView>& v, double x, double y, double w, double h, double eps = 1e-6) {
    const CGRect f = v->frame();
    EXPECT_NEAR(f.origin.x, x, eps) << "x";
    EXPECT_NEAR(f.origin.y, y, eps) << "y";
    EXPECT_NEAR(f.size.width, w, eps) << "width";
    EXPECT_NEAR(f.size.height, h, eps) << "height";
}

std::shared_ptr<UIWindow> makeWindow(CGFloat w, CGFloat h, UIEdgeInsets safe = {}) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, w, h));
    window->setSafeAreaInsets(safe);
    return window;
}

// The view gets no frame here, so its place must come from constraints or a later setFrame. It is
// attached first because a relation between two views needs a common ancestor.
std::shared_ptr<UIView> addView(const std::shared_ptr<UIView>& parent) {
    auto v = std::make_shared<UIView>();
    parent->addSubview(v);
    return v;
}

// A view with a natural size, as labels and buttons have.
class SizedView : public UIView {
public:
    explicit SizedView(CGSize size) : size_(size) {}
    CGSize intrinsicContentSize() override { return size_; }
    // Changing size_ alone would leave the layout with the old number; the invalidation makes the
    // next pass ask for the size again.
    void setSize(CGSize s) {
        size_ = s;
        invalidateIntrinsicContentSize();
    }

private:
    CGSize size_;
};

class Layout : public testing::ClockTest {};

// ---- The largest box of ratio R that fits, centred ----

struct FitCase {
    const char* name;
    CGFloat width, height, ratio;
    CGRect expected;
};

class LargestBoxThatFits : public testing::ClockTest, public ::testing::WithParamInterface<FitCase> {};

// The ratio, the centre and the two upper bounds are required, while filling the window is only
// high priority. Both fills can hold together only if the window itself has the ratio; otherwise
// the box grows until one bound stops it. For 812 × 375 at 4:3, the height stops at 375, the width
// is 500 and x is (812 - 500) / 2 = 156.
TEST_P(LargestBoxThatFits, ContainerIsTheLargestBoxOfTheRatioCentred) {
    const auto& c = GetParam();
    auto window = makeWindow(c.width, c.height);
    auto container = addView(window);
    std::shared_ptr<MASConstraint> ratio;
    container->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(window);
        make.width().lessThanOrEqualTo(window);
        make.height().lessThanOrEqualTo(window);
        // Without these two wishes a tiny box would meet the required relations as well, since the
        // bounds limit the size only from above.
        make.width().equalTo(window).priorityHigh();
        make.height().equalTo(window).priorityHigh();
        ratio = make.width().equalTo(container->mas_height()).multipliedBy(c.ratio);
    });
    window->layoutIfNeeded();
    expectFrame(container, c.expected.origin.x, c.expected.origin.y, c.expected.size.width, c.expected.size.height);

    // The note board changes the ratio: uninstall, new multiplier, install again.
    ratio->uninstall();
    ratio->multipliedBy(1);
    ratio->install();
    window->layoutIfNeeded();
    // At ratio 1 the box is a square with the window's shorter side: 375 on 812 × 375, with x =
    // 218.5 and y = 0.
    const CGFloat side = std::min(c.width, c.height);
    expectFrame(container, (c.width - side) / 2, (c.height - side) / 2, side, side);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LargestBoxThatFits,
    ::testing::Values(
        // One-to-one (4:3) on a wide phone: bands left and right.
        FitCase{"phoneOneToOne", 812, 375, 4.0 / 3, CGRectMake(156, 0, 500, 375)},
        // 16:9 on a 4:3 pad: bands above and below.
        FitCase{"padSmallClass", 1024, 768, 16.0 / 9, CGRectMake(0, 96, 1024, 576)},
        FitCase{"padOneToOneExact", 1024, 768, 4.0 / 3, CGRectMake(0, 0, 1024, 768)},
        FitCase{"phoneSmallClass", 667, 375, 16.0 / 9, CGRectMake((667 - 375 * 16.0 / 9) / 2, 0, 375 * 16.0 / 9, 375)},
        FitCase{"fourByThreeScreen", 640, 480, 16.0 / 9, CGRectMake(0, 60, 640, 360)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- One-to-one screens: self-aspect panes on pad and phone ----

TEST_F(Layout, OneToOnePadPanesKeepTheirOwnRatios) {
    // The numbers follow from the right edge inwards. Video ends at 1024 - 8 = 1016 and is 270
    // wide, so it starts at 746; document runs from 8 to 746 - 10 = 736, which is 728 wide. Video
    // is 546 high and centred at 384, so its top is 111.
    auto window = makeWindow(1024, 768);
    auto top = addView(window);
    top->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(window); });
    auto video = addView(top);
    auto document = addView(top);
    auto platform = addView(top);
    const CGFloat s = 1024.0 / 1024;
    video->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerY().equalTo(top);
        make.right().equalTo(top).offset(-8 * s);
        make.width().equalTo(top).multipliedBy(270.0 / 1024);
        make.height().equalTo(video->mas_width()).multipliedBy(546.0 / 270);
    });
    document->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(top).offset(8 * s);
        make.right().equalTo(video->mas_left()).offset(-10 * s);
        make.top().bottom().equalTo(video);
    });
    platform->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(document); });
    window->layoutIfNeeded();
    expectFrame(video, 746, 111, 270, 546);
    expectFrame(document, 8, 111, 728, 546);
    expectFrame(platform, 8, 111, 728, 546);
}

struct PhoneCase {
    const char* name;
    CGFloat width, height;
    UIEdgeInsets safe;
};

class OneToOnePhone : public testing::ClockTest, public ::testing::WithParamInterface<PhoneCase> {};

// Content's height comes first, from the top of the screen to the safe bottom, and its width
// follows from that. With 812 × 375 and a bottom inset of 21, h = 354 and w = 629.33, so content
// starts at x = 91.33; the side insets play no part. The document takes 472 of the width and the
// video column the remaining 157.33.
TEST_P(OneToOnePhone, ContentIsSixteenByNineAboveTheSafeBottom) {
    const auto& c = GetParam();
    auto window = makeWindow(c.width, c.height, c.safe);
    auto top = addView(window);
    top->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(window); });
    auto content = addView(top);
    auto document = addView(content);
    auto video = addView(content);
    auto title = addView(content);
    auto fullscreen = addView(content);
    auto chatButton = addView(content);
    auto chat = addView(content);
    content->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(top);
        make.bottom().equalTo(top->mas_safeAreaLayoutGuideBottom());
        make.centerX().equalTo(top);
        make.width().equalTo(content->mas_height()).multipliedBy(16.0 / 9);
    });
    document->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().bottom().equalTo(content);
        make.width().equalTo(document->mas_height()).multipliedBy(4.0 / 3);
    });
    video->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(document->mas_right());
        make.right().top().equalTo(content);
        make.height().equalTo(video->mas_width()).multipliedBy(250.0 / 167);
    });
    // Title has no height of its own: it fills what the video leaves below it in the column.
    title->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(video->mas_bottom());
        make.left().right().equalTo(video);
        make.bottom().equalTo(content);
    });
    fullscreen->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.size().mas_equalTo(CGSizeMake(36, 36));
        make.bottom().equalTo(content).offset(-10);
        make.right().equalTo(content).offset(-5);
    });
    chatButton->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.size().mas_equalTo(CGSizeMake(36, 36));
        make.right().equalTo(fullscreen);
        make.bottom().equalTo(fullscreen->mas_top()).offset(-10);
    });
    chat->mas_makeConstraints([&](MASConstraintMaker& make) {
        // The share of the width yields to the cap on the next line, which has a higher priority.
        // At 812 points the share would be about 365, so the cap gives 300; at 568 it is about
        // 255.5 and holds.
        make.width().equalTo(top).multipliedBy(0.4497751124437781).priority(500);
        make.width().lessThanOrEqualTo(300).priorityHigh();
        make.top().equalTo(document);
        make.bottom().equalTo(fullscreen);
        make.right().equalTo(chatButton->mas_left()).offset(-10);
    });
    window->layoutIfNeeded();

    const CGFloat h = c.height - c.safe.bottom, w = h * 16 / 9;
    const CGFloat x = (c.width - w) / 2;
    expectFrame(content, x, 0, w, h);
    expectFrame(document, 0, 0, h * 4 / 3, h);
    const CGFloat vw = w - h * 4 / 3;
    expectFrame(video, h * 4 / 3, 0, vw, vw * 250 / 167);
    expectFrame(title, h * 4 / 3, vw * 250 / 167, vw, h - vw * 250 / 167);
    // 41 is the 36-point size plus the margin of 5, and 46 is 36 plus 10. The chat button's 92
    // adds another 36 and a gap of 10.
    expectFrame(fullscreen, w - 41, h - 46, 36, 36);
    expectFrame(chatButton, w - 41, h - 92, 36, 36);
    const CGFloat cw = std::min(300.0, c.width * 0.4497751124437781);
    expectFrame(chat, w - 41 - 10 - cw, 0, cw, h - 10);
}

INSTANTIATE_TEST_SUITE_P(Phones, OneToOnePhone,
                         ::testing::Values(PhoneCase{"plain667", 667, 375, {}},
                                           PhoneCase{"notched812", 812, 375, UIEdgeInsetsMake(0, 44, 21, 44)},
                                           PhoneCase{"small568", 568, 320, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Small-class strip over the courseware, with safe-area guides ----

TEST_F(Layout, StripFollowsTheSafeAreaAndCoursewareStandsBelowIt) {
    // 812 × 375 with 44-point side insets: W = 724, B = 65, wide case, G = 0.
    auto window = makeWindow(812, 375, UIEdgeInsetsMake(0, 44, 21, 44));
    auto root = addView(window);
    root->setFrame(window->bounds());
    auto top = addView(root);
    top->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(root); });
    auto strip = addView(top);
    auto pane = addView(top);
    const CGFloat W = 812 - 88;
    // (724 - 2 - 50) / 6 = 112, times 0.5625 = 63, plus 2 = 65. The assert ends the test here if
    // the formula drifts from the 65 used in the expected frames.
    const CGFloat B = ((W - 2 - 50) / 6) * 0.5625 + 2;
    ASSERT_DOUBLE_EQ(B, 65);
    strip->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(root->mas_safeAreaLayoutGuideLeft());
        make.right().equalTo(root->mas_safeAreaLayoutGuideRight());
        make.top().equalTo(root).offset(0);
        make.height().mas_equalTo(B);
    });
    pane->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(top).offset(B);
        make.bottom().equalTo(root->mas_safeAreaLayoutGuideBottom());
        make.left().right().centerX().equalTo(root);
    });
    window->layoutIfNeeded();
    expectFrame(strip, 44, 0, 724, 65);
    expectFrame(pane, 0, 65, 812, 375 - 21 - 65);
    EXPECT_EQ(root->safeAreaInsets(), UIEdgeInsetsMake(0, 44, 21, 44));
    // Pane ends at 354, where the bottom inset begins, so only the side insets overlap it. Its
    // safe area depends on its own place and is not a copy of root's.
    EXPECT_EQ(pane->safeAreaInsets(), UIEdgeInsetsMake(0, 44, 0, 44));

    // The device turns round: insets swap sides and the strip follows at the next pass.
    window->setSafeAreaInsets(UIEdgeInsetsMake(0, 30, 0, 0));
    window->layoutIfNeeded();
    // With no bottom inset the pane reaches 375, so it is 375 - 65 = 310 high; the strip is 812 -
    // 30 = 782 wide.
    expectFrame(strip, 30, 0, 782, 65);
    expectFrame(pane, 0, 65, 812, 310);
}

struct PadStripCase {
    const char* name;
    bool padLayout;
    CGFloat stripTop, stripHeight, paneTop;
};

class SmallClassPad : public testing::ClockTest, public ::testing::WithParamInterface<PadStripCase> {};

// The height left over by the strip and the 16:9 pane is split into two parts of G. Without
// padLayout, B = 162 * 0.5625 + 2 = 93.125 and G = (768 - 93.125 - 576) / 2 = 49.4375, so the pane
// begins at B + G = 142.5625. With padLayout, G is about 9.288, but the pane sits on the bottom
// edge, at 768 - 576 = 192.
TEST_P(SmallClassPad, StripAndSixteenByNineCoursewareShareTheScreen) {
    const auto& c = GetParam();
    auto window = makeWindow(1024, 768);
    auto top = addView(window);
    top->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(window); });
    auto strip = addView(top);
    auto pane = addView(top);
    const CGFloat W = 1024;
    const CGFloat B = c.padLayout ? (W - 2 - 20) / 5.777777671813965 : ((W - 2 - 50) / 6) * 0.5625 + 2;
    const CGFloat G = (768 - B - W * 9 / 16) / 2;
    pane->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(window);
        make.height().equalTo(pane->mas_width()).multipliedBy(0.5625);
        if (c.padLayout) make.bottom().equalTo(top);
        else make.top().equalTo(top).offset(B + G);
    });
    strip->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(window->mas_safeAreaLayoutGuideLeft());
        make.right().equalTo(window->mas_safeAreaLayoutGuideRight());
        make.top().equalTo(window).offset(G);
        make.height().mas_equalTo(B);
    });
    window->layoutIfNeeded();
    // The tolerance is wider because the padLayout figures are written to three decimals.
    expectFrame(strip, 0, c.stripTop, 1024, c.stripHeight, 1e-3);
    expectFrame(pane, 0, c.paneTop, 1024, 576, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SmallClassPad,
                         ::testing::Values(PadStripCase{"plain", false, 49.4375, 93.125, 142.5625},
                                           PadStripCase{"padLayout", true, 9.288, 173.423, 192}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads the insets inside the callback, so the list shows what the view already has when it is
// told of a change.
class SafeAreaRecorder : public UIView {
public:
    void safeAreaInsetsDidChange() override { seen.push_back(safeAreaInsets()); }
    std::vector<UIEdgeInsets> seen;
};

// A view's insets are the part of the window's insets that overlaps it. The tile spans 700 to 800
// across and the right inset begins at 812 - 44 = 768, which leaves 32. It ends at 375 and the
// bottom inset begins at 354, which leaves 21.
TEST_F(Layout, SafeAreaChangesReachTheViewsTheyCover) {
    auto window = makeWindow(812, 375, UIEdgeInsetsMake(0, 44, 21, 44));
    auto tile = std::make_shared<SafeAreaRecorder>();
    tile->setFrame(CGRectMake(700, 300, 100, 75));  // reaches into the right and bottom insets
    window->addSubview(tile);
    window->layoutIfNeeded();
    ASSERT_FALSE(tile->seen.empty());
    EXPECT_EQ(tile->seen.back(), UIEdgeInsetsMake(0, 0, 21, 32));
    tile->setFrame(CGRectMake(100, 100, 100, 75));  // fully inside: no insets
    window->layoutIfNeeded();
    EXPECT_EQ(tile->seen.back(), UIEdgeInsets{});
    // Laid out on the next turn of the main queue without being asked.
    tile->setFrame(CGRectMake(0, 0, 10, 10));
    MainQueue::shared()->poll();
    // The left inset is 44 wide but the tile only 10, so the overlap is capped at the tile's own
    // width.
    EXPECT_EQ(tile->seen.back(), UIEdgeInsetsMake(0, 10, 0, 0));
}

// ---- Seat tile's icon row ----

class SeatTileFixture : public testing::ClockTest {
protected:
    // Builds the icon row as a chain from the right: sound hangs on the tile, audioMute covers
    // sound, and videoMute, authorize and docAuthorize each hang on the left edge of the one
    // before. The views join the tile first, because the constraints name siblings. The three
    // state helpers make the first constraints as well as later changes.
    void SetUp() override {
        window = makeWindow(1024, 768);
        tile = std::make_shared<UIView>(CGRectMake(0, 0, 200, 112));
        window->addSubview(tile);
        for (auto* v : {&sound, &audioMute, &videoMute, &authorize, &docAuthorize, &award, &name}) *v = addView(tile);
        sound->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.right().equalTo(tile).offset(-2);
            make.top().equalTo(tile).offset(2);
            make.size().mas_equalTo(CGSizeMake(16, 16));
        });
        audioMute->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(sound); });
        cameraState(true);
        authorizeIcon(true);
        docIcon(true);
        award->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.right().equalTo(tile->mas_safeAreaLayoutGuideRight()).offset(-2);
            make.bottom().equalTo(tile).offset(-6);
            make.size().mas_equalTo(CGSizeMake(42, 16));
        });
        name->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.left().bottom().equalTo(tile);
            make.right().equalTo(award->mas_left());
            make.height().mas_equalTo(28);
        });
    }
    // Remaking drops the previous width and gap first, so the two states cannot both hold. With
    // the camera on, the icon keeps its place in the chain at zero width and with no gap; off, it
    // is 16 wide with a gap of 4.
    void cameraState(bool on) {
        videoMute->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.right().equalTo(audioMute->mas_left()).offset(on ? 0 : -4);
            make.centerY().height().equalTo(sound);
            make.width().mas_equalTo(on ? 0 : 16);
        });
    }
    // Hiding removes the width and the gap together; if the gap stayed, the icon to the left would
    // sit 4 points too far over.
    void authorizeIcon(bool shown) {
        authorize->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.right().equalTo(videoMute->mas_left()).offset(shown ? -4 : 0);
            make.top().equalTo(sound);
            make.height().equalTo(sound);
            if (shown) make.width().equalTo(sound);
            else make.width().mas_equalTo(0);
        });
    }
    // Last in the chain, so its state moves no other icon.
    void docIcon(bool shown) {
        docAuthorize->mas_remakeConstraints([&](MASConstraintMaker& make) {
            make.right().equalTo(authorize->mas_left()).offset(shown ? -4 : 0);
            make.top().height().equalTo(sound);
            if (shown) make.width().equalTo(sound);
            else make.width().mas_equalTo(0);
        });
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> tile, sound, audioMute, videoMute, authorize, docAuthorize, award, name;
};

// From right to left in the 200-point tile, sound covers 182 to 198, videoMute collapses at 182,
// authorize ends at 178 and docAuthorize at 158. Name fills the bottom line up to award's left
// edge at 156.
TEST_F(SeatTileFixture, IconRowReadsFromTheRightAndHiddenIconsTakeNoRoom) {
    window->layoutIfNeeded();
    expectFrame(sound, 182, 2, 16, 16);
    expectFrame(audioMute, 182, 2, 16, 16);
    expectFrame(videoMute, 182, 2, 0, 16);  // camera on: no room
    expectFrame(authorize, 162, 2, 16, 16);
    expectFrame(docAuthorize, 142, 2, 16, 16);
    expectFrame(award, 156, 90, 42, 16);
    expectFrame(name, 0, 84, 156, 28);

    cameraState(false);
    authorizeIcon(false);
    window->layoutIfNeeded();
    // One icon appears as another goes: videoMute now covers 162 to 178 and authorize shrinks to
    // nothing at 162, so docAuthorize stays at 142.
    expectFrame(videoMute, 162, 2, 16, 16);
    expectFrame(authorize, 162, 2, 0, 16);
    expectFrame(docAuthorize, 142, 2, 16, 16);

    // The tile grows on the stage: everything follows its right edge.
    tile->setFrame(CGRectMake(0, 0, 400, 225));
    window->layoutIfNeeded();
    expectFrame(sound, 382, 2, 16, 16);
    expectFrame(docAuthorize, 342, 2, 16, 16);
    expectFrame(name, 0, 197, 356, 28);
}

// ---- Update, remake, uninstall, handles ----

TEST_F(Layout, UpdateChangesConstantsAndRemakeReplacesEverything) {
    auto window = makeWindow(400, 300);
    auto pane = addView(window);
    auto bar = addView(pane);
    pane->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(window); });
    std::shared_ptr<MASConstraint> bottom;
    bar->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(pane);
        make.height().mas_equalTo(49);
        bottom = make.bottom().equalTo(pane);
    });
    window->layoutIfNeeded();
    expectFrame(bar, 0, 251, 400, 49);

    // A handle moves the bar with the keyboard.
    bottom->setOffset(-120);
    window->layoutIfNeeded();
    // The bottom at 300 - 120 = 180, less the height of 49, puts the top at 131.
    expectFrame(bar, 0, 131, 400, 49);

    // Update: same attribute and target, new constant; nothing is added.
    bar->mas_updateConstraints([&](MASConstraintMaker& make) { make.height().mas_equalTo(60); });
    window->layoutIfNeeded();
    // Only the height changes, so the bar grows upwards from its bottom at 180. The four
    // constraints are still left, right, height and bottom.
    expectFrame(bar, 0, 120, 400, 60);
    EXPECT_EQ(bar->constraints().size(), 4u);

    // Remake: the old ones go, only the new ones hold.
    bar->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().left().equalTo(pane).offset(10);
        make.size().mas_equalTo(CGSizeMake(50, 20));
    });
    window->layoutIfNeeded();
    expectFrame(bar, 10, 10, 50, 20);
    // Four again, but different ones: top, left, width and height, as size stands for two.
    EXPECT_EQ(bar->constraints().size(), 4u);
    EXPECT_FALSE(bottom->isInstalled());

    // The old handle changes nothing any more.
    bottom->setOffset(-5);
    window->layoutIfNeeded();
    expectFrame(bar, 10, 10, 50, 20);
}

// Both widths are in place from the start, and the required 100 overrides the low-priority 50.
// Taking the first out lets the second show, and putting it back restores 100, so the handle keeps
// what install needs.
TEST_F(Layout, UninstalledConstraintStopsHoldingAndComesBackOnInstall) {
    auto window = makeWindow(300, 300);
    auto v = addView(window);
    std::shared_ptr<MASConstraint> width;
    v->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().equalTo(window);
        make.height().mas_equalTo(10);
        width = make.width().mas_equalTo(100);
        make.width().mas_equalTo(50).priorityLow();
    });
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(v->frame().size.width, 100);
    width->uninstall();
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(v->frame().size.width, 50);
    width->install();
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(v->frame().size.width, 100);
    // Priority changes on a handle reach the layout too.
    width->priority(100);
    // At priority 100 the former winner falls below priorityLow, so the 50-point width decides.
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(v->frame().size.width, 50);
}

// The window takes hold of the constraint at setActive, so dropping the local c does not end it.
// The view's removal and destruction must then take it out of the window's list, or the last pass
// would work with a view that is gone.
TEST_F(Layout, AViewThatGoesReleasesAConstraintOnlyItsAncestorHeld) {
    auto window = makeWindow(300, 300);
    auto v = addView(window);
    {
        // Only the common ancestor's active list holds it once this scope ends.
        auto c = NSLayoutConstraint::constraintWithItem(v.get(), NSLayoutAttribute::Width, NSLayoutRelation::Equal,
                                                        window.get(), NSLayoutAttribute::Width, 0.5, 0);
        c->setActive(true);
    }
    window->layoutIfNeeded();
    v->removeFromSuperview();
    v.reset();  // the constraint is let go of while it is being deactivated
    window->layoutIfNeeded();
    EXPECT_TRUE(window->subviews().empty());
}

// The box stands at (20, 30) in the window, yet a left of 10 gives x = 10. Insets go top, left,
// bottom, right, so w is 200 - 2 - 4 = 194 wide and 100 - 1 - 3 = 96 high. For c, the size is 100
// by 50 and the centre (100 + 10, 50 - 10) = (110, 40), hence an origin of (60, 15).
TEST_F(Layout, NumbersForPositionsAreMeasuredFromTheSuperview) {
    auto window = makeWindow(300, 200);
    auto box = std::make_shared<UIView>(CGRectMake(20, 30, 200, 100));
    window->addSubview(box);
    auto v = addView(box);
    v->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().mas_equalTo(10);
        make.top().mas_equalTo(5);
        make.width().height().mas_equalTo(40);
    });
    auto w = addView(box);
    w->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.edges().equalTo(box).insets(UIEdgeInsetsMake(1, 2, 3, 4));
    });
    auto c = addView(box);
    c->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(box).centerOffset(CGPointMake(10, -10));
        make.size().equalTo(box).sizeOffset(CGSizeMake(-100, -50));
    });
    window->layoutIfNeeded();
    expectFrame(v, 10, 5, 40, 40);
    expectFrame(w, 2, 1, 194, 96);
    expectFrame(c, 60, 15, 100, 50);
}

// ---- Intrinsic sizes, hugging and compression resistance ----

struct IntrinsicCase {
    const char* name;
    CGFloat room;                    // space between the two fixed edges
    UILayoutPriority hugA, hugB;     // hugging of the two labels
    UILayoutPriority resistA, resistB;
    CGFloat expectedA, expectedB;    // widths
};

class IntrinsicRow : public testing::ClockTest, public ::testing::WithParamInterface<IntrinsicCase> {};

// Two labels side by side between fixed edges: which one grows or shrinks is decided by priorities.
TEST_P(IntrinsicRow, PrioritiesDecideWhoGrowsAndWhoShrinks) {
    // The fixed edges force the two widths to add up to room, against natural widths of 100 and
    // 80. With room 300 there are 120 points to spare, and the label with the lower hugging takes
    // them: b grows to 200 when a has 251. With room 150 the shortage is 30, and the label with
    // the lower resistance bears it: b shrinks to 50 at 749.
    const auto& c = GetParam();
    auto window = makeWindow(500, 100);
    auto a = std::make_shared<SizedView>(CGSizeMake(100, 20));
    auto b = std::make_shared<SizedView>(CGSizeMake(80, 20));
    window->addSubview(a);
    window->addSubview(b);
    a->setContentHuggingPriority(c.hugA, UILayoutConstraintAxis::Horizontal);
    b->setContentHuggingPriority(c.hugB, UILayoutConstraintAxis::Horizontal);
    a->setContentCompressionResistancePriority(c.resistA, UILayoutConstraintAxis::Horizontal);
    b->setContentCompressionResistancePriority(c.resistB, UILayoutConstraintAxis::Horizontal);
    a->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(window);
        make.top().equalTo(window);
    });
    b->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(a->mas_right());
        // Puts b's right edge at room: for 300 the offset is -200 and the edge lies at 500 - 200 =
        // 300.
        make.right().equalTo(window).offset(-(500 - c.room));
        make.top().equalTo(window);
    });
    window->layoutIfNeeded();
    EXPECT_NEAR(a->frame().size.width, c.expectedA, 1e-6);
    EXPECT_NEAR(b->frame().size.width, c.expectedB, 1e-6);
    EXPECT_NEAR(a->frame().size.height, 20, 1e-6);  // no vertical constraint: the content height holds
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IntrinsicRow,
    ::testing::Values(
        IntrinsicCase{"exactFit", 180, 250, 250, 750, 750, 100, 80},
        IntrinsicCase{"extraRoomGoesToTheLowerHugging", 300, 251, 250, 750, 750, 100, 200},
        IntrinsicCase{"extraRoomOtherWay", 300, 250, 251, 750, 750, 220, 80},
        IntrinsicCase{"shortageTakenFromTheLowerResistance", 150, 250, 250, 750, 749, 100, 50},
        IntrinsicCase{"shortageOtherWay", 150, 250, 250, 749, 750, 70, 80}),
    [](const auto& info) { return std::string(info.param.name); });

// The centre is the only constraint, so width and height come from the content: x = 250 - 15 =
// 235, and once the label is 60 wide, 250 - 30 = 220.
TEST_F(Layout, ContentSizeChangesReachTheLayout) {
    auto window = makeWindow(500, 100);
    auto label = std::make_shared<SizedView>(CGSizeMake(30, 12));
    window->addSubview(label);
    label->mas_makeConstraints([&](MASConstraintMaker& make) { make.center().equalTo(window); });
    window->layoutIfNeeded();
    expectFrame(label, 235, 44, 30, 12);
    label->setSize(CGSizeMake(60, 12));
    window->layoutIfNeeded();
    expectFrame(label, 220, 44, 60, 12);
    // The size a cell would take from its content.
    auto cell = std::make_shared<UIView>();
    auto inner = std::make_shared<SizedView>(CGSizeMake(120, 40));
    cell->addSubview(inner);
    inner->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(cell).insets(UIEdgeInsetsMake(5, 6, 7, 8)); });
    // The cell is in no window and has no frame, so the answer comes from the relations alone: 120
    // + 6 + 8 = 134 wide and 40 + 5 + 7 = 52 high.
    const CGSize fitting = cell->systemLayoutSizeFittingSize(CGSizeZero);
    EXPECT_NEAR(fitting.width, 134, 1e-6);
    EXPECT_NEAR(fitting.height, 52, 1e-6);
}

// ---- Conflicts ----

TEST_F(Layout, ConflictBreaksTheConstraintAddedLastLogsItAndLayoutGoesOn) {
    std::vector<std::string> log;
    // The logger refers to the local log, so it must be cleared before log goes out of scope.
    NSLayoutConstraint::setConflictLogger([&](const std::string& m) { log.push_back(m); });
    auto window = makeWindow(1024, 768);
    auto pane = addView(window);
    std::shared_ptr<MASConstraint> fullScreenTop;
    pane->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(window);
        make.height().equalTo(pane->mas_width()).multipliedBy(0.5625);
        make.bottom().equalTo(window);
    });
    window->layoutIfNeeded();
    expectFrame(pane, 0, 192, 1024, 576);
    // Entering full screen adds a top relation that contradicts the others.
    pane->mas_updateConstraints([&](MASConstraintMaker& make) { fullScreenTop = make.top().equalTo(window).offset(4.644); });
    // The update found no top constraint to change and so added one. A height of 1024 * 0.5625 =
    // 576 and a bottom at 768 already fix the top at 192, which an offset of 4.644 contradicts.
    window->layoutIfNeeded();
    expectFrame(pane, 0, 192, 1024, 576);  // the newcomer gave way
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("top"), std::string::npos);
    ASSERT_EQ(fullScreenTop->layoutConstraints().size(), 1u);
    EXPECT_TRUE(fullScreenTop->layoutConstraints()[0]->wasBrokenInLastLayout());
    // Another pass does not log the same conflict again; removing it ends the conflict.
    window->setNeedsLayout();
    // The mark set before this forces a real pass; without it the unchanged count would prove
    // nothing.
    window->layoutIfNeeded();
    EXPECT_EQ(log.size(), 1u);
    fullScreenTop->uninstall();
    window->layoutIfNeeded();
    // The flag describes the last pass, so it is read after a pass without the constraint.
    EXPECT_FALSE(fullScreenTop->layoutConstraints()[0]->wasBrokenInLastLayout());
    NSLayoutConstraint::setConflictLogger(nullptr);
}

// A broken constraint is set aside, not removed: the later width of 60 loses to 100 while both are
// installed, and holds once the first is taken out. The empty logger swallows the expected
// conflict message.
TEST_F(Layout, RelaxedConstraintHoldsAgainOnceTheConflictIsGone) {
    NSLayoutConstraint::setConflictLogger([](const std::string&) {});
    auto window = makeWindow(300, 300);
    auto v = addView(window);
    std::shared_ptr<MASConstraint> first, second;
    v->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().equalTo(window);
        make.height().mas_equalTo(10);
        first = make.width().mas_equalTo(100);
        second = make.width().mas_equalTo(60);
    });
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(v->frame().size.width, 100);
    first->uninstall();
    window->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(v->frame().size.width, 60);
    EXPECT_FALSE(second->layoutConstraints()[0]->wasBrokenInLastLayout());
    NSLayoutConstraint::setConflictLogger(nullptr);
}

// ---- Frames and constraints in one tree ----

class CountingView : public UIView {
public:
    using UIView::UIView;
    // Expects bounds to hold the solved size by the time it runs. Halving the width shows in the
    // child whether that size was current: 100 gives 50.
    void layoutSubviews() override {
        ++passes;
        sizeSeen = bounds().size;
        // A frame-placed child laid out by hand from the solved size.
        if (!subviews().empty()) subviews().front()->setFrame(CGRectMake(0, 0, bounds().size.width / 2, 10));
    }
    int passes = 0;
    CGSize sizeSeen;
};

// The box is placed by frame and still serves as a target. Counted gets its top from 50 + 100 + 5
// = 155 and its width from 200 * 0.5 = 100.
TEST_F(Layout, FramePlacedAndConstrainedViewsMixAndSwitch) {
    auto window = makeWindow(400, 300);
    // A frame-placed container with constrained content.
    auto box = std::make_shared<UIView>(CGRectMake(50, 50, 200, 100));
    window->addSubview(box);
    auto filler = addView(box);
    filler->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(box).inset(10); });
    // A constrained view whose layoutSubviews places a frame child.
    auto counted = std::make_shared<CountingView>();
    window->addSubview(counted);
    auto manual = addView(counted);
    counted->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(box->mas_bottom()).offset(5);  // ties to a frame-placed view
        make.left().equalTo(box);
        make.width().equalTo(box).multipliedBy(0.5);
        make.height().mas_equalTo(40);
    });
    window->layoutIfNeeded();
    expectFrame(filler, 10, 10, 180, 80);
    expectFrame(counted, 50, 155, 100, 40);
    EXPECT_EQ(counted->sizeSeen, CGSizeMake(100, 40));
    expectFrame(manual, 0, 0, 50, 10);

    // Moving the frame-placed view moves what is tied to it.
    const int before = counted->passes;
    box->setFrame(CGRectMake(0, 0, 300, 60));
    window->layoutIfNeeded();
    expectFrame(filler, 10, 10, 280, 40);
    expectFrame(counted, 0, 65, 150, 40);
    // The box's move costs counted exactly one pass, although both its position and its size
    // change.
    EXPECT_EQ(counted->passes, before + 1);
    expectFrame(manual, 0, 0, 75, 10);

    // Back to frames: the view stays where layout put it and follows its frame from now on.
    counted->setTranslatesAutoresizingMaskIntoConstraints(true);
    // An empty remake takes the constraints away and puts nothing in their place. In Masonry,
    // making constraints also turns the autoresizing flag off, which is why it is set again
    // afterwards.
    counted->mas_remakeConstraints([](MASConstraintMaker&) {});
    counted->setTranslatesAutoresizingMaskIntoConstraints(true);
    counted->setFrame(CGRectMake(1, 2, 3, 4));
    window->layoutIfNeeded();
    expectFrame(counted, 1, 2, 3, 4);
}

// Doc and chat have only the window as a common ancestor, so the relation is converted between
// coordinate systems. Doc's top lies at 100 + 10 = 110 in the window and right begins at 20, so
// chat's top is 90 and its height 380 - 90 = 290.
TEST_F(Layout, ConstraintsAcrossBranchesMeetInTheCommonAncestor) {
    auto window = makeWindow(600, 400);
    auto left = std::make_shared<UIView>(CGRectMake(0, 100, 300, 300));
    auto right = std::make_shared<UIView>(CGRectMake(300, 20, 300, 380));
    window->addSubview(left);
    window->addSubview(right);
    auto doc = addView(left);
    auto chat = addView(right);
    doc->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().equalTo(left).offset(10);
        make.size().mas_equalTo(CGSizeMake(100, 100));
    });
    chat->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(doc);  // the chat pane's top is the document's top, measured in the window
        make.right().equalTo(right);
        make.width().mas_equalTo(50);
        make.bottom().equalTo(right);
    });
    window->layoutIfNeeded();
    expectFrame(chat, 250, 90, 50, 290);
}

// The badge is outside the scroller but tied to a view inside it. Content ends at 300 + 50 = 350;
// its frame stays the same when the scroller's bounds origin becomes 100, yet it appears 100
// higher in the window, so the badge goes to 250.
TEST_F(Layout, ScrollingAContainerMovesWhatIsTiedAcrossIt) {
    auto window = makeWindow(400, 400);
    auto scroller = addView(window);
    scroller->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(window); });
    auto content = std::make_shared<UIView>(CGRectMake(0, 300, 50, 50));
    scroller->addSubview(content);
    auto badge = addView(window);
    badge->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(content->mas_bottom());
        make.left().equalTo(window);
        make.size().mas_equalTo(CGSizeMake(10, 10));
    });
    window->layoutIfNeeded();
    expectFrame(badge, 0, 350, 10, 10);
    CGRect b = scroller->bounds();
    b.origin.y = 100;  // scrolled down by 100
    scroller->setBounds(b);
    window->layoutIfNeeded();
    expectFrame(badge, 0, 250, 10, 10);
}

TEST_F(Layout, RemovingAViewEndsTheConstraintsThatTieIt) {
    auto window = makeWindow(300, 300);
    auto anchor = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    window->addSubview(anchor);
    auto v = addView(window);
    v->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(anchor->mas_right());
        make.top().equalTo(window);
        make.size().mas_equalTo(CGSizeMake(10, 10));
    });
    window->layoutIfNeeded();
    expectFrame(v, 100, 0, 10, 10);
    // Out of the tree: the tie waits; a dropped view takes it away for good.
    anchor->removeFromSuperview();
    window->layoutIfNeeded();
    EXPECT_EQ(v->constraints().size(), 4u);
    // The test holds the last reference, so this destroys the anchor, and the left relation goes
    // with it; top, width and height remain. With nothing left to fix x, the view is expected at
    // 0.
    anchor.reset();
    EXPECT_EQ(v->constraints().size(), 3u);
    window->layoutIfNeeded();
    expectFrame(v, 0, 0, 10, 10);
}

// Subscribing delivers the current value at once, which is zero before the first pass. Height is
// 0.75 of the width, so the passes give 400 × 300 and then 800 × 600.
TEST_F(Layout, BoundsObservationGivesTheCurrentSizeThenEachLaidOutChange) {
    auto window = makeWindow(1024, 768);
    auto courseware = addView(window);
    std::shared_ptr<MASConstraint> width;
    courseware->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().equalTo(window);
        width = make.width().mas_equalTo(400);
        make.height().equalTo(courseware->mas_width()).multipliedBy(0.75);
    });
    std::vector<CGSize> sizes;
    bool completed = false;
    // Declared after sizes and completed, so the subscription is destroyed before the variables
    // its lambdas refer to.
    auto subscription = courseware->boundsValues().subscribe(
        Observer<CGRect>{[&](const CGRect& b) { sizes.push_back(b.size); }, nullptr, [&] { completed = true; }});
    window->layoutIfNeeded();
    // Replaces the constant 400 instead of adding to it, so the width becomes 800 and not 1200.
    width->setOffset(800);
    window->layoutIfNeeded();
    window->layoutIfNeeded();  // nothing changed: nothing sent
    EXPECT_EQ(sizes, (std::vector<CGSize>{CGSizeZero, CGSizeMake(400, 300), CGSizeMake(800, 600)}));
    courseware->removeFromSuperview();
    // The stream completes when the view is destroyed, which takes both the removal from the
    // window and this release.
    courseware.reset();
    EXPECT_TRUE(completed);
}

// ---- Controllers ----

class RecordingController : public UIViewController {
public:
    // The overrides write to a single list, so a test can check the order across loading,
    // appearing and layout.
    void viewDidLoad() override { log.push_back("load"); }
    void viewWillAppear(bool) override { log.push_back("willAppear"); }
    void viewDidAppear(bool) override { log.push_back("didAppear"); }
    void viewWillDisappear(bool) override { log.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { log.push_back("didDisappear"); }
    void viewDidLayoutSubviews() override { log.push_back("layout"); }
    std::vector<std::string> log;
};

TEST_F(Layout, ControllersAppearWithTheirViewsAndPresentOnTop) {
    auto window = makeWindow(320, 480);
    auto root = std::make_shared<RecordingController>();
    window->setRootViewController(root);
    window->layoutIfNeeded();
    EXPECT_EQ(root->log, (std::vector<std::string>{"load", "willAppear", "didAppear", "layout"}));
    expectFrame(root->view(), 0, 0, 320, 480);

    auto alert = std::make_shared<RecordingController>();
    bool shown = false;
    // The alert's view goes into the window itself, not into the root's view, and is there at
    // once; only the completion waits for the animation. On the test clock it has not run at 0.29
    // seconds and has by 0.30.
    root->presentViewController(alert, true, [&] { shown = true; });
    EXPECT_EQ(alert->view()->superview(), window);
    EXPECT_EQ(alert->presentingViewController(), root.get());
    advance(0.29);
    EXPECT_FALSE(shown);
    advance(0.01);
    EXPECT_TRUE(shown);
    // Only one at a time.
    root->presentViewController(std::make_shared<RecordingController>(), false);
    // The second request has no effect while alert is up, so the presented controller stays the
    // same.
    EXPECT_EQ(root->presentedViewController(), alert);

    alert->dismissViewControllerAnimated(false);
    EXPECT_EQ(alert->view()->superview(), nullptr);
    EXPECT_EQ(alert->log.back(), "didDisappear");
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto child = std::make_shared<RecordingController>();
    // The child joins the parent before its view is added, and the two are undone in reverse
    // order. Adding the view to a tree in the window is what makes the child appear; no pass has
    // run since, so didAppear is still its last entry.
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    EXPECT_EQ(child->parentViewController(), root.get());
    EXPECT_EQ(child->log.back(), "didAppear");
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_TRUE(root->childViewControllers().empty());
}

}  // namespace
}  // namespace qvt
