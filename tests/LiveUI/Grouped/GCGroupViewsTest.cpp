// The grouped class's own views: the group tool bar, the group name and award view, the reminders.

#include "LiveUI/Grouped/QVTGCGroupViews.h"

#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// Drives the group tool bar, the name tile and the reminder through taps, setters and passing
// time, then checks labels, visibility and delegate calls. Two small delegates record what the
// views report: this one keeps an ordered list of calls, the reminder's keeps a count. Each tool
// bar test must call its build step first, since the bar does not exist before it. Reminder tests
// create their views one by one and start each countdown by showing it. Time steps land just past
// or just short of a deadline, so their sums matter.
class ToolBarLog final : public QVTGGGroupToolViewDelegate {
public:
    std::vector<std::string> calls;
    void handUpButtonHandUpAction(UIButton&) override { calls.push_back("handUp"); }
    void handUpButtonHandOffAction(UIButton&) override { calls.push_back("handOff"); }
    void chatButtonClick(UIButton&) override { calls.push_back("chat"); }
    void handerTearchClickAction(UIButton&) override { calls.push_back("teacher"); }
    void buttonPressedLeaderboardClickAction(UIButton&) override { calls.push_back("leaderboard"); }
    void fullscreenButtonClickAction(UIButton&, bool on) override { calls.push_back(on ? "fullscreen 1" : "fullscreen 0"); }
};

class GroupToolBarTest : public testing::ScreenTest {
protected:
    std::shared_ptr<QVTGCGroupToolView> bar;
    std::shared_ptr<UIButton> beneath;
    std::shared_ptr<ToolBarLog> log = std::make_shared<ToolBarLog>();
    // Raised by the handler on the button beneath, which shows whether a touch got through the
    // bar.
    int beneathTaps = 0;

    // Creates the views and lays them out; the tests use bar and beneath only after this.
    void build() {
        // A button under the overlay, where the courseware would be.
        beneath = std::make_shared<UIButton>(CGRectMake(100, 100, 200, 200));
        beneath->addTarget([this](UIControl&) { ++beneathTaps; }, UIControlEventTouchUpInside);
        auto root = std::make_shared<UIView>(window->bounds());
        root->addSubview(beneath);
        bar = QVTGCGroupToolView::make(window->bounds(), context->services);
        bar->delegate = log;
        // Added after the button and given the whole window, so the bar lies over it and a tap on
        // the button has to pass through the bar's empty area.
        root->addSubview(bar);
        showView(root);
        pump();
    }
};

TEST_F(GroupToolBarTest, ColumnHangsFromTheLowerRightAndTouchesElsewhereReachTheCourseware) {
    build();
    const CGRect full = bar->fullscreenButton()->frame();
    // The button ends 26 points from the right and bottom edges. In a window 1024 wide it would
    // span 938 to 998.
    EXPECT_DOUBLE_EQ(full.maxX(), window->bounds().width() - 26);
    EXPECT_DOUBLE_EQ(full.maxY(), window->bounds().height() - 26);
    EXPECT_DOUBLE_EQ(full.width(), 60);
    EXPECT_DOUBLE_EQ(bar->chatButton()->frame().maxY(), full.minY() - 20);
    EXPECT_DOUBLE_EQ(bar->tearchButton()->frame().maxX(), full.maxX());

    // Expects the touch to reach the button under the bar, so the bar must not swallow touches
    // outside its own controls.
    ASSERT_TRUE(tap(beneath));
    EXPECT_EQ(beneathTaps, 1);
    ASSERT_TRUE(tap(bar->leaderboardButton()));
    ASSERT_TRUE(tap(bar->tearchButton()));
    ASSERT_TRUE(tap(bar->chatButton()));
    ASSERT_TRUE(tap(bar->fullscreenButton()));
    ASSERT_TRUE(tap(bar->fullscreenButton()));
    // The list holds the calls in tap order. Two taps on the full-screen button report on and then
    // off, which leaves the bar out of full screen at the end.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"leaderboard", "teacher", "chat", "fullscreen 1", "fullscreen 0"}));
    EXPECT_FALSE(bar->fullscreenOn());
}

TEST_F(GroupToolBarTest, HidingFollowsFullScreen) {
    build();
    // One row: the two settings, then which buttons they should hide.
    struct Case {
        bool fullscreen, hidden;
        bool teacherHidden, leaderboardHidden, chatHidden;
    };
    // Outside full screen, hiding changes nothing. Full screen alone hides the teacher button, and
    // only both together hide the leaderboard and chat as well.
    for (const Case& c : std::vector<Case>{{false, false, false, false, false},
                                           {false, true, false, false, false},
                                           {true, false, true, false, false},
                                           {true, true, true, true, true}}) {
        // The same bar serves every row, so each one starts from the state the previous row left
        // and must set both values.
        bar->setFullscreenOn(c.fullscreen);
        bar->setHidden(c.hidden);
        SCOPED_TRACE(std::to_string(c.fullscreen) + std::to_string(c.hidden));
        // The bar itself never reads as hidden here, even after setHidden(true); the setting acts
        // on its buttons, and the full-screen button stays in every row.
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(bar->tearchButton()->isHidden(), c.teacherHidden);
        EXPECT_EQ(bar->leaderboardButton()->isHidden(), c.leaderboardHidden);
        EXPECT_EQ(bar->chatButton()->isHidden(), c.chatHidden);
        EXPECT_FALSE(bar->fullscreenButton()->isHidden());
    }
}

// Each tip that has text starts its own two seconds, and a later tip does not cancel the earlier
// ones. Whichever period ends first hides the bubble, whatever it shows by then.
TEST_F(GroupToolBarTest, EachTipHasItsOwnTwoSecondsAndAnEmptyTipChangesNothing) {
    build();
    auto label = bar->tearchTipsLabel();
    auto bubble = bar->tearchTipsView();
    // Remembered so that the check holds whatever text the label starts with.
    const auto initial = label->text().value_or("");
    // An empty tip neither shows the bubble nor touches its text, and arms no hiding of its own.
    bar->setTeatchTipsMessage("");
    EXPECT_TRUE(bubble->isHidden());
    EXPECT_EQ(label->text().value_or(""), initial);
    bar->setTeatchTipsMessage("first");  // t = 0: hides at 2
    EXPECT_FALSE(bubble->isHidden());
    passTime(1);
    bar->setTeatchTipsMessage("second");  // t = 1: hides at 3
    // Sent while a tip is up: the text must stay "second" and the bubble must stay visible.
    bar->setTeatchTipsMessage("");
    EXPECT_EQ(label->text().value_or(""), "second");
    // t = 1.9, just before the first tip's end.
    passTime(0.9);
    EXPECT_FALSE(bubble->isHidden());
    // t = 2.05, just after the first tip's end but well before the second's at 3.
    passTime(0.15);
    // The first tip's two seconds took the second one down with it.
    EXPECT_TRUE(bubble->isHidden());
    // Hiding also clears the text.
    EXPECT_EQ(label->text().value_or(""), "");
    passTime(0.45);
    bar->setTeatchTipsMessage("third");  // t = 2.5: the second's own two seconds still run out at 3
    // t = 2.9, so the third tip is still up.
    passTime(0.4);
    EXPECT_FALSE(bubble->isHidden());
    EXPECT_EQ(label->text().value_or(""), "third");
    // t = 3.05: the third tip goes after about half a second because the second one's period has
    // ended.
    passTime(0.15);
    EXPECT_TRUE(bubble->isHidden());
    // The third's own end at 4.5 finds nothing more to hide, and nothing shows again.
    passTime(1.6);
    EXPECT_TRUE(bubble->isHidden());
}

TEST_F(GroupToolBarTest, HandUpIsOfferedOnlyWhileAskedAndSendsPressAndRelease) {
    build();
    EXPECT_TRUE(bar->handupButton()->isHidden());
    bar->setShouldShowHandUp(true);
    pump();
    ASSERT_TRUE(tap(bar->handupButton()));
    // One tap yields both calls, the press first and the release after it.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"handUp", "handOff"}));
    bar->setShouldShowHandUp(false);
    EXPECT_TRUE(bar->handupButton()->isHidden());
}

TEST(GroupNameView, AwardsIgnoreNegativeTotals) {
    QVTGCGroupNameView tile;
    tile.setGroupName("Lions");
    EXPECT_EQ(tile.groupName(), "Lions");
    tile.setAwards(12);
    EXPECT_EQ(tile.awardsLabel()->text().value_or(""), "12");
    // A negative total is dropped whole: both the stored value and the label keep 12.
    tile.setAwards(-1);
    EXPECT_EQ(tile.awards(), 12);
    EXPECT_EQ(tile.awardsLabel()->text().value_or(""), "12");
}

// The flag answers whether the hide action is implemented, so one class can play both a delegate
// that wants the call and one that does not.
class ReminderLog final : public QVTGCGroupReminderViewDelegate {
public:
    explicit ReminderLog(bool implements) : implements(implements) {}
    bool implements;
    int hides = 0;
    void reminderHideAction() override { ++hides; }
    bool implementsReminderHideAction() const override { return implements; }
};

class GroupReminderTest : public testing::ScreenTest {
protected:
    // Places the reminder in the window without starting it. The returned pointer keeps the view
    // alive, so a test can still inspect it after it has left the window.
    std::shared_ptr<QVTGCGroupReminderView> make() {
        auto view = QVTGCGroupReminderView::make(window->bounds(), context->services);
        window->addSubview(view);
        return view;
    }
    std::string number(const std::shared_ptr<QVTGCGroupReminderView>& r) { return r->numberLabel()->text().value_or(""); }
};

TEST_F(GroupReminderTest, SearchCountsDownThenTheJoinedTextCountsTwoAndHides) {
    auto reminder = make();
    auto log = std::make_shared<ReminderLog>(true);
    reminder->delegate = log;
    // Sets where the search countdown starts: 30 shows as "30s" at once and as "29s" after the
    // first second.
    reminder->setGraceTime(30);
    reminder->showAnimated(true);
    EXPECT_EQ(number(reminder), "30s");
    passTime(1.01);
    EXPECT_EQ(number(reminder), "29s");
    reminder->setGroupName("Lions");
    // Switching mode while the search is still counting restarts the number at 2, dropping the 29
    // seconds that were left.
    reminder->setMode(QVTGCGroupReminderView::Joined);
    EXPECT_NE(reminder->textLabel()->text().value_or("").find("Lions"), std::string::npos);
    EXPECT_EQ(number(reminder), "2s");
    passTime(1.01);
    EXPECT_EQ(number(reminder), "1s");
    // With one second left the delegate must not have been told yet.
    EXPECT_EQ(log->hides, 0);
    passTime(1.01);
    EXPECT_EQ(number(reminder), "0s");
    // The call comes as the number reaches zero, exactly once. Leaving the superview is checked
    // only half a second later.
    EXPECT_EQ(log->hides, 1);
    passTime(0.5);
    EXPECT_FALSE(reminder->superview());
}

TEST_F(GroupReminderTest, EachReminderKeepsItsOwnPeriod) {
    auto searching = make();
    searching->setGraceTime(30);
    searching->showAnimated(true);
    // Started while the first is still counting, so both run side by side with different periods.
    auto joined = make();
    joined->setMode(QVTGCGroupReminderView::Joined);
    joined->showAnimated(true);
    passTime(1.01);
    // A second reminder placed in a group does not shorten the first one's search countdown.
    EXPECT_EQ(searching->period(), 30u);
    EXPECT_EQ(number(searching), "29s");
    // About 3 seconds in all, so 30 has dropped to 27. The joined reminder's two seconds are over
    // by now, and its end must not stop the search.
    passTime(2);
    EXPECT_EQ(number(searching), "27s");
    EXPECT_TRUE(searching->isCounting());
}

TEST_F(GroupReminderTest, HideActionOnlyWhenTheDelegateAnswersItAndCloseTellsNoOne) {
    auto reminder = make();
    auto silent = std::make_shared<ReminderLog>(false);
    reminder->delegate = silent;
    reminder->setMode(QVTGCGroupReminderView::JoinedLate);
    reminder->showAnimated(true);
    // Just past the two-second countdown: it has finished, yet the delegate that does not answer
    // the action gets no call.
    passTime(2.1);
    EXPECT_EQ(silent->hides, 0);
    EXPECT_FALSE(reminder->isCounting());

    auto closing = make();
    auto log = std::make_shared<ReminderLog>(true);
    closing->delegate = log;
    closing->setGraceTime(30);
    closing->showAnimated(true);
    pump();
    ASSERT_TRUE(tap(closing->closeButton()));
    // Closing stops the countdown at once, while the removal from the window is given half a
    // second.
    EXPECT_FALSE(closing->isCounting());
    passTime(0.5);
    EXPECT_FALSE(closing->superview());
    // This delegate does answer the hide action, so zero shows that closing by hand takes a path
    // that does not report.
    EXPECT_EQ(log->hides, 0);
}

}  // namespace
}  // namespace qvt
