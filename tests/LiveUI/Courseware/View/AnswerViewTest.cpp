// The quiz answer window: the first frame lays the page out (under a phone's curved edges only for an
// ended class on a device with a bottom inset), later frames leave the page alone, a move of the place
// it lies on takes the page along at the new size, and a tap on the page reaches both the page and the
// delegate.

#include "LiveUI/Courseware/View/QVTSCAnswerView.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIControl.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

class AnswerTaps : public QVTSCAnswerDelegate {
public:
    void answerWebViewTapGes(UIGestureRecognizer&) override { ++taps; }
    int taps = 0;
};

class AnswerViewTest : public testing::ScreenTest {};

TEST_F(AnswerViewTest, TheFirstFrameLaysThePageOutAndLaterOnesOnlyMoveTheWindow) {
    struct Case {
        const char* name;
        bool afterClass;
        CGFloat bottom;
        CGRect page;
    };
    const Case cases[] = {
        {"live class", false, 21, {{0, 0}, {400, 300}}},
        {"ended class, no bottom inset", true, 0, {{0, 0}, {400, 300}}},
        {"ended class on a curved screen", true, 21, {{-44, 0}, {488, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = std::make_shared<UIView>();
        auto window = QVTSCAnswerView::initWithInnerView(page);
        window->isAfterClass = c.afterClass;
        window->bottomInset = c.bottom;
        window->leftInset = window->rightInset = 44;
        window->setFrame({{10, 10}, {400, 300}});
        EXPECT_EQ(page->superview(), window);
        EXPECT_EQ(page->frame(), c.page);
        EXPECT_EQ(window->layer()->shadowOpacity(), 0) << "no shadow until asked";
        window->setFrame({{50, 60}, {200, 100}});
        EXPECT_EQ(page->frame(), c.page);
        EXPECT_EQ(window->frame(), CGRect({{50, 60}, {200, 100}}));
        // The room moves the window's place (a smaller one): the page keeps its margins to the window.
        window->setFrame({{10, 10}, {400, 300}});
        window->followFrame({{30, 80}, {300, 200}});
        EXPECT_EQ(window->frame(), CGRect({{30, 80}, {300, 200}}));
        EXPECT_EQ(page->frame(), CGRect({c.page.origin, {c.page.size.width - 100, c.page.size.height - 100}}));
    }
}

TEST_F(AnswerViewTest, ATapOnThePageReachesThePageAndTheDelegate) {
    auto page = std::make_shared<UIControl>();
    int pageTaps = 0;
    page->addTarget([&](UIControl&) { ++pageTaps; }, UIControlEventTouchUpInside);
    auto window = QVTSCAnswerView::initWithInnerView(page);
    auto taps = std::make_shared<AnswerTaps>();
    window->delegate = taps;
    auto root = std::make_shared<UIView>();
    root->setFrame({{0, 0}, {1024, 768}});
    showView(root);
    root->addSubview(window);
    window->setFrame({{100, 100}, {400, 300}});
    pump();
    ASSERT_TRUE(tap(page));
    passTime(0.5);
    EXPECT_EQ(taps->taps, 1);
    EXPECT_EQ(pageTaps, 1);
    window->showShadow(true);
    EXPECT_NEAR(window->layer()->shadowOpacity(), 0.3, 1e-9);
}

}  // namespace
}  // namespace qvt
