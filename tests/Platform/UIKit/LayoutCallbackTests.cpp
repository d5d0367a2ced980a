/*
 * Checks when a view's layout callback runs and how it can be cleared or swapped. Logged's
 * layoutSubviews and the callback write to one vector, so the order of its strings is the order of
 * the calls. Once a pass is done, the view must be marked with setNeedsLayout before another
 * layoutIfNeeded runs its layout again.
 */
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

class Logged : public UIView {
public:
    explicit Logged(std::vector<std::string>& log) : log_(log) {}
    void layoutSubviews() override { log_.push_back("own layout"); }

private:
    // A reference, so the vector must outlive the view.
    std::vector<std::string>& log_;
};

using LayoutCallback = testing::ClockTest;

TEST_F(LayoutCallback, RunsAfterTheViewsOwnLayoutWithItsFinalFrame) {
    std::vector<std::string> log;
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto view = std::make_shared<Logged>(log);
    window->addSubview(view);
    view->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(window); });
    view->setLayoutSubviewsCallback([&](UIView& v) { log.push_back("callback w=" + std::to_string(int(v.frame().size.width))); });

    window->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"own layout", "callback w=400"}));

    // Only views that need layout run it again.
    log.clear();
    window->layoutIfNeeded();
    EXPECT_TRUE(log.empty());

    view->setLayoutSubviewsCallback(nullptr);
    view->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"own layout"}));
}

TEST_F(LayoutCallback, MayReplaceItselfWhileRunning) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 100, 100));
    auto view = std::make_shared<UIView>();
    window->addSubview(view);
    int first = 0, second = 0;
    view->setLayoutSubviewsCallback([&](UIView& v) {
        ++first;
        // Replaces the callable that is running at this moment. The count above comes first, so
        // nothing reads the captures after the swap, and the new callback waits for the next pass.
        v.setLayoutSubviewsCallback([&](UIView&) { ++second; });
    });
    view->setNeedsLayout();
    window->layoutIfNeeded();
    view->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace qvt
