// The room tool bar as the room uses it: its layout on a phone and a pad, the trailing buttons
// collapsing without a gap, the award score, and the refresh button reaching its delegate.

#include "LiveUI/Shell/View/QVTToolBarView.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include "Platform/Reactive/DisposeBag.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Builds the bar in a window of fixed width, so that frames can be checked as exact figures and
// taps travel through the window to the buttons. makeBar() gives each test a bar that is already
// filled and laid out; tests that then change a width or margin lay it out again before reading
// frames. The rest covers what the bar promises its owner: a delegate it does not keep alive, a
// hidden state that can be followed, and outlets that remain usable after the bar is gone.
constexpr CGFloat kBarWidth = 1024;

class ToolBarViewTest : public testing::ClockTest {
protected:
    ToolBarViewTest() {
        manager_ = std::make_shared<QVTLiveRoomManager>(clock_, std::make_shared<UserDefaults>(temp_.path() / "d.json"));
        manager_->setDict(StringsTable{{"liveui_large_awards", "奖励："}});
        window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, kBarWidth, 768));
    }

    // The texts go in before the layout because the labels' widths decide where the views after
    // them start. The window keeps the bar as a subview, so dropping the returned pointer alone
    // does not destroy it.
    std::shared_ptr<QVTToolBarView> makeBar(bool isPad) {
        auto bar = QVTToolBarView::toolBarView(isPad, manager_);
        bar->setFrame(CGRectMake(0, 0, kBarWidth, 60));
        window_->addSubview(bar);
        bar->classStateLabel()->setText("上课中");
        bar->classTitleLabel()->setText("Fractions, lesson 3");
        bar->durationTimeLabel()->setText("00:12:45");
        bar->layoutIfNeeded();
        return bar;
    }

    testing::TempDir temp_;
    std::shared_ptr<QVTLiveRoomManager> manager_;
    std::shared_ptr<UIWindow> window_;
};

TEST_F(ToolBarViewTest, LaysOutThePadValuesOnAPadAndKeepsThePhoneOnes) {
    struct Case {
        bool isPad;
        CGFloat backX, stateGap, timeGap, timeWidth, timeHeight, radius, clockX, durationGap;
        CGFloat titleFont, durationFont;
    };
    // On the pad the back button ends at 14 + 30 = 44, so the state label starts at 48; on the
    // phone it ends at 40 and the label starts at 42. Each radius is half the box height, which
    // gives round ends.
    const Case cases[] = {
        {true, 14, 4, 30, 96, 24, 12, 10, 6, 18, 14},
        {false, 10, 2, 20, 80, 20, 10, 8, 4, 14, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isPad ? "pad" : "phone");
        auto bar = makeBar(c.isPad);
        const CGRect back = bar->backButton()->frame();
        EXPECT_EQ(back.origin.x, c.backX);
        EXPECT_EQ(back.size.width, 30);
        EXPECT_EQ(bar->classStateLabel()->frame().origin.x, (back).maxX() + c.stateGap);
        const CGRect time = bar->timeView()->frame();
        EXPECT_EQ(time.origin.x, (bar->classTitleLabel()->frame()).maxX() + c.timeGap);
        EXPECT_EQ(time.size.width, c.timeWidth);
        EXPECT_EQ(time.size.height, c.timeHeight);
        // Half of the bar's height of 60, so the box is centred vertically.
        EXPECT_EQ((time).midY(), 30);
        EXPECT_EQ(bar->timeView()->layer()->cornerRadius(), c.radius);
        // The clock picture and the duration sit inside the box.
        const CGRect clock = bar->timeImageView()->frame();
        EXPECT_EQ(clock.origin.x, c.clockX);
        EXPECT_EQ(bar->durationTimeLabel()->frame().origin.x, (clock).maxX() + c.durationGap);
        for (const auto& label : {bar->classStateLabel(), bar->classTitleLabel()}) {
            EXPECT_EQ(label->font().pointSize(), c.titleFont);
            EXPECT_EQ(label->font().weight(), UIFontWeightMedium);
        }
        EXPECT_EQ(bar->durationTimeLabel()->font().pointSize(), c.durationFont);
        EXPECT_TRUE(bar->scoreLabel()->isHidden());
        // The window would otherwise still hold this bar while the next one is measured.
        bar->removeFromSuperview();
    }
}

TEST_F(ToolBarViewTest, HiddenDetailsAndHelpButtonsLeaveNoGap) {
    auto bar = makeBar(false);
    struct Case {
        bool hideDetails, hideHelp;
        CGFloat refreshRightInset;  // from the bar's trailing edge
    };
    // Insets add up from the trailing edge as margin, button, margin. With both buttons shown that
    // is 110, so refresh ends at 1024 - 110 = 914. Hiding a button must zero its margin as well as
    // its width, or 10 points of gap would remain.
    const Case cases[] = {
        {true, false, 10 + 40 + 10},
        {false, true, 10 + 40 + 10},
        {true, true, 10},
        {false, false, 10 + 40 + 10 + 40 + 10},  // both back: 40 wide, 10 from their neighbour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hideDetails) + std::to_string(c.hideHelp));
        bar->setHideDetailsButton(c.hideDetails);
        bar->setHideHelpButton(c.hideHelp);
        bar->layoutIfNeeded();
        EXPECT_EQ(bar->isHideDetailsButton(), c.hideDetails);
        EXPECT_EQ(bar->isHideHelpButton(), c.hideHelp);
        EXPECT_EQ(bar->detailsButtonWidth()->constant(), c.hideDetails ? 0 : 40);
        EXPECT_EQ(bar->detailTrailing()->constant(), c.hideDetails ? 0 : 10);
        EXPECT_EQ(bar->helpBtnWidth()->constant(), c.hideHelp ? 0 : 40);
        EXPECT_EQ(bar->helpTrailing()->constant(), c.hideHelp ? 0 : 10);
        EXPECT_EQ(bar->detailsButton()->frame().size.width, c.hideDetails ? 0 : 40);
        EXPECT_EQ(bar->detailsButton()->isHidden(), c.hideDetails);
        EXPECT_EQ(bar->helpButton()->isHidden(), c.hideHelp);
        EXPECT_EQ((bar->refreshBtn()->frame()).maxX(), kBarWidth - c.refreshRightInset);
    }
    // The last row leaves both buttons shown, so details ends at 1014 and help, after 40 of button
    // and 10 of margin, at 964.
    EXPECT_EQ((bar->detailsButton()->frame()).maxX(), kBarWidth - 10);
    EXPECT_EQ((bar->helpButton()->frame()).maxX(), kBarWidth - 60);
}

TEST_F(ToolBarViewTest, TheAwardScoreShowsOnlyAboveZero) {
    auto bar = makeBar(true);
    // The text is written even when the label stays hidden, so 0 and -3 still change it.
    const std::tuple<std::int64_t, bool, const char*> cases[] = {
        {7, true, "奖励：7"}, {0, false, "奖励：0"}, {-3, false, "奖励：-3"}, {120, true, "奖励：120"}};
    for (const auto& [score, shown, text] : cases) {
        SCOPED_TRACE(score);
        bar->addLargeClassScore(score);
        EXPECT_EQ(bar->score(), score);
        EXPECT_EQ(bar->scoreLabel()->isHidden(), !shown);
        EXPECT_EQ(bar->scoreLabel()->text(), text);
    }
}

class CountingToolBarDelegate : public QVTToolBarViewDelegate {
public:
    void toolBarRefreshDelegate() override { ++refreshes; }
    int refreshes = 0;
};

TEST_F(ToolBarViewTest, TheRefreshButtonReachesADelegateThatIsStillThere) {
    auto bar = makeBar(false);
    const CGRect refresh = bar->refreshBtn()->frame();
    const CGPoint centre{(refresh).midX(), (refresh).midY()};

    auto gone = std::make_shared<CountingToolBarDelegate>();
    bar->setToolBarDelegate(gone);
    // This was the only owner, so the delegate is destroyed here, and the tap below must cope with
    // a bar whose delegate has gone.
    gone.reset();
    window_->tap(centre);  // nobody to tell: nothing breaks

    auto delegate = std::make_shared<CountingToolBarDelegate>();
    bar->setToolBarDelegate(delegate);
    window_->tap(centre);
    EXPECT_EQ(delegate->refreshes, 1);
    advance(1);
    window_->tap(centre);
    EXPECT_EQ(delegate->refreshes, 2);
}

TEST_F(ToolBarViewTest, FlagsHideWhatTheyName) {
    auto bar = makeBar(false);
    bar->setHideRefreshButton(true);
    bar->setHideDurationTimeLabel(true);
    bar->setHideNetQualityImgView(true);
    EXPECT_TRUE(bar->refreshBtn()->isHidden());
    EXPECT_TRUE(bar->durationTimeLabel()->isHidden());
    // Only a flag: the callers pass it where no quality icon is shown.
    EXPECT_TRUE(bar->isHideNetQualityImgView());
    EXPECT_FALSE(bar->netQualityImgView()->isHidden());
    // Each flag must work both ways, so the same views have to come back.
    bar->setHideRefreshButton(false);
    bar->setHideDurationTimeLabel(false);
    EXPECT_FALSE(bar->refreshBtn()->isHidden());
    EXPECT_FALSE(bar->durationTimeLabel()->isHidden());
    EXPECT_FALSE(bar->isHideRefreshButton());
}

// Whoever follows the bar (the grouped room in full screen) gets its state at once, then each change.
TEST_F(ToolBarViewTest, ItsHiddenStateIsObservable) {
    auto bar = makeBar(false);
    bar->setHidden(true);
    std::vector<bool> seen;
    DisposeBag bag;
    // values() starts with the current state, which gives the first true. Setting true again is no
    // change and adds nothing, so only false and true follow.
    bar->observedHidden().values().subscribeNext([&](const bool& hidden) { seen.push_back(hidden); }).disposedBy(bag);
    bar->setHidden(true);
    bar->setHidden(false);
    bar->setHidden(true);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(ToolBarViewTest, OutletsTheOwnerKeepsOutliveTheBar) {
    auto bar = makeBar(true);
    auto timeBox = bar->timeView();
    auto back = bar->backButton();
    std::weak_ptr<QVTToolBarView> weakBar = bar;
    // The window's reference has to go before the reset. The expiry check then shows that the two
    // outlets held here do not keep the bar alive in return.
    bar->removeFromSuperview();
    bar.reset();
    EXPECT_TRUE(weakBar.expired());
    // What the bar laid out no longer binds the views it leaves behind.
    timeBox->setFrame(CGRectMake(0, 0, 50, 10));
    // The pad's box is 96 wide while the bar lays it out, so keeping 50 shows that the width
    // constraint no longer applies.
    timeBox->layoutIfNeeded();
    EXPECT_EQ(timeBox->frame().size.width, 50);
    window_->addSubview(back);
    // Lets the frame set next decide the position; x staying at 5 and not 14 shows that the bar's
    // leading constraint is gone.
    back->setTranslatesAutoresizingMaskIntoConstraints(true);
    back->setFrame(CGRectMake(5, 5, 20, 20));
    window_->layoutIfNeeded();
    EXPECT_EQ(back->frame().origin.x, 5);
}

}  // namespace
}  // namespace qvt
