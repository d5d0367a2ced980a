// The hand-up button: one start and one finish per raise, the keep time on the room's clock.

#include "LiveUI/LargeClass/View/QVTHandUpView.h"
#include "LiveUI/support/ScreenTest.h"

#include "Platform/UIKit/UIButton.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Taps the hand-up button and moves the test's time on, then checks the view's own state and the
// delegate calls it caused. The recorder keeps both kinds of call in one list, so a single
// comparison catches a missing, doubled or misordered call. The fixture builds a new view and
// recorder for each test and links them before the view is shown.
struct HandUpRecorder : QVTHandUpViewDelegate {
    std::vector<std::string> calls;
    void onStartHandUp() override { calls.push_back("start"); }
    void onFinishHandUp() override { calls.push_back("finish"); }
};

class HandUpViewTest : public testing::ScreenTest {
protected:
    // Member initialisers run before this body, so recorder already exists when it becomes the
    // delegate, though it is declared after hand.
    HandUpViewTest() {
        hand = std::make_shared<QVTHandUpView>(context->services);
        hand->delegate = recorder;
        hand->setFrame(CGRectMake(100, 100, 60, 60));
        showView(hand);
        pump();
    }
    std::shared_ptr<QVTHandUpView> hand;
    std::shared_ptr<HandUpRecorder> recorder = std::make_shared<HandUpRecorder>();
    using Calls = std::vector<std::string>;
};

TEST_F(HandUpViewTest, ARaiseLastsTheKeepTimeAndEndsOnce) {
    // Zero and negative keep times both fall back to 30 seconds.
    const struct {
        double keep;
        double lasts;
    } cases[] = {{0, 30}, {-3, 30}, {2.5, 2.5}};
    for (const auto& c : cases) {
        recorder->calls.clear();
        hand->lianMaiHandUpKeepTime = c.keep;
        ASSERT_TRUE(tap(hand->handUpButton()));
        EXPECT_TRUE(hand->isHanding());
        EXPECT_TRUE(hand->handUpButton()->isSelected());
        // Looks 0.2 s either side of the end: for 2.5 the hand is still up at 2.3 and down at 2.7.
        passTime(c.lasts - 0.2, 0.1);
        EXPECT_TRUE(hand->isHanding()) << c.keep;
        passTime(0.4, 0.1);
        EXPECT_FALSE(hand->isHanding()) << c.keep;
        EXPECT_FALSE(hand->handUpButton()->isSelected());
        EXPECT_EQ(recorder->calls, (Calls{"start", "finish"})) << c.keep;
    }
}

TEST_F(HandUpViewTest, ASecondTapOrTheRoomsCancelLowersAtOnce) {
    ASSERT_TRUE(tap(hand->handUpButton()));
    passTime(3);
    ASSERT_TRUE(tap(hand->handUpButton()));
    EXPECT_FALSE(hand->isHanding());
    EXPECT_EQ(recorder->calls, (Calls{"start", "finish"}));
    // Cancelling a lowered hand says nothing.
    hand->cancelHandUpAnimation();
    EXPECT_EQ(recorder->calls, (Calls{"start", "finish"}));
    ASSERT_TRUE(tap(hand->handUpButton()));
    hand->cancelHandUpAnimation();
    EXPECT_EQ(recorder->calls, (Calls{"start", "finish", "start", "finish"}));
}

TEST_F(HandUpViewTest, AQuickReRaiseIsNotEndedByTheEarlierRaisesTimer) {
    hand->lianMaiHandUpKeepTime = 10;
    ASSERT_TRUE(tap(hand->handUpButton()));
    passTime(1);
    ASSERT_TRUE(tap(hand->handUpButton()));  // down
    passTime(0.5);
    ASSERT_TRUE(tap(hand->handUpButton()));  // up again at 1.5 s
    // The first raise would have ended at 10 s.
    passTime(9);
    EXPECT_TRUE(hand->isHanding());
    EXPECT_EQ(recorder->calls, (Calls{"start", "finish", "start"}));
    // The second raise began at 1.5 s and is due at 11.5 s: the check above stood at 10.5 s, and
    // this step reaches 11.7 s.
    passTime(1.2);
    EXPECT_FALSE(hand->isHanding());
    EXPECT_EQ(recorder->calls, (Calls{"start", "finish", "start", "finish"}));
}

}  // namespace
}  // namespace qvt
