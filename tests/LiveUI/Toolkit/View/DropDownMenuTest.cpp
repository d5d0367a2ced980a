// The drop-down menu: placement, rows, taps, disabled items, every way of closing, its drawing.

#include "LiveUI/Toolkit/View/QVTDropDownMenu.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Opens a drop-down menu in an 800 by 600 window, on a clock the tests move by hand, and checks
// where it lands, what its rows hold, how it closes and what it paints. The fixture's two enabled
// items write their source() into a shared MenuOwner, so a test can read which one ran. Menus
// mostly open through open(), which counts dismissals and waits out the opening animation before
// handing back the view. After a tap, state is read both before and after the clock moves, because
// the view leaves its overlay only once the closing animation ends.
struct MenuOwner {
    std::vector<std::string> picked;
};

// Compares the four numbers apart, so a failure names the wrong one, with 0.01 of a point of slack
// for floating-point arithmetic.
void expectFrame(const CGRect& actual, const CGRect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 0.01);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 0.01);
    EXPECT_NEAR(actual.size.width, expected.size.width, 0.01);
    EXPECT_NEAR(actual.size.height, expected.size.height, 0.01);
}

// Members are constructed in the order they are declared and before the constructor body runs, so
// host, owner and menu are ready when the items are made. center has to stay above menu, which is
// constructed from it; on destruction it then outlives menu.
class DropDownMenuTest : public testing::ClockTest {
public:
    DropDownMenuTest() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 800, 600));
        window->makeKeyAndVisible();
        window->addSubview(host);
        // The action receives the owner as a reference, so the lambda captures nothing and keeps
        // nothing alive. The third argument is what source() returns, here "share".
        share = QVTDropDownMenuItem::menuItem("共享屏幕", nullptr, "share", owner,
                                              [](MenuOwner& o, QVTDropDownMenuItem& i) { o.picked.push_back(i.source()); });
        stop = QVTDropDownMenuItem::menuItem("结束共享", nullptr, "stop", owner,
                                             [](MenuOwner& o, QVTDropDownMenuItem& i) { o.picked.push_back(i.source()); });
        // Has no target and no action, and that is what leaves it disabled.
        off = QVTDropDownMenuItem::menuItem("禁用");
    }
    std::vector<QVTDropDownMenuItemPtr> items() const { return {share, stop, off}; }
    std::shared_ptr<QVTDropDownMenuView> open(const CGRect& from, QVTDropDownMenuItemPtr selected = nullptr) {
        menu.showMenuInView(host, from, items(), std::move(selected), [this] { ++dismissals; });
        // Fetched and held here, so a test can still examine the view after dismissMenu has
        // cleared menuView().
        auto view = menu.menuView();
        advance(QVTDropDownMenuView::kAnimationDuration);
        return view;
    }
    // Converting to a null view gives window coordinates, the ones window->tap takes.
    CGPoint centreOf(const std::shared_ptr<UIView>& v) {
        const CGRect r = v->convertRectToView(v->bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    // Relies on the content view's subviews being the rows in item order. An empty item list has
    // no content view, so this must not be called then; an index past the last row throws.
    std::shared_ptr<UIView> row(const QVTDropDownMenuView& view, std::size_t i) { return view.contentView()->subviews().at(i); }
    template <class T>
    std::shared_ptr<T> find(const std::shared_ptr<UIView>& parent) {
        // Looks at direct children only and returns the first match, so a label nested inside a
        // row's button would not be found.
        for (auto& v : parent->subviews()) {
            if (auto t = std::dynamic_pointer_cast<T>(v)) return t;
        }
        return nullptr;
    }
    // A non-null menuView() is not enough, since a closed view can linger there; having a
    // superview is what marks it as open.
    bool isOpen() const { return menu.menuView() && menu.menuView()->superview() != nullptr; }

    DeterministicTextScope text_;  // bold 16: 16 points a Chinese character, lines 19.2 high
    NotificationCenter center;
    QVTDropDownMenu menu{center};
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> host = std::make_shared<UIView>(CGRectMake(0, 0, 800, 600));
    std::shared_ptr<MenuOwner> owner = std::make_shared<MenuOwner>();
    QVTDropDownMenuItemPtr share, stop, off;
    int dismissals = 0;
};

// Rows: 4 characters = 64 + 28 = 92 wide, 32 high (the least); content 10 + 3 x 32 + 2 x 2 + 10 = 120.
TEST_F(DropDownMenuTest, PlacementByTheRoomAroundTheRectangle) {
    const CGFloat cw = 92, ch = 120;
    struct Case {
        const char* name;
        CGSize host;
        CGRect from;
        std::int32_t direction;
        // The arrow adds 8 points to one dimension: to the height when it points up or down, to
        // the width when it points left or right. The content is shifted by those 8 points only
        // when the arrow sits on the top or left side.
        CGRect frame;
        CGRect content;
        // Measured along the side that carries the arrow, from the frame's left edge or, for a
        // sideways arrow, from its top edge.
        CGFloat arrowPosition;
    };
    // The first rectangle has its middle at x = 120, so the frame starts at 120 - 46 = 74, and at
    // y = 10 + 30 + 20 = 60. Near the right edge the middle is 775 and a centred frame would end
    // at 821; it starts at 703 instead, ending 5 points short of 800, and the arrow goes to 775 -
    // 703 = 72 to keep pointing at the middle.
    const Case cases[] = {
        {"below with a 20-point gap", {800, 600}, CGRectMake(100, 10, 40, 30), QVTDropDownArrowUp, CGRectMake(74, 60, cw, ch + 8), CGRectMake(0, 8, cw, ch), 46},
        {"above without a gap", {800, 600}, CGRectMake(100, 500, 40, 30), QVTDropDownArrowDown, CGRectMake(74, 372, cw, ch + 8), CGRectMake(0, 0, cw, ch), 46},
        {"pushed in from the right edge", {800, 600}, CGRectMake(760, 10, 30, 30), QVTDropDownArrowUp, CGRectMake(703, 60, cw, ch + 8), CGRectMake(0, 8, cw, ch), 72},
        {"to the right", {800, 125}, CGRectMake(10, 40, 30, 30), QVTDropDownArrowLeft, CGRectMake(40, 0, cw + 8, ch), CGRectMake(8, 0, cw, ch), 55},
        {"to the left", {300, 125}, CGRectMake(250, 40, 50, 30), QVTDropDownArrowRight, CGRectMake(150, 0, cw + 8, ch), CGRectMake(0, 0, cw, ch), 55},
        {"centred without room", {100, 100}, CGRectMake(0, 0, 100, 100), QVTDropDownArrowNone, CGRectMake(4, -10, cw, ch), CGRectMake(0, 0, cw, ch), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host's size decides the side. At 125 high there is no room for the 128 points needed
        // above or below, so the menu goes beside the rectangle. When the rectangle fills a 100 by
        // 100 host the menu is centred, at (100 - 92) / 2 = 4 and (100 - 120) / 2 = -10, and may
        // stick out.
        host->setFrame(CGRectMake(0, 0, c.host.width, c.host.height));
        auto view = open(c.from);
        EXPECT_EQ(view->arrowDirection(), c.direction);
        expectFrame(view->frame(), c.frame);
        expectFrame(view->contentView()->frame(), c.content);
        EXPECT_NEAR(view->arrowPosition(), c.arrowPosition, 0.01);
        EXPECT_EQ(view->superview()->frame(), host->bounds());  // the overlay covers the host
        menu.dismissMenu();
    }
}

TEST_F(DropDownMenuTest, OpensOutOfTheArrowAndRowsFollowTheItems) {
    // Called directly because open() would wait out the animation, and the content is hidden only
    // until that ends.
    menu.showMenuInView(host, CGRectMake(100, 10, 40, 30), items(), stop, nullptr);
    auto view = menu.menuView();
    EXPECT_TRUE(view->contentView()->isHidden());
    EXPECT_EQ(view->alpha(), 1);  // the model value at once
    advance(QVTDropDownMenuView::kAnimationDuration);
    EXPECT_FALSE(view->contentView()->isHidden());

    // Enabled rows hold a tagged button filling the row; the disabled one has none and its title starts at 14.
    for (std::size_t i = 0; i < 3; ++i) {
        auto r = row(*view, i);
        // Rows step by 34, a height of 32 plus a gap of 2, so their tops are at 10, 44 and 78.
        expectFrame(r->frame(), CGRectMake(0, 10 + 34.0 * static_cast<CGFloat>(i), 92, 32));
        auto button = find<UIButton>(r);
        EXPECT_EQ(static_cast<bool>(button), i < 2);
        if (button) {
            EXPECT_EQ(button->tag(), static_cast<long>(i));
        }
    }
    auto disabledTitle = find<UILabel>(row(*view, 2));
    // 92 less 14 on both sides leaves 64, and 32 less 5 above and below leaves 22. This title is
    // only two characters, 32 points wide, so the label follows the row's width and not its own
    // text.
    expectFrame(disabledTitle->frame(), CGRectMake(14, 5, 64, 22));
    expectFrame(find<UILabel>(row(*view, 0))->frame(), CGRectMake(14, 5, 71, 22));
    EXPECT_EQ(find<UILabel>(row(*view, 1))->textColor(), UIColor::colorWithHex(0x5FA2EE));  // selected
    EXPECT_EQ(find<UILabel>(row(*view, 0))->textColor(), UIColor::blackColor());
}

TEST_F(DropDownMenuTest, SelectedTitleColourWinsOverTheItemsOwn) {
    // Both items get a colour of their own but only stop is selected, so its red must give way
    // while the green of share shows.
    stop->setForeColor(UIColor::redColor());
    share->setForeColor(UIColor::greenColor());
    auto view = open(CGRectMake(100, 10, 40, 30), stop);
    EXPECT_EQ(find<UILabel>(row(*view, 1))->textColor(), UIColor::colorWithHex(0x5FA2EE));
    EXPECT_EQ(find<UILabel>(row(*view, 0))->textColor(), UIColor::greenColor());
}

TEST_F(DropDownMenuTest, ItemTapClosesTheMenuThenRunsTheItem) {
    auto view = open(CGRectMake(100, 10, 40, 30));
    window->tap(centreOf(row(*view, 1)));
    // The clock has not moved since the tap, so the action, the callback and the hiding of the
    // content all happen at once; only the removal waits for the animation.
    EXPECT_EQ(owner->picked, std::vector<std::string>{"stop"});
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(view->contentView()->isHidden());
    advance(QVTDropDownMenuView::kAnimationDuration);
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_TRUE(host->subviews().empty());  // the overlay went with it
    EXPECT_EQ(menu.menuView(), view);        // kept until the next opening or dismissMenu
}

TEST_F(DropDownMenuTest, DisabledItemCannotBeTappedAndAGoneTargetDisablesAnItem) {
    auto view = open(CGRectMake(100, 10, 40, 30));
    window->tap(centreOf(row(*view, 2)));
    // Gives a closing wrongly started by the tap time to show itself.
    advance(1);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(dismissals, 0);
    EXPECT_FALSE(off->enabled());
    EXPECT_TRUE(share->enabled());
    // The fixture held the only strong reference, so the target is destroyed here. Nothing is
    // called on share in between, so enabled() must look at the target anew when asked.
    owner.reset();
    EXPECT_FALSE(share->enabled());
    share->performAction();  // nothing to run
    EXPECT_NE(share->description().find("共享屏幕>"), std::string::npos);
    // With a start position of 0, rfind can match only at the front, which makes this a test of
    // the prefix.
    EXPECT_EQ(share->description().rfind("<QVTDropDownMenuItem #0x", 0), 0u);
}

TEST_F(DropDownMenuTest, EveryKindOfClosingRunsTheDismissCallbackOnce) {
    struct Case {
        const char* name;
        std::function<void(DropDownMenuTest&)> close;
    };
    // The point (700, 500) is outside the menu, whose frame runs from 74 to 166 across and from 60
    // to 188 down. The second menu gets no callback, so whatever is counted comes from the first
    // one.
    const Case cases[] = {
        {"item tap", [](DropDownMenuTest& t) { t.window->tap(t.centreOf(t.row(*t.menu.menuView(), 0))); }},
        {"tap outside", [](DropDownMenuTest& t) { t.window->tap({700, 500}); }},
        {"orientation change", [](DropDownMenuTest& t) {
             t.center.postNotificationName(UIApplicationWillChangeStatusBarOrientationNotification);
         }},
        {"another menu", [](DropDownMenuTest& t) { t.menu.showMenuInView(t.host, CGRectMake(0, 0, 10, 10), t.items(), nullptr, nullptr); }},
        {"dismissMenu", [](DropDownMenuTest& t) { t.menu.dismissMenu(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dismissals = 0;
        auto view = open(CGRectMake(100, 10, 40, 30));
        c.close(*this);
        view->dismissMenu(true);  // a second closing while the first runs
        advance(QVTDropDownMenuView::kAnimationDuration);
        EXPECT_EQ(dismissals, 1);
        EXPECT_EQ(view->superview(), nullptr);
        // Matters after "another menu", where the second menu is still open and would leave its
        // overlay in the host.
        menu.dismissMenu();
        EXPECT_TRUE(host->subviews().empty());
    }
}

TEST_F(DropDownMenuTest, ObservesOrientationOnlyWhileAMenuMayBeOpen) {
    EXPECT_FALSE(menu.observing());
    // Taken before the first opening, so the later comparison counts only what the menu adds. The
    // second open() runs while the first menu is showing and must not add another observer.
    const auto before = center.observerCount();
    open(CGRectMake(100, 10, 40, 30));
    EXPECT_TRUE(menu.observing());
    open(CGRectMake(100, 10, 40, 30));
    EXPECT_EQ(center.observerCount(), before + 1);
    menu.dismissMenu();
    EXPECT_FALSE(menu.observing());
    EXPECT_EQ(menu.menuView(), nullptr);
    menu.dismissMenu();  // nothing open: only stops observing
}

TEST_F(DropDownMenuTest, EmptyListShowsNothingAndTheNextTapCloses) {
    // An empty list still makes a menu view, so there is something to close and a callback to run.
    menu.showMenuInView(host, CGRectMake(100, 10, 40, 30), {}, nullptr, [this] { ++dismissals; });
    advance(QVTDropDownMenuView::kAnimationDuration);
    EXPECT_EQ(menu.menuView()->contentView(), nullptr);
    window->tap({100, 300});
    EXPECT_EQ(dismissals, 1);
}

TEST_F(DropDownMenuTest, WhiteBoxWithTheArrowOnItsSide) {
    // Against black, the red channel alone is enough to tell the white menu from the host.
    host->setBackgroundColor(UIColor::blackColor());
    auto up = open(CGRectMake(100, 10, 40, 30));
    auto picture = renderViewToImage(*host, 1);
    // The frame is (74, 60, 92, 128), in host coordinates because the overlay covers the host. The
    // probes fall at (120, 65), (76, 62) and (76, 90), and the box starts at y = 68. At scale 1 a
    // point is one pixel.
    const CGRect f = up->frame();
    const auto whiteAt = [&](CGFloat x, CGFloat y) { return picture->pixelAt(static_cast<int>(x), static_cast<int>(y)).r > 240; };
    EXPECT_TRUE(whiteAt(f.minX() + up->arrowPosition(), f.minY() + 5));  // in the arrow
    EXPECT_FALSE(whiteAt(f.minX() + 2, f.minY() + 2));                   // beside it, above the box
    EXPECT_TRUE(whiteAt(f.minX() + 2, f.minY() + 30));                    // the box
    menu.dismissMenu();

    host->setFrame(CGRectMake(0, 0, 100, 100));
    // The frame is (4, -10, 92, 120), so the pixel (50, 5) read below lies 15 points under the
    // box's top edge.
    auto none = open(CGRectMake(0, 0, 100, 100));
    picture = renderViewToImage(*host, 1);
    EXPECT_TRUE(picture->pixelAt(50, 5).r > 240);  // a plain box, no arrow cut out of it
}

}  // namespace
}  // namespace qvt
