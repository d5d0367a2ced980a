// The timer tool: its digit row, commands, the ring at zero, and where it sits and drags.

#include "LiveUI/Tools/QVTToolDrag.h"
#include "LiveUI/support/ToolStage.h"

#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIWindow.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace qvt {
namespace {

// The room's top-level view with the courseware in its middle; the stage puts the tools there.
class TimerToolTest : public testing::ScreenTest {
protected:
    TimerToolTest() {
        top = std::make_shared<UIView>(window->bounds());
        showView(top);
        // The courseware frame spans x 100 to 700 and y 100 to 500 in the coordinates of `top`.
        // The drag test's expected edges come from these numbers, so change them together.
        host = std::make_shared<testing::ToolStage>(context, top, CGRect{{100, 100}, {600, 400}});
    }
    void send(const char* command) {
        // The command text is parsed first, so the host gets a nested JSON value and not a string.
        // A malformed literal throws here, before the host sees anything.
        host->handleMessage({{"api", "timer"}, {"command", boost::json::parse(command)}});
        pump();
    }
    // Dereferenced unchecked, and also read in cases where nothing is attached, so the view has to
    // exist before it has a superview.
    QVTTimerView& view() { return *host->timerViewModel()->timerView(); }
    // Compares with `top` itself, so a timer attached to some other view counts as not shown.
    bool shown() { return view().superview() == top; }
    // Samples the last digit tile only, which stands for the whole row.
    bool red() { return view().numberViews()[3]->numberLabel()->textColor() == UIColor::redColor(); }
    // Counts the countdown players the audio manager holds at this moment, not the rings so far.
    // That is why the zero test reads 1 just after the end and 0 five seconds later.
    std::size_t rings() const {
        std::size_t n = 0;
        for (const auto& p : context->services.audioPlayer->players())
            if (p->url().filename() == "Sound_Countdown.mp3") ++n;
        return n;
    }

    std::shared_ptr<UIView> top;
    std::shared_ptr<testing::ToolStage> host;
};

// The digit tiles are their picture's size, the colon is as wide as its text, and the row keeps the
// gaps [tile]-3-[tile]-4-[colon]-4-[tile]-3-[tile] (twice all of it on a pad).
TEST_F(TimerToolTest, TheRowIsTheTilesPicturesAroundAColonThatFits) {
    send(R"({"cmd":"start","seconds":90})");
    ASSERT_TRUE(shown());
    view().layoutIfNeeded();
    const auto picture = UIImage::imageNamed("counter_number_background", ImageBundle::framework());
    ASSERT_TRUE(picture);
    const CGFloat k = context->services.isPad() ? 2 : 1;
    const auto& tiles = view().numberViews();
    // Sizes are compared exactly, while the gaps below get a tolerance because they are
    // differences of floating-point edges.
    for (const auto& t : tiles) EXPECT_EQ(t->frame().size, (CGSize{picture->size().width * k, picture->size().height * k}));
    const auto colon = view().timerLabel();
    EXPECT_GE(colon->frame().width(), colon->sizeThatFits({200, 200}).width);
    EXPECT_NEAR(tiles[1]->frame().minX() - tiles[0]->frame().maxX(), 3 * k, 1e-6);
    EXPECT_NEAR(colon->frame().minX() - tiles[1]->frame().maxX(), 4 * k, 1e-6);
    EXPECT_NEAR(tiles[2]->frame().minX() - colon->frame().maxX(), 4 * k, 1e-6);
    EXPECT_NEAR(tiles[3]->frame().minX() - tiles[2]->frame().maxX(), 3 * k, 1e-6);
    // The row lies inside the card.
    EXPECT_GE(tiles[0]->frame().minX(), 0);
    EXPECT_LE(tiles[3]->frame().maxX(), view().bounds().width());
}

TEST_F(TimerToolTest, CommandsShowRunPauseAndClose) {
    // One row: the commands sent in order, the simulated seconds to let pass, then the expected
    // text and states. `shown` and `attached` are checked right after the wait, `red` and
    // `closeShown` about one second later.
    struct Case {
        const char* name;
        std::vector<const char*> commands;
        double wait;
        std::string shown;
        bool attached, running, red, closeShown;
    };
    // Waits that end in a half second keep the check away from the moment the text changes: 30.5 s
    // into 90 reads 01:00, and 5.5 s into 45 reads 00:40. 5999 s is 99 minutes 59 seconds, the
    // last value with two-digit minutes; 6000 s would need 100 minutes, so the text stays at 00:00
    // although the countdown runs.
    const std::vector<Case> cases = {
        {"start counts down", {R"({"cmd":"start","seconds":90})"}, 30.5, "01:00", true, true, false, false},
        {"seconds as text", {R"({"cmd":"start","seconds":"75"})"}, 0, "01:15", true, true, false, false},
        {"pause holds", {R"({"cmd":"start","seconds":90})", R"({"cmd":"pause"})"}, 10, "01:30", true, false, false, false},
        {"continue resumes", {R"({"cmd":"start","seconds":90})", R"({"cmd":"pause"})", R"({"cmd":"continue"})"}, 10.5, "01:20", true, true, false, false},
        {"sync pause attaches still", {R"({"cmd":"sync","state":"pause","seconds":45})"}, 5, "00:45", true, false, false, false},
        {"sync start runs", {R"({"cmd":"sync","state":"start","seconds":45})"}, 5.5, "00:40", true, true, false, false},
        {"sync close never attaches", {R"({"cmd":"sync","state":"close","seconds":45})"}, 0, "00:00", false, false, false, false},
        {"sync unknown state attaches only", {R"({"cmd":"sync","state":"odd","seconds":45})"}, 0, "00:00", true, false, false, false},
        {"close takes it away", {R"({"cmd":"start","seconds":90})", R"({"cmd":"close"})"}, 3, "01:30", false, false, false, false},
        {"start 0 changes nothing", {R"({"cmd":"start","seconds":0})"}, 3, "00:00", true, false, false, false},
        {"hundreds of minutes dropped", {R"({"cmd":"start","seconds":6000})"}, 0, "00:00", true, true, false, false},
        {"largest shown", {R"({"cmd":"start","seconds":5999})"}, 0, "99:59", true, true, false, false},
        {"negative is none", {R"({"cmd":"start","seconds":-30})"}, 3, "00:00", true, false, false, false},
        {"unknown cmd ignored", {R"({"cmd":"explode","seconds":30})"}, 0, "00:00", false, false, false, false},
        {"missing seconds is 0", {R"({"cmd":"start"})"}, 0, "00:00", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row keeps one row's countdown out of the next. `top` is shared by
        // all rows, which is why each one ends by closing its timer.
        host = std::make_shared<testing::ToolStage>(context, top, CGRect{{100, 100}, {600, 400}});
        for (auto* command : c.commands) send(command);
        if (c.wait > 0) passTime(c.wait, 0.25);
        EXPECT_EQ(view().shownTime(), c.shown);
        EXPECT_EQ(shown(), c.attached);
        // A running countdown moves within the next second; a held one does not.
        const auto before = host->timerViewModel()->remainingTime();
        // Slightly more than a second, so a running countdown must cross a whole-second step
        // whatever fraction the wait above ended on.
        passTime(1.01, 0.25);
        EXPECT_EQ(host->timerViewModel()->remainingTime() != before, c.running);
        EXPECT_EQ(red(), c.red);
        EXPECT_EQ(!view().closeButton()->isHidden(), c.closeShown);
        host->timerViewModel()->close();
    }
}

TEST_F(TimerToolTest, ZeroTurnsRedRingsOnceAndTheCloseButtonCloses) {
    send(R"({"cmd":"start","seconds":90})");
    EXPECT_EQ(view().numberViews()[0]->numberLabel()->textColor(), UIColor::blackColor());
    // Half a second is left of the 90, which still reads 00:01 and must not have rung yet.
    passTime(89.5, 0.5);
    EXPECT_EQ(view().shownTime(), "00:01");
    EXPECT_EQ(rings(), 0u);
    // Goes half a second past zero, so the end has been handled by the time the text, colour,
    // button and sound are checked.
    passTime(1, 0.5);
    EXPECT_EQ(view().shownTime(), "00:00");
    EXPECT_TRUE(red());
    EXPECT_FALSE(view().closeButton()->isHidden());
    EXPECT_EQ(rings(), 1u);
    // The sound plays out and no other starts.
    passTime(5, 0.5);
    EXPECT_EQ(rings(), 0u);
    // "continue" after the end counts nothing.
    send(R"({"cmd":"continue"})");
    passTime(2, 0.5);
    EXPECT_EQ(view().shownTime(), "00:00");
    EXPECT_TRUE(red());
    ASSERT_TRUE(tap(view().closeButton()));
    EXPECT_FALSE(shown());
    // The same view comes back for the next countdown, black again.
    send(R"({"cmd":"start","seconds":5})");
    EXPECT_TRUE(shown());
    EXPECT_FALSE(red());
    EXPECT_TRUE(view().closeButton()->isHidden());
}

TEST_F(TimerToolTest, ItSitsAtTheCoursewaresCornerAndDragsOnlyInsideIt) {
    send(R"({"cmd":"start","seconds":30})");
    const CGRect start = view().frame();
    EXPECT_EQ(start.origin.x, 100);
    EXPECT_EQ(start.origin.y, 100);
    const CGPoint grab{start.midX(), start.midY()};
    // The first point is a move of (50, 40) that fits inside the courseware; the second lies far
    // outside, so the view has to stop with its right edge at 100 + 600 = 700 and its bottom edge
    // at 100 + 400 = 500.
    window->drag(grab, {{grab.x + 50, grab.y + 40}, {grab.x + 2000, grab.y + 2000}});
    pump();
    const CGRect moved = view().frame();
    EXPECT_DOUBLE_EQ(moved.maxX(), 700);
    EXPECT_DOUBLE_EQ(moved.maxY(), 500);
    // The grab point is taken from the moved frame, because the view no longer lies under the
    // first one.
    window->drag({moved.midX(), moved.midY()}, {{-3000, -3000}});
    pump();
    EXPECT_DOUBLE_EQ(view().frame().minX(), 100);
    EXPECT_DOUBLE_EQ(view().frame().minY(), 100);
}

TEST(ToolDrag, MovesAreCutAtTheRange) {
    struct Case {
        CGPoint move, expected;
    };
    const CGRect frame{{10, 10}, {20, 20}}, range{{0, 0}, {100, 50}};
    // The frame covers 10 to 30 on both axes, so it has 10 of room to the left and above, 100 - 30
    // = 70 to the right and 50 - 30 = 20 below. A move of (200, 200) is therefore cut to (70, 20),
    // (0, -11) loses just one unit, and (5, 5) passes unchanged.
    for (const auto& c : std::vector<Case>{{{5, 5}, {5, 5}}, {{-50, 0}, {-10, 0}}, {{200, 200}, {70, 20}}, {{0, -11}, {0, -10}}}) {
        const CGPoint got = QVTToolDrag::clampedMove(frame, range, c.move.x, c.move.y);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
    }
}

}  // namespace
}  // namespace qvt
