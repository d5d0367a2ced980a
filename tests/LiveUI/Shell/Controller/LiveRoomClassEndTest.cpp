// What the room shows when the class ends while the student is in it, and where a toast goes when an
// award's star starts over it.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveUI/Shell/View/QVTToolBarView.h"
#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"
#include "LiveUI/support/ScreenPictures.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

class LiveRoomClassEnd : public testing::LiveRoomTest {};

// Interaction pages as plain views (the pages' web content plays no part here).
class PlainPage final : public QVTDocumentInteractionView {
public:
    explicit PlainPage(std::uint64_t kind) : kind_(kind) {}
    std::uint64_t interactionType() const override { return kind_; }
    std::shared_ptr<UIView> view() override { return view_; }

private:
    std::uint64_t kind_;
    std::shared_ptr<UIView> view_ = std::make_shared<UIView>(CGRectMake(100, 100, 300, 200));
};

class PlainPages final : public QVTDocumentCourseWareFactory {
public:
    std::shared_ptr<QVTDocumentCourseWare> makeCourseWare(QVTCourseWareKind) override { return nullptr; }
    std::shared_ptr<QVTDocumentInteractionView> makeInteractionView(std::uint64_t kind) override {
        return std::make_shared<PlainPage>(kind);
    }
};

TEST_F(LiveRoomClassEnd, TheClassEndSignalShowsTheCoverAndTheEndedBar) {
    context->classInfo->actualStartTime = clock_->wallNow() - 600;
    ASSERT_NO_FATAL_FAILURE(openJoined());
    screen->onUserJoined(online("T1"), false);
    passTime(1.1);
    auto cover = screen->coverView();
    const auto& bar = screen->toolBarView();
    ASSERT_FALSE(bar->timeView()->isHidden());  // the clock of a class joined in progress runs
    EXPECT_EQ(bar->durationTimeLabel()->text(), "00:10:01");

    screen->onUpdateRoomClassStatus(3, clock_->wallNow() * 1000);
    passTime(1.1);
    // The host's class information keeps its status; the screen says the class is over.
    EXPECT_EQ(context->classInfo->classStatus, QVTHostClassStatusInClass);
    ASSERT_TRUE(cover->superview());
    EXPECT_TRUE(testing::showsOnScreen(*cover));
    EXPECT_EQ(cover->superview(), screen->topLevelView());
    EXPECT_EQ(screen->topLevelView()->subviews().back(), cover);
    EXPECT_EQ(cover->titleLabel()->text(), text("已下课"));
    EXPECT_EQ(bar->classStateLabel()->text(), text("已下课") + "   |");
    EXPECT_TRUE(bar->timeView()->isHidden());
    EXPECT_FALSE(bar->isHidden());
}

// The class's pages do not outlive it: an interaction page open when the class ends is taken away.
TEST_F(LiveRoomClassEnd, TheClassEndClosesTheOpenInteractionPages) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    screen->onUserJoined(online("T1"), false);
    pump();
    auto vm = screen->liveRoom()->documentVM();
    ASSERT_TRUE(vm);
    auto services = vm->services();
    services.factory = std::make_shared<PlainPages>();
    vm->setServices(std::move(services));
    std::vector<std::shared_ptr<UIView>> pages;
    for (const std::uint64_t kind : {1, 3}) {
        auto page = vm->interactionPage(kind);
        ASSERT_TRUE(page && page->view()) << kind;
        screen->topLevelView()->addSubview(page->view());  // set-up: the page as the courseware shows it
        pages.push_back(page->view());
    }
    screen->onUpdateRoomClassStatus(3, clock_->wallNow() * 1000);
    passTime(1.1);
    for (const auto& page : pages) EXPECT_FALSE(page->superview());
    EXPECT_TRUE(testing::showsOnScreen(*screen->coverView()));
}

TEST_F(LiveRoomClassEnd, AToastOnShowMovesBelowTheAwardStar) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    context->services.util->showToastWithText(text("老师收回了你的书写权限"), screen->topLevelView());
    pump();
    QVTAwardModel award;
    award.user = QVTUser::initWithUID("U1", 1);
    award.awardCount = award.totalCount = 1;
    award.animationId = 1;
    screen->onAward({award});
    passTime(0.2);
    const auto& star = screen->rewardManager()->centerRewardImageView();
    auto hud = context->services.util->currentToast();
    ASSERT_TRUE(star && star->isAnimating());
    ASSERT_TRUE(hud && hud->superview());
    EXPECT_FALSE(testing::overlap(hud->bezelView(), star));
    // In front of the star's dimmed room, not under it.
    EXPECT_EQ(hud->superview(), star->superview());
    const auto& siblings = hud->superview()->subviews();
    EXPECT_GT(std::find(siblings.begin(), siblings.end(), hud), std::find(siblings.begin(), siblings.end(), star));
}

TEST_F(LiveRoomClassEnd, AToastThatComesWhileTheStarPlaysGoesBelowIt) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    QVTAwardModel award;
    award.user = QVTUser::initWithUID("U1", 1);
    award.awardCount = award.totalCount = 1;
    award.animationId = 1;
    screen->onAward({award});
    passTime(0.2);
    context->services.util->showToastWithText(text("老师收回了你的书写权限"), screen->topLevelView());
    pump();
    const auto& star = screen->rewardManager()->centerRewardImageView();
    auto hud = context->services.util->currentToast();
    ASSERT_TRUE(star && star->isAnimating());
    ASSERT_TRUE(hud && hud->superview());
    EXPECT_FALSE(testing::overlap(hud->bezelView(), star));
    EXPECT_EQ(hud->superview(), star->superview());
    const auto& siblings = hud->superview()->subviews();
    EXPECT_GT(std::find(siblings.begin(), siblings.end(), hud), std::find(siblings.begin(), siblings.end(), star));
}

}  // namespace
}  // namespace qvt
