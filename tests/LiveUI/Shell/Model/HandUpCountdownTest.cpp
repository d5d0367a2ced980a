// The shared press-and-hold hand-up as a table: the button's events and the room's lowering roads in,
// the raised and lowered messages and the tip's counts out, on the manual clock.

#include "LiveUI/Shell/Model/QVTHandUpCountdown.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

using Effect = QVTHandUpCountdown::Effect;
using Kind = Effect::Kind;

// Drives the press-and-hold model through tables of steps. Each table gets a fresh model whose
// sink appends to a vector, and after every row the vector, the raised flag and, for a lowering,
// the return value are compared with the row. Time passes only in rows that advance the manual
// clock, so a count can be checked just before and just after a second is up. A second, clockless
// test covers the texts made from a count and from an effect.
const Effect raise{Kind::Raise, 0};
const Effect lower{Kind::Lower, 0};
Effect tip(std::int64_t n) { return {Kind::Tip, n}; }

// Spells effects out for a failed comparison, so tip(3) followed by a lowering reads "tip(3) lower
// " instead of raw bytes.
std::string describe(const std::vector<Effect>& effects) {
    std::string out;
    for (const auto& e : effects) {
        out += e.kind == Kind::Raise ? "raise " : e.kind == Kind::Lower ? "lower " : "tip(" + std::to_string(e.count) + ") ";
    }
    return out;
}

class HandUpCountdownTest : public testing::ClockTest {
protected:
    enum class Do { Press, Release, Pass, Lower, Reset };
    struct Row {
        Do what;
        double seconds = 0;                // Pass: how long
        std::vector<Effect> effects = {};  // what came out since the row before
        bool raised = false;               // afterwards
        bool lowered = false;              // Lower: whether the hand came down
    };
    void run(const char* name, const std::vector<Row>& rows) {
        SCOPED_TRACE(name);
        auto model = std::make_shared<QVTHandUpCountdown>(clock_, MainQueue::shared());
        std::vector<Effect> out;
        model->setSink([&](const Effect& e) { out.push_back(e); });
        int n = 0;
        for (const auto& row : rows) {
            SCOPED_TRACE("row " + std::to_string(n++));
            // Cleared before the step, so a row lists just its own effects; an effect that comes
            // late shows up in the row where it arrives.
            out.clear();
            switch (row.what) {
                case Do::Press: model->press(); break;
                case Do::Release: model->release(); break;
                case Do::Pass: advance(row.seconds); break;
                // Only this kind of row checks the return value; in the others the lowered column
                // keeps its default and is not looked at.
                case Do::Lower: EXPECT_EQ(model->lower(), row.lowered); break;
                case Do::Reset: model->reset(); break;
            }
            EXPECT_EQ(out, row.effects) << describe(out);
            EXPECT_EQ(model->isRaised(), row.raised);
        }
        // This drops the pointer and so the model itself, unlike the Reset row, which calls the
        // model's own reset. The sink writes to a local vector, so a timer still firing now would
        // be seen in it.
        model.reset();
        out.clear();
        advance(10);  // nothing pending outlives the model
        EXPECT_TRUE(out.empty());
    }
};

TEST_F(HandUpCountdownTest, EventsInEffectsOut) {
    // The passes add up to 0.99, 1.01, 2.01, 2.99 and 3.01 s after the release, so each change is
    // pinned to its second and the lowering cannot come early.
    run("press and release: 3, 2, 1 a second each, down 3 s after the release",
        {{Do::Press, 0, {tip(0), raise}, true},
         {Do::Release, 0, {tip(3)}, true},
         {Do::Pass, 0.99, {}, true},
         {Do::Pass, 0.02, {tip(2)}, true},
         {Do::Pass, 1, {tip(1)}, true},
         {Do::Pass, 0.98, {}, true},
         {Do::Pass, 0.02, {lower}, false},
         {Do::Pass, 5, {}, false}});
    // The 10 s pass is longer than a whole count and yields nothing, which proves the press
    // cancelled the old timer. One 2.5 s pass must deliver both tips it crosses, in order.
    run("a press during the count stops it with the hand up and raises again; the next release starts over",
        {{Do::Press, 0, {tip(0), raise}, true},
         {Do::Release, 0, {tip(3)}, true},
         {Do::Pass, 1, {tip(2)}, true},
         {Do::Press, 0, {tip(0), raise}, true},
         {Do::Pass, 10, {}, true},
         {Do::Release, 0, {tip(3)}, true},
         {Do::Pass, 2.5, {tip(2), tip(1)}, true},
         {Do::Pass, 0.5, {lower}, false}});
    run("a road lowers a held hand once and stops the count",
        {{Do::Press, 0, {tip(0), raise}, true},
         {Do::Release, 0, {tip(3)}, true},
         {Do::Lower, 0, {lower}, false, true},
         {Do::Pass, 5, {}, false},
         {Do::Lower, 0, {}, false, false}});
    run("a hand lowered under the finger: the release sends nothing",
        {{Do::Press, 0, {tip(0), raise}, true},
         {Do::Lower, 0, {lower}, false, true},
         {Do::Release, 0, {}, false},
         {Do::Pass, 5, {}, false}});
    run("no hand up: a road and a release send nothing",
        {{Do::Lower, 0, {}, false, false}, {Do::Release, 0, {}, false}, {Do::Pass, 5, {}, false}});
    run("the screen going away forgets the hand without a message",
        {{Do::Press, 0, {tip(0), raise}, true},
         {Do::Release, 0, {tip(3)}, true},
         {Do::Reset, 0, {}, false},
         {Do::Pass, 5, {}, false}});
}

// A count of 0 gives the bare text with no brackets, which is how the tip(0) sent on a press
// clears a running number. Tips yield an empty report line.
TEST(HandUpCountdownTexts, TipAndLines) {
    EXPECT_EQ(QVTHandUpCountdown::tipText("举手中", 0), "举手中");
    EXPECT_EQ(QVTHandUpCountdown::tipText("举手中", 3), "举手中 (3)");
    EXPECT_EQ(QVTHandUpCountdown::reportLine(raise), "hand: up");
    EXPECT_EQ(QVTHandUpCountdown::reportLine(lower), "hand: down");
    EXPECT_EQ(QVTHandUpCountdown::reportLine(tip(2)), "");
}

}  // namespace
}  // namespace qvt
