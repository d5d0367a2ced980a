/*
 * Sends touches through a window and checks what gesture recognisers, plain views and controls
 * report for them. A test hangs recognisers or subviews on the fixture's board, moves fingers in
 * window coordinates, and compares what the callbacks logged with an expected sequence. Time
 * passes when a test calls advance, so a long press or a double tap's interval is stepped through
 * explicitly. Recognisers go back to Possible after a gesture, which lets one test run several
 * gestures on the same objects, and logs are cleared between them where the next check needs a
 * fresh start.
 */
#include "Platform/UIKit/UIControl.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// The board covers the whole window from the origin, so a point given to the window has the same
// coordinates on the board. Tests rely on this when they compare locations and translations with
// the points they sent.
class Touches : public testing::ClockTest {
protected:
    Touches() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 400));
        board = std::make_shared<UIView>(CGRectMake(0, 0, 400, 400));
        window->addSubview(board);
    }
    ~Touches() override {
        // No recogniser may stay in a half-finished gesture for the next test.
        advance(1);
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> board;
};

// Records what reaches a view.
class TouchLog : public UIView {
public:
    using UIView::UIView;
    // The set's size goes into the entry, so "began1" also proves that a single finger arrived.
    // None of the four overrides calls the base class, so a touch logged here is not passed
    // further by this view.
    void touchesBegan(const UITouchSet& t, UIEvent*) override { log.push_back("began" + std::to_string(t.size())); }
    void touchesMoved(const UITouchSet&, UIEvent*) override { log.push_back("moved"); }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log.push_back("cancelled"); }
    std::vector<std::string> log;
};

const char* stateName(UIGestureRecognizerState s) {
    switch (s) {
        case UIGestureRecognizerState::Possible: return "possible";
        case UIGestureRecognizerState::Began: return "began";
        case UIGestureRecognizerState::Changed: return "changed";
        case UIGestureRecognizerState::Ended: return "ended";
        case UIGestureRecognizerState::Cancelled: return "cancelled";
        case UIGestureRecognizerState::Failed: return "failed";
    }
    // Reached just for a value outside the listed enumerators. With no default label in the
    // switch, compilers can warn when a new state is added and not named here.
    return "?";
}

// Carries no data because its lifetime is what matters: an action registered with an owner is tied
// to that object.
class Owner {};

// ---- Taps ----

struct TapCase {
    const char* name;
    // Gaps are relative to the previous tap, not to the start: {0, 0.1, 0.6} taps at 0, 0.1 and
    // 0.7 s. The first two make a double tap and the third, 0.6 s later, stands alone, giving one
    // single and one double.
    std::vector<double> gapsBeforeTaps;  // seconds on the clock before each tap (first entry: before the first)
    int singles, doubles;
};

class TapVersusDoubleTap : public Touches, public ::testing::WithParamInterface<TapCase> {};

// Runs the same two recognisers on one view for every sequence. The cases put the limit for a pair
// between 0.2 s, which still counts as a double tap, and 0.5 s, which gives two singles.
TEST_P(TapVersusDoubleTap, SingleTapWaitsForTheDoubleTapToFail) {
    const auto& c = GetParam();
    auto single = std::make_shared<UITapGestureRecognizer>();
    auto twice = std::make_shared<UITapGestureRecognizer>();
    twice->numberOfTapsRequired = 2;
    // Without this dependency the single tap could fire on the first lift, and a quick pair would
    // then count as a single as well as a double.
    single->requireGestureRecognizerToFail(twice);
    int singles = 0, doubles = 0;
    single->addTarget([&](UIGestureRecognizer& r) {
        EXPECT_EQ(r.state(), UIGestureRecognizerStateRecognized);
        ++singles;
    });
    twice->addTarget([&](UIGestureRecognizer&) { ++doubles; });
    board->addGestureRecognizer(single);
    board->addGestureRecognizer(twice);
    for (double gap : c.gapsBeforeTaps) {
        advance(gap);
        window->tap({100, 100});
    }
    // Nothing is decided for a lone tap until the double tap's window has passed.
    if (c.gapsBeforeTaps.size() == 1) {
        EXPECT_EQ(singles, 0);
    }
    // Lets the wait after the last tap run out. A trailing lone tap is reported during this step,
    // so the totals are final afterwards.
    advance(1);
    EXPECT_EQ(singles, c.singles);
    EXPECT_EQ(doubles, c.doubles);
    EXPECT_EQ(single->state(), UIGestureRecognizerState::Possible);  // ready for the next gesture
}

INSTANTIATE_TEST_SUITE_P(Sequences, TapVersusDoubleTap,
                         ::testing::Values(TapCase{"oneTap", {0}, 1, 0}, TapCase{"quickPair", {0, 0.2}, 0, 1},
                                           TapCase{"slowPair", {0, 0.5}, 2, 0},
                                           TapCase{"pairThenSingle", {0, 0.1, 0.6}, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Touches, TapFailsWhenTheFingerWanders) {
    auto tap = std::make_shared<UITapGestureRecognizer>();
    int taps = 0;
    tap->addTarget([&](UIGestureRecognizer&) { ++taps; });
    board->addGestureRecognizer(tap);
    // The finger ends about 7.1 points away (5 across and 5 down), which is still a tap. The
    // second drag goes 20 points and fails, so the count stays at 1.
    window->drag({50, 50}, {{55, 55}});
    EXPECT_EQ(taps, 1);  // within 10 points
    window->drag({50, 50}, {{50, 70}});
    EXPECT_EQ(taps, 1);
}

// The recogniser sits on the same view that logs the touches. When it recognises, the view hears
// "cancelled" in place of "ended", so a view must be ready to drop its work on a cancel even
// though the finger lifted normally.
TEST_F(Touches, RecognisedTapCancelsTheTouchInTheViewUnlessToldNotTo) {
    auto target = std::make_shared<TouchLog>(CGRectMake(0, 0, 100, 100));
    board->addSubview(target);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    target->addGestureRecognizer(tap);
    window->tap({10, 10});
    EXPECT_EQ(target->log, (std::vector<std::string>{"began1", "cancelled"}));
    // The same view and recogniser are used again, so the old entries have to go before the second
    // tap is compared.
    target->log.clear();
    tap->cancelsTouchesInView = false;
    window->tap({10, 10});
    EXPECT_EQ(target->log, (std::vector<std::string>{"began1", "ended"}));
}

// ---- Long press ----

TEST_F(Touches, LongPressBeginsAfterItsDurationOnTheClock) {
    // Steps the clock to just under the duration and then up to it with the finger still, which
    // shows that time alone starts the gesture and no further touch event is needed.
    auto press = std::make_shared<UILongPressGestureRecognizer>();
    press->minimumPressDuration = 0.5;
    std::vector<std::string> states;
    auto label = std::make_shared<Owner>();
    // This form of addTarget ties the action to an owner. The local pointer keeps the owner alive
    // to the end of the test; if it went away, the states would stop being recorded.
    press->addTarget(label, [&](Owner&, UIGestureRecognizer& r) { states.push_back(stateName(r.state())); });
    board->addGestureRecognizer(press);

    auto finger = window->touchDown({100, 100});
    advance(0.49);
    EXPECT_TRUE(states.empty());
    advance(0.01);
    EXPECT_EQ(states, (std::vector<std::string>{"began"}));
    // The move covers 50 points, far more than the 15 that make the press fail further down. The
    // limit on movement applies while the press is still waiting.
    window->touchMove(finger, {150, 100});  // after it began, movement is free
    window->touchUp(finger);
    EXPECT_EQ(states, (std::vector<std::string>{"began", "changed", "ended"}));

    // Lifted early or moved too far: it fails and reports nothing.
    states.clear();
    // The first press lifts after 0.3 s of the required 0.5. The second moves 15 points straight
    // away and then stays down for a full second, so its silence comes from the movement and not
    // from a lack of time.
    finger = window->touchDown({100, 100});
    advance(0.3);
    window->touchUp(finger);
    finger = window->touchDown({100, 100});
    window->touchMove(finger, {100, 115});
    advance(1);
    window->touchUp(finger);
    EXPECT_TRUE(states.empty());
}

// ---- Pan ----

TEST_F(Touches, PanReportsTranslationVelocityAndResets) {
    // Scaled by 2 so that the same finger movement can be read in two coordinate systems: 20
    // points on the board are 10 in this view.
    auto content = std::make_shared<UIView>(CGRectMake(100, 100, 100, 100));
    content->setTransform(CGAffineTransform::scale(2, 2));
    board->addSubview(content);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    board->addGestureRecognizer(pan);
    std::vector<std::string> states;
    std::vector<CGPoint> translations;
    // The translation is read inside the action, so each entry is the value a client would see at
    // that state. The cast holds because this action is registered on a pan.
    pan->addTarget([&](UIGestureRecognizer& r) {
        states.push_back(stateName(r.state()));
        translations.push_back(static_cast<UIPanGestureRecognizer&>(r).translationInView(board.get()));
    });
    auto finger = window->touchDown({10, 10});
    window->touchMove(finger, {15, 10});  // inside the hysteresis
    EXPECT_TRUE(states.empty());
    // Puts time between the two moves. The velocity comes from the last step, 15 to 30 in 0.1 s,
    // while the translation counts from the touch down, 10 to 30. The 5 points spent inside the
    // hysteresis are therefore part of the translation.
    advance(0.1);
    window->touchMove(finger, {30, 10});
    ASSERT_EQ(states, (std::vector<std::string>{"began"}));
    EXPECT_EQ(translations.back(), CGPointMake(20, 0));
    EXPECT_NEAR(pan->velocityInView(board.get()).x, 150, 1e-9);  // 15 points in 0.1 s
    // In a view scaled by 2 the same movement is half as long.
    EXPECT_EQ(pan->translationInView(content.get()), CGPointMake(10, 0));
    EXPECT_EQ(pan->locationInView(board.get()), CGPointMake(30, 10));

    // Setting the translation moves the reference point to where the finger is now. The next move,
    // from (30, 10) to (30, 40), then reads (0, 30) and not (20, 30).
    pan->setTranslation(CGPointZero, board.get());
    window->touchMove(finger, {30, 40});
    EXPECT_EQ(translations.back(), CGPointMake(0, 30));
    pan->setTranslation(CGPointMake(5, 5), content.get());  // in content: (10, 10) on the board
    // One more point to the right is added to the (10, 10) just set, which gives (11, 10) on the
    // board.
    window->touchMove(finger, {31, 40});
    EXPECT_EQ(translations.back(), CGPointMake(11, 10));
    window->touchUp(finger);
    EXPECT_EQ(states.back(), "ended");
    // The action saw "ended", but by the time touchUp returns the recogniser has already reset.
    // The final state must be read inside the action.
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible);
}

// Shows both sides of the minimum of two: a single finger that travels far is ignored, and a
// running gesture ends as soon as one of its two fingers is gone.
TEST_F(Touches, PanCountsOnlyTheAllowedNumberOfFingers) {
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->minimumNumberOfTouches = 2;
    pan->maximumNumberOfTouches = 3;
    int events = 0;
    pan->addTarget([&](UIGestureRecognizer&) { ++events; });
    board->addGestureRecognizer(pan);
    window->drag({10, 10}, {{60, 60}, {120, 120}});  // one finger: nothing
    EXPECT_EQ(events, 0);
    auto fingers = window->touchesDown({{10, 10}, {30, 10}});
    // Both fingers move 30 points down in one call, so the translation is (0, 30) for the pair.
    window->touchesMove({{fingers[0], {10, 40}}, {fingers[1], {30, 40}}});
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::Began);
    EXPECT_EQ(pan->numberOfTouches(), 2u);
    EXPECT_EQ(pan->translationInView(nullptr), CGPointMake(0, 30));
    // A finger lifts: below the minimum, the gesture ends.
    window->touchUp(fingers[0]);
    // The two events are the begin and the end. Lifting the remaining finger adds nothing, because
    // the gesture was over with the first lift.
    EXPECT_EQ(events, 2);
    window->touchUp(fingers[1]);
    EXPECT_EQ(events, 2);
}

// Switching a recogniser off and on again is a way to abort a gesture. The finger already down is
// not picked up again: the two later moves of 40 points would be enough for a pan, yet nothing
// follows "cancelled".
TEST_F(Touches, DisablingARunningPanCancelsItForTheRestOfTheTouch) {
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    board->addGestureRecognizer(pan);
    std::vector<std::string> states;
    pan->addTarget([&](UIGestureRecognizer& r) { states.push_back(stateName(r.state())); });
    auto finger = window->touchDown({10, 10});
    window->touchMove(finger, {40, 10});
    pan->setEnabled(false);
    pan->setEnabled(true);
    window->touchMove(finger, {80, 10});
    window->touchMove(finger, {120, 10});
    window->touchUp(finger);
    EXPECT_EQ(states, (std::vector<std::string>{"began", "cancelled"}));
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::Possible);
}

// ---- Pinch, with a pan alongside ----

class Simultaneous : public UIGestureRecognizerDelegate {
public:
    // Agrees for any pair, so the same object can serve as the delegate of both recognisers.
    bool gestureRecognizerShouldRecognizeSimultaneouslyWith(UIGestureRecognizer&, UIGestureRecognizer&) override {
        return true;
    }
};

// The scale is the present distance between the fingers divided by the distance at the last reset.
// Going from 100 to 200 gives 2; after the reset, 200 to 300 gives 1.5, where it would be 3
// against the start.
TEST_F(Touches, PinchScaleFollowsTheFingersAndRestartsWhenReset) {
    auto pinch = std::make_shared<UIPinchGestureRecognizer>();
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    pan->minimumNumberOfTouches = 2;
    // Held in a local for the whole test, since a recogniser whose delegate has gone behaves as if
    // it had none, and the two gestures would then exclude each other.
    auto both = std::make_shared<Simultaneous>();
    pinch->delegate = both;
    pan->delegate = both;
    board->addGestureRecognizer(pinch);
    board->addGestureRecognizer(pan);
    std::vector<CGFloat> scales;
    pinch->addTarget([&](UIGestureRecognizer& r) {
        auto& p = static_cast<UIPinchGestureRecognizer&>(r);
        // Must hold in the ended call too, which is why the test lifts both fingers with a single
        // touchesUp.
        EXPECT_EQ(p.numberOfTouches(), 2u);
        scales.push_back(p.scale());
        if (r.state() != UIGestureRecognizerState::Ended) p.setScale(1);  // count only the new change
    });
    auto f = window->touchesDown({{150, 200}, {250, 200}});
    EXPECT_EQ(pinch->locationOfTouch(1, board.get()), CGPointMake(250, 200));
    window->touchesMove({{f[0], {100, 200}}, {f[1], {300, 200}}});  // 100 → 200 apart
    window->touchesMove({{f[0], {50, 200}}, {f[1], {350, 200}}});   // 200 → 300
    window->touchesUp(f);
    // One entry each for began, changed and ended. After the end the recogniser is back at a scale
    // of 1 for the next gesture.
    ASSERT_EQ(scales.size(), 3u);
    EXPECT_DOUBLE_EQ(scales[0], 2);
    EXPECT_DOUBLE_EQ(scales[1], 1.5);
    EXPECT_EQ(pinch->state(), UIGestureRecognizerState::Possible);
    EXPECT_DOUBLE_EQ(pinch->scale(), 1);
}

// Neither recogniser has a delegate, so the first to begin shuts out the other one that shares its
// fingers.
TEST_F(Touches, PanOnTheSameViewIsExcludedWithoutTheDelegate) {
    auto pinch = std::make_shared<UIPinchGestureRecognizer>();
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    board->addGestureRecognizer(pinch);
    board->addGestureRecognizer(pan);
    auto f = window->touchesDown({{150, 200}, {250, 200}});
    window->touchesMove({{f[0], {100, 200}}, {f[1], {300, 200}}});  // the pinch begins first
    // Both fingers go down 60 points and stay 200 apart. That is ample movement for a pan, so its
    // Failed state comes from the pinch having begun.
    window->touchesMove({{f[0], {100, 260}}, {f[1], {300, 260}}});
    EXPECT_EQ(pinch->state(), UIGestureRecognizerState::Changed);
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::Failed);
    window->touchesUp(f);
}

// Exclusion applies to recognisers that share touches. Each pan here has its own finger on its own
// view, so both begin from the same touchesMove without any delegate.
TEST_F(Touches, GesturesOnSeparateFingersDoNotCompete) {
    auto left = std::make_shared<UIView>(CGRectMake(0, 0, 200, 400));
    auto right = std::make_shared<UIView>(CGRectMake(200, 0, 200, 400));
    board->addSubview(left);
    board->addSubview(right);
    auto panLeft = std::make_shared<UIPanGestureRecognizer>();
    auto panRight = std::make_shared<UIPanGestureRecognizer>();
    left->addGestureRecognizer(panLeft);
    right->addGestureRecognizer(panRight);
    auto f = window->touchesDown({{50, 50}, {250, 50}});
    window->touchesMove({{f[0], {50, 100}}, {f[1], {250, 100}}});
    EXPECT_EQ(panLeft->state(), UIGestureRecognizerState::Began);
    EXPECT_EQ(panRight->state(), UIGestureRecognizerState::Began);
    EXPECT_EQ(panRight->translationInView(right.get()), CGPointMake(0, 50));
    window->touchesUp(f);
}

// ---- Delegate hooks ----

class Refusing : public UIGestureRecognizerDelegate {
public:
    // Two separate gates: receive is asked as a touch arrives, begin when the recogniser is about
    // to start. Both default to true so that a test closes one at a time.
    bool receive = true, begin = true;
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer&, UITouch&) override { return receive; }
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return begin; }
};

TEST_F(Touches, DelegateMayRefuseTouchesOrTheStart) {
    auto tap = std::make_shared<UITapGestureRecognizer>();
    // The test holds the delegate itself and changes its answers between taps, so one recogniser
    // goes through every combination that matters.
    auto d = std::make_shared<Refusing>();
    tap->delegate = d;
    int taps = 0;
    tap->addTarget([&](UIGestureRecognizer&) { ++taps; });
    board->addGestureRecognizer(tap);
    d->receive = false;
    // Refused at the first gate, so the recogniser does not get the touch. The next tap passes
    // that gate and is stopped at the second; the count is still 0 after both.
    window->tap({10, 10});
    d->receive = true;
    d->begin = false;
    window->tap({10, 10});
    EXPECT_EQ(taps, 0);
    d->begin = true;
    window->tap({10, 10});
    EXPECT_EQ(taps, 1);
    // A delegate that is gone counts as absent.
    d.reset();
    window->tap({10, 10});
    EXPECT_EQ(taps, 2);
}

// ---- Controls ----

struct ControlCase {
    const char* name;
    // A path of one point means no movement between down and up.
    std::vector<CGPoint> path;  // touch down at the first point, up at the last
    // Ends the touch with a cancel in place of a lift.
    bool cancel;
    std::vector<std::string> events;
};

class ControlEvents : public Touches, public ::testing::WithParamInterface<ControlCase> {};

// Registers one action per event, all writing to the same list, so the order of events is checked
// along with their presence.
TEST_P(ControlEvents, TrackingReportsTheMatchingEvents) {
    const auto& c = GetParam();
    auto button = std::make_shared<UIControl>(CGRectMake(100, 100, 60, 40));
    board->addSubview(button);
    std::vector<std::string> events;
    const std::pair<UIControlEvents, const char*> names[] = {
        {UIControlEventTouchDown, "down"},           {UIControlEventTouchUpInside, "upInside"},
        {UIControlEventTouchUpOutside, "upOutside"}, {UIControlEventTouchCancel, "cancel"},
        {UIControlEventTouchDragExit, "exit"},       {UIControlEventTouchDragEnter, "enter"}};
    for (const auto& [e, n] : names) {
        // The action outlives this pass of the loop, so it takes its own copy of the name. The
        // named string is needed because a structured binding cannot be captured by a lambda
        // before C++20.
        std::string name = n;
        button->addTarget([&events, name](UIControl&) { events.push_back(name); }, e);
    }
    std::vector<bool> highlighted;
    // Samples the flag while the touch-down action runs, proving that the highlight is set before
    // actions are sent and not after them.
    button->addTarget([&](UIControl& b) { highlighted.push_back(b.isHighlighted()); }, UIControlEventTouchDown);
    auto finger = window->touchDown(c.path.front());
    // Starts at 1 because the first point was already used for the touch down.
    for (std::size_t i = 1; i < c.path.size(); ++i) window->touchMove(finger, c.path[i]);
    if (c.cancel) {
        window->touchCancel(finger);
    } else {
        window->touchUp(finger);
    }
    EXPECT_EQ(events, c.events);
    EXPECT_FALSE(button->isHighlighted());
    // Guards front(), which is undefined on an empty vector, for a case whose path sends no touch
    // down.
    if (!highlighted.empty()) {
        EXPECT_TRUE(highlighted.front());
    }
}

// The button spans 100 to 160 across. At x = 220 the finger is 60 points past the edge, within the
// margin, so no exit is sent. At x = 300 it is 140 past, which gives "exit", and then "upOutside"
// on a lift or "enter" if it comes back.
INSTANTIATE_TEST_SUITE_P(
    Paths, ControlEvents,
    ::testing::Values(
        ControlCase{"tap", {{120, 120}}, false, {"down", "upInside"}},
        // Up to 70 points outside still counts as inside.
        ControlCase{"liftNearby", {{120, 120}, {220, 120}}, false, {"down", "upInside"}},
        ControlCase{"dragAway", {{120, 120}, {300, 120}}, false, {"down", "exit", "upOutside"}},
        ControlCase{"dragAwayAndBack", {{120, 120}, {300, 120}, {130, 130}}, false, {"down", "exit", "enter", "upInside"}},
        ControlCase{"cancelled", {{120, 120}}, true, {"down", "cancel"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel lies under the button and logs whatever reaches it, which shows where a tap goes once
// the control stops taking it.
TEST_F(Touches, ActionsEndWithTheirOwnerAndDisabledControlsPassTouchesOn) {
    auto panel = std::make_shared<TouchLog>(CGRectMake(0, 0, 300, 300));
    board->addSubview(panel);
    auto button = std::make_shared<UIControl>(CGRectMake(10, 10, 50, 50));
    panel->addSubview(button);
    auto owner = std::make_shared<Owner>();
    int calls = 0;
    button->addTarget(owner, [&](Owner&, UIControl&) { ++calls; }, UIControlEventTouchUpInside);
    window->tap({20, 20});
    EXPECT_EQ(calls, 1);
    // Drops the only owner. The action goes with it, and the control no longer lists the event it
    // was registered for.
    owner.reset();
    window->tap({20, 20});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(button->allControlEvents(), 0u);

    button->setEnabled(false);
    window->tap({20, 20});
    // The panel's log is not cleared in this test, so the exact match also proves that the two
    // taps on the enabled button never reached the panel.
    EXPECT_EQ(panel->log, (std::vector<std::string>{"began1", "ended"}));
    EXPECT_EQ(button->state(), UIControlStateDisabled);

    int changed = 0;
    // Adds 1 just when the control is selected at that moment. The total of 1 shows that
    // setSelected sends no event of its own, and that explicitly sent actions run even on a
    // disabled control.
    button->addTarget([&](UIControl& c) { changed += c.isSelected(); }, UIControlEventValueChanged);
    button->setSelected(true);
    button->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(changed, 1);
}

// A recogniser on an ancestor does not steal a tap from a control inside it. The tap at (320, 320)
// is on the button; the one at (20, 20) is on bare board and goes to the recogniser.
TEST_F(Touches, SingleTapOfAnEnclosingViewLeavesControlsAlone) {
    auto tap = std::make_shared<UITapGestureRecognizer>();
    int backgroundTaps = 0;
    tap->addTarget([&](UIGestureRecognizer&) { ++backgroundTaps; });
    board->addGestureRecognizer(tap);
    auto button = std::make_shared<UIControl>(CGRectMake(300, 300, 60, 60));
    board->addSubview(button);
    int presses = 0;
    button->addTarget([&](UIControl&) { ++presses; }, UIControlEventTouchUpInside);
    window->tap({320, 320});
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(backgroundTaps, 0);
    window->tap({20, 20});
    EXPECT_EQ(backgroundTaps, 1);
    EXPECT_EQ(presses, 1);
}

// The first move is 2 points, too short for the pan, so the view still hears it. At 40 points the
// pan begins and the view gets "cancelled"; the last move reaches the pan alone.
TEST_F(Touches, PanTakesTouchesAwayFromTheViewOnceItBegins) {
    auto drawing = std::make_shared<TouchLog>(CGRectMake(0, 0, 200, 200));
    board->addSubview(drawing);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    drawing->addGestureRecognizer(pan);
    window->drag({10, 10}, {{12, 10}, {50, 10}, {60, 10}});
    EXPECT_EQ(drawing->log, (std::vector<std::string>{"began1", "moved", "cancelled"}));
    // The touch stays with the view it began in, wherever the finger goes.
    pan->setEnabled(false);
    drawing->log.clear();
    // The end point lies far outside the 200 × 200 view, yet the move and the lift are both logged
    // there.
    window->drag({10, 10}, {{350, 350}});
    EXPECT_EQ(drawing->log, (std::vector<std::string>{"began1", "moved", "ended"}));
}

// What the view hears while a recogniser that holds touches back decides.
struct HeldCase {
    const char* name;
    bool pan;                   // a pan holding both ends, else a double tap holding the beginning
    std::vector<CGPoint> path;  // empty: a tap
    int taps;                   // taps, 0.1 s apart (a tap path only)
    // The log is compared straight after the touches and again a second later. The two differ just
    // where the recogniser was still waiting on the clock.
    std::vector<std::string> beforeDecision, afterDecision;
};

class HeldTouches : public Touches, public ::testing::WithParamInterface<HeldCase> {};

// Touches held back are not lost: if the recogniser fails they are delivered late in their
// original order, and if it succeeds the view hears nothing, not even a cancel.
TEST_P(HeldTouches, TheViewHearsOnlyWhatTheRecogniserLetsGo) {
    const auto& c = GetParam();
    auto target = std::make_shared<TouchLog>(CGRectMake(0, 0, 200, 200));
    board->addSubview(target);
    std::shared_ptr<UIGestureRecognizer> recogniser;
    if (c.pan) {
        auto pan = std::make_shared<UIPanGestureRecognizer>();
        pan->delaysTouchesBegan = pan->delaysTouchesEnded = true;
        recogniser = pan;
    } else {
        auto twice = std::make_shared<UITapGestureRecognizer>();
        twice->numberOfTapsRequired = 2;
        // Holding the beginning is enough to hold the whole tap. The lift is not delivered ahead
        // of its touch down, so the log stays empty until the decision.
        twice->delaysTouchesBegan = true;
        recogniser = twice;
    }
    target->addGestureRecognizer(recogniser);
    if (c.path.empty()) {
        for (int i = 0; i < c.taps; ++i) {
            // Time passes between taps and not before the first, which keeps a pair 0.1 s apart
            // and well inside the double tap's interval.
            if (i) advance(0.1);
            window->tap({20, 20});
        }
    } else {
        window->drag({20, 20}, c.path);
    }
    EXPECT_EQ(target->log, c.beforeDecision);
    advance(1);  // a lone tap's double tap gives up
    EXPECT_EQ(target->log, c.afterDecision);
}

// For the pan, the 2-point nudge is released on the lift, while a drag of 20 and then 60 points is
// kept from the view. The pan cases expect equal logs because nothing is left to wait for after
// the lift.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldTouches,
    ::testing::Values(
        // The pan fails on lift: the view then hears the whole tap at once.
        HeldCase{"panTap", true, {}, 1, {"began1", "ended"}, {"began1", "ended"}},
        // The pan takes the drag: the view never hears of it.
        HeldCase{"panDrag", true, {{40, 20}, {80, 20}}, 0, {}, {}},
        // A move too short for the pan: held until the lift fails it.
        HeldCase{"panNudge", true, {{22, 20}}, 0, {"began1", "ended"}, {"began1", "ended"}},
        // A lone tap waits for the double tap's interval to pass.
        HeldCase{"singleTap", false, {}, 1, {}, {"began1", "ended"}},
        // A double tap takes both taps.
        HeldCase{"doubleTap", false, {}, 2, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the held cases: a double tap with default settings delays neither end. The
// log is complete without advancing the clock, although the recogniser is still waiting for a
// second tap.
TEST_F(Touches, WithoutHoldingBackTheViewHearsTouchesAsTheyCome) {
    auto target = std::make_shared<TouchLog>(CGRectMake(0, 0, 200, 200));
    board->addSubview(target);
    auto twice = std::make_shared<UITapGestureRecognizer>();
    twice->numberOfTapsRequired = 2;
    target->addGestureRecognizer(twice);
    window->tap({20, 20});
    EXPECT_EQ(target->log, (std::vector<std::string>{"began1", "ended"}));
}

// The hit view is the innermost one, but it does not handle touches, so they travel up to the
// outer view, which logs them. The touch itself keeps naming the inner view.
TEST_F(Touches, TouchesFollowTheResponderChainToTheController) {
    auto inner = std::make_shared<UIView>(CGRectMake(0, 0, 50, 50));
    auto outer = std::make_shared<TouchLog>(CGRectMake(0, 0, 100, 100));
    board->addSubview(outer);
    outer->addSubview(inner);
    auto finger = window->touchDown({10, 10});
    EXPECT_EQ(finger->view(), inner);
    EXPECT_EQ(finger->tapCount(), 1u);
    window->touchUp(finger);
    // A quick second tap at the same place counts as the second.
    EXPECT_EQ(window->touchDown({12, 12})->tapCount(), 2u);
    // The last "began1" has no "ended" because the second finger is still down.
    EXPECT_EQ(outer->log, (std::vector<std::string>{"began1", "ended", "began1"}));
    // The second touch was not kept in a variable, so it is fetched from the window. Cancelling it
    // leaves no finger down when the test finishes.
    window->touchCancel(window->activeTouches().front());
    EXPECT_TRUE(window->activeTouches().empty());
}

}  // namespace
}  // namespace qvt
