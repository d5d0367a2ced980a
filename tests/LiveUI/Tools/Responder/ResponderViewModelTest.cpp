// The race to answer: the countdown, one press until the time-out, results and the answer sent.

#include "LiveUI/support/ToolStage.h"

#include "LiveUI/support/ScreenTest.h"
#include "Platform/UIKit/UIColor.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Records what the race tells its host (besides placing the view, which the host does).
class RaceWatcher : public testing::ToolStage {
public:
    using ToolStage::ToolStage;
    // Plain counts rather than flags, so a test can tell one press or time-out from two.
    int pressed = 0, timeOuts = 0, closes = 0;
    std::vector<std::pair<std::string, std::string>> results;
    void responderViewModelResponderButtonClicked(QVTResponderViewModel&, QVTSCResponderView&) override { ++pressed; }
    void responderViewModelResponderTimeOut(QVTResponderViewModel&, QVTSCResponderView*) override { ++timeOuts; }
    void responderCloseWithResponderViewModel(QVTResponderViewModel&) override { ++closes; }
    void responderViewModelResponderResult(QVTResponderViewModel&, const std::string& id, const std::string& name) override {
        results.emplace_back(id, name);
    }
};

// Drives the race as the room would: a command goes in through the host's message handler, and the
// tests then read the view it produced. A null race() means that no race is open.
class ResponderToolTest : public testing::ScreenTest {
protected:
    ResponderToolTest() {
        top = std::make_shared<UIView>(window->bounds());
        showView(top);
        // The frame's centre is 100 + 600 / 2 = 400 across and 100 + 400 / 2 = 300 down. The tests
        // expect the race there and tap that point, so a change here must be carried into them.
        host = std::make_shared<RaceWatcher>(context, top, CGRect{{100, 100}, {600, 400}});
    }
    // Wraps the command in the "responder" envelope that the host receives, then pumps so that the
    // effect can be checked straight after the call. Text that is not valid JSON makes the parse
    // throw.
    void send(const char* command) {
        host->handleMessage({{"api", "responder"}, {"command", boost::json::parse(command)}});
        pump();
    }
    std::shared_ptr<QVTSCResponderView> race() { return host->responderViewModel()->responderView(); }
    // The countdown is read from the title for the disabled state, because the button stays
    // disabled while the digits run. No race and no title both give "".
    std::string digit() {
        auto r = race();
        return r ? r->responderButton()->titleForState(UIControlStateDisabled).value_or("") : "";
    }
    // Being enabled is not enough: the view must also still be in a superview, so a race taken off
    // the screen does not count as pressable.
    bool pressable() {
        auto r = race();
        return r && r->superview() && r->responderButton()->isEnabled();
    }

    std::shared_ptr<UIView> top;
    std::shared_ptr<RaceWatcher> host;
};

TEST_F(ResponderToolTest, CountsThreeTwoOneThenTakesOnePressUntilTheTimeOut) {
    send(R"({"cmd":"start","id":"r1","timeout":10})");
    ASSERT_TRUE(race());
    EXPECT_EQ(race()->superview(), top);
    EXPECT_DOUBLE_EQ(race()->frame().midX(), 400);
    EXPECT_DOUBLE_EQ(race()->frame().midY(), 300);
    EXPECT_EQ(digit(), "3");
    EXPECT_FALSE(pressable());
    // The extra 0.1 s carries the clock past the step at 1 s. The two waits of 1 s that follow
    // then end at 2.1 s and 3.1 s, again just past a step.
    passTime(1.1, 0.1);
    EXPECT_EQ(digit(), "2");
    passTime(1, 0.1);
    EXPECT_EQ(digit(), "1");
    EXPECT_FALSE(pressable());
    passTime(1, 0.1);
    EXPECT_TRUE(pressable());
    ASSERT_TRUE(tap(race()->responderButton()));
    EXPECT_EQ(host->pressed, 1);
    EXPECT_FALSE(race()->responderButton()->isEnabled());
    // A second press is not possible.
    tapAt({400, 300});
    EXPECT_EQ(host->pressed, 1);
    // The race has run 3.1 + 6.8 = 9.9 s here, just under its 10 s limit, and the next 0.2 s
    // crosses it. The limit therefore counts from the start command, countdown included, and the
    // press does not end it.
    passTime(6.8, 0.1);
    EXPECT_TRUE(race());
    passTime(0.2, 0.1);
    EXPECT_FALSE(race());
    EXPECT_EQ(host->timeOuts, 1);
    EXPECT_EQ(host->closes, 1);
}

TEST_F(ResponderToolTest, ASecondStartRestartsTheCountdownAndTheTimeOut) {
    send(R"({"cmd":"start","id":"r1","timeout":10})");
    const auto first = race();
    // Stops just past the second step, with the first countdown's last step due about 0.95 s
    // later. The 1.5 s wait below covers that moment, while the second countdown still has half
    // its 3 s to go.
    passTime(2.05, 0.1);
    EXPECT_EQ(digit(), "1");
    send(R"({"cmd":"start","id":"r2","timeout":10})");
    // A second start reuses the view on screen and replaces the race id, so a pointer to the view
    // stays valid across starts.
    EXPECT_EQ(race(), first);
    EXPECT_EQ(host->responderViewModel()->responderID(), "r2");
    EXPECT_EQ(digit(), "3");
    // The first countdown's later steps do not open the button early.
    passTime(1.5, 0.1);
    EXPECT_FALSE(pressable());
    passTime(8.4, 0.1);  // 9.9 s after the second start: still on
    EXPECT_TRUE(race());
    passTime(0.2, 0.1);
    EXPECT_FALSE(race());
}

TEST_F(ResponderToolTest, ResultsAnnounceTheWinnerOnlyWithTwoTexts) {
    // Toasts show from 5 s after entering the class.
    context->services.roomManager->setIsInClass(true);
    passTime(6, 0.5);
    struct Case {
        const char* command;
        bool closes;
    };
    // The winner's id has to be present and be a string. The number 123 and the missing id
    // announce nobody and leave the race open.
    for (const auto& c : std::vector<Case>{{R"({"cmd":"result","winuserid":123,"winusername":"Ann"})", false},
                                           {R"({"cmd":"result","winusername":"Ann"})", false},
                                           {R"({"cmd":"result","winuserid":"U2","winusername":"Ann"})", true}}) {
        SCOPED_TRACE(c.command);
        send(R"({"cmd":"start","id":"r1","timeout":30})");
        send(c.command);
        EXPECT_EQ(!race(), c.closes);
        // Ends the race that the first two cases leave open, so the next start does not count as a
        // restart. After the third case it reaches a host whose race has already closed.
        send(R"({"cmd":"close"})");
    }
    ASSERT_EQ(host->results.size(), 1u);
    EXPECT_EQ(host->results[0], std::make_pair(std::string("U2"), std::string("Ann")));
    // The old time-out of a closed race does nothing.
    const int timeOuts = host->timeOuts;
    // Longer than the 30 s limit given to the three races above, so a timer left over from one of
    // them would have fired by now.
    passTime(31, 0.5);
    EXPECT_EQ(host->timeOuts, timeOuts);
}

TEST_F(ResponderToolTest, NoTimeOutKeepsTheRaceUntilClosed) {
    // A limit of zero and a missing limit mean the same: no time-out at all.
    for (const char* start : {R"({"cmd":"start","id":"r1","timeout":0})", R"({"cmd":"start","id":"r1"})"}) {
        send(start);
        passTime(60, 1);
        EXPECT_TRUE(race());
        send(R"({"cmd":"close"})");
        EXPECT_FALSE(race());
    }
}

TEST(ResponderAnswer, TheAnswerNamesTheRaceTheStudentAndTheRoom) {
    const auto answer = QVTResponderViewModel::answerMessage("r1", "U1", "Ann", "900");
    ASSERT_TRUE(answer);
    // Both sides are parsed before comparing, so spacing and the order of members do not matter.
    EXPECT_EQ(boost::json::parse(*answer),
              boost::json::parse(R"({"api":"responder","version":"1.0","command":{"cmd":"answer","id":"r1","userid":"U1",)"
                                 R"("username":"Ann","roomid":"900"}})"));
    // An empty user id or room id gives no message at all, rather than one with a blank field.
    EXPECT_FALSE(QVTResponderViewModel::answerMessage("r1", "", "Ann", "900"));
    EXPECT_FALSE(QVTResponderViewModel::answerMessage("r1", "U1", "Ann", ""));
    // A name with quotes stays text.
    const auto quoted = QVTResponderViewModel::answerMessage("r1", "U1", "A\"n}", "900");
    ASSERT_TRUE(quoted);
    // Unescaped, the quote in the name would end the string early and the parse would throw.
    EXPECT_EQ(boost::json::parse(*quoted).at("command").at("username"), "A\"n}");
}

}  // namespace
}  // namespace qvt
