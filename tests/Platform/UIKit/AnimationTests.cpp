/*
 * Drives view, layer and picture-sequence animations on a manual clock and checks what they show
 * and when their completions come. A test starts an animation, moves time with advance, then reads
 * two sides: the model value, which has the end value at once, and the layer's presentationValue,
 * which follows the clock. Completions write to locals or to the fixture's result and calls, so a
 * test can tell not yet run, finished and cut short apart. Near the end, a clock whose timers fire
 * late checks that a picture sequence goes by time and not by the number of its turns.
 */
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/SequenceAnimation.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace qvt {
namespace {

class Animations : public testing::ClockTest {
protected:
    // Empty until a completion has run, then the flag it was given. So EXPECT_FALSE(result) means
    // not run yet, while EXPECT_EQ(result, false) means run and cut short.
    std::optional<bool> result;
    int calls = 0;
    // The callback holds the fixture by pointer and may run at a later advance of the same test.
    // calls shows a second run, which result alone would hide.
    std::function<void(bool)> record() {
        return [this](bool finished) {
            result = finished;
            ++calls;
        };
    }
};

TEST_F(Animations, ModelChangesAtOnceAndCompletionWaitsForDelayAndDuration) {
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    UIView::animateWithDuration(0.3, 0.2, UIViewAnimationOptionCurveLinear, [&] {
        v->setAlpha(0);
        v->setFrame(CGRectMake(100, 0, 100, 100));
    }, record());
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame().origin.x, 100);
    // Just the origin moves, so the size adds no third animation.
    EXPECT_EQ(v->layer()->animationKeys().size(), 2u);  // opacity and position
    // Before the delay the old value shows; halfway through, half of the way.
    advance(0.1);
    EXPECT_EQ(std::get<double>(v->layer()->presentationValue("opacity")), 1);
    advance(0.25);
    // 0.35 s have passed; less the delay of 0.2 that is 0.15 of 0.3 s, half of the way from 1 to
    // 0.
    EXPECT_NEAR(std::get<double>(v->layer()->presentationValue("opacity")), 0.5, 1e-9);
    // The position is the centre: it goes from x 50 to 150, so it is 100 at half.
    EXPECT_NEAR(std::get<CGPoint>(v->layer()->presentationValue("position")).x, 100, 1e-9);
    advance(0.149);
    // 0.499 s so far; the completion is due at 0.2 + 0.3 = 0.5.
    EXPECT_FALSE(result);
    advance(0.001);
    EXPECT_EQ(result, true);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(v->layer()->animationKeys().empty());
}

struct RemovalCase {
    const char* name;
    // Cuts short the running opacity animation of the view. It must do so within the call, as the
    // test reads the result before it moves the clock again.
    std::function<void(UIView&)> interrupt;
    bool secondAnimationOfSameProperty;
};

class AnimationRemoval : public Animations, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(AnimationRemoval, RemovedAnimationCompletesAtOnceUnfinished) {
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    UIView::animateWithDuration(0.5, [&] { v->setAlpha(0.2); }, record());
    advance(0.1);
    GetParam().interrupt(*v);
    EXPECT_EQ(result, false);
    EXPECT_EQ(calls, 1);
    // Runs past 0.5 s, where the removed animation would have ended by itself.
    advance(1);
    EXPECT_EQ(calls, 1);  // never a second time
}

// The last way starts another opacity animation with no completion of its own, so calls counts the
// first one's alone. The names become test name suffixes: they must be unique and hold just
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, AnimationRemoval,
    ::testing::Values(
        RemovalCase{"removeAllAnimations", [](UIView& v) { v.layer()->removeAllAnimations(); }, false},
        RemovalCase{"removeByKey", [](UIView& v) { v.layer()->removeAnimationForKey("opacity"); }, false},
        RemovalCase{"sameProperty", [](UIView& v) { UIView::animateWithDuration(0.2, [&] { v.setAlpha(1); }); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Times from the start: the first fade and the move would end at 0.5; the second fade begins at
// 0.2 and ends at 0.7. A replacement that took over the old one's remaining time would be done at
// 0.5 and fail the check there.
TEST_F(Animations, ReplacingAnimationRunsItsOwnFullTime) {
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    std::optional<bool> first, second, other;
    UIView::animateWithDuration(0.5, [&] { v->setAlpha(0); }, [&](bool f) { first = f; });
    UIView::animateWithDuration(0.5, [&] { v->setCenter({10, 10}); }, [&](bool f) { other = f; });
    advance(0.2);
    UIView::animateWithDuration(0.5, [&] { v->setAlpha(1); }, [&](bool f) { second = f; });
    EXPECT_EQ(first, false);
    advance(0.3);
    EXPECT_EQ(other, true);  // a different property is not touched
    EXPECT_FALSE(second);
    advance(0.2);
    EXPECT_EQ(second, true);
}

TEST_F(Animations, BlocksThatAnimateNothingStillCompleteOnTheClock) {
    auto v = std::make_shared<UIView>();
    UIView::animateWithDuration(0.2, [&] { v->setHidden(true); }, record());  // hiding does not animate
    EXPECT_TRUE(v->isHidden());
    advance(0.19);
    EXPECT_FALSE(result);
    advance(0.01);
    EXPECT_EQ(result, true);

    // Duration 0, or animations switched off: the completion comes on the next turn of the main queue.
    result.reset();
    // Without the reset above, result would still hold the true of the first block and the next
    // check would fail.
    UIView::animateWithDuration(0, [&] { v->setAlpha(0.5); }, record());
    EXPECT_FALSE(result);
    MainQueue::shared()->poll();
    EXPECT_EQ(result, true);
    EXPECT_TRUE(v->layer()->animationKeys().empty());

    // The switch is global. The block runs inside the call, so it can go back on right after; left
    // off, it would stop the animations of later tests.
    UIView::setAnimationsEnabled(false);
    UIView::animateWithDuration(1, [&] { v->setAlpha(1); });
    UIView::setAnimationsEnabled(true);
    EXPECT_TRUE(v->layer()->animationKeys().empty());
    UIView::animateWithDuration(1, [&] {
        UIView::performWithoutAnimation([&] { v->setAlpha(0); });
    });
    EXPECT_TRUE(v->layer()->animationKeys().empty());
}

TEST_F(Animations, LayoutInsideABlockAnimatesTheNewFrames) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto help = std::make_shared<UIView>();
    window->addSubview(help);
    // Kept from the maker block, so that its constant can change after the constraints are made.
    std::shared_ptr<MASConstraint> width;
    help->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().right().bottom().equalTo(window);
        width = make.width().mas_equalTo(244);
    });
    // Gives the panel its 244 points outside a block, so the block below has a settled old frame
    // to animate from.
    window->layoutIfNeeded();
    // Slide the panel out over 0.5 s, then remove it.
    width->setOffset(0);
    // The new constant takes effect in the layout pass; because that runs inside the block, the
    // new frames animate.
    UIView::animateWithDuration(0.5, [&] { window->layoutIfNeeded(); },
                                [&](bool finished) {
                                    if (finished) help->removeFromSuperview();
                                });
    EXPECT_EQ(help->frame().size.width, 0);
    EXPECT_FALSE(help->layer()->animationKeys().empty());
    advance(0.5);
    EXPECT_EQ(help->superview(), nullptr);
}

TEST_F(Animations, LayerAnimationIsStateUntilItEnds) {
    auto icon = CALayer::layer();
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->fromValue = 0.0;
    spin->toValue = 2 * std::numbers::pi;
    spin->duration = 1;
    spin->timingFunction = CAMediaTimingFunction::Linear;
    spin->cumulative = true;
    // Ten turns of 1 s, so the end comes at 10 s.
    spin->repeatCount = 10;
    spin->removedOnCompletion = false;
    spin->fillMode = "forwards";
    int finished = 0;
    // Adds 1 for true and 0 for false, so it counts real ends.
    spin->completion = [&](bool f) { finished += f; };
    icon->addAnimation(spin, "rotationAnimation");
    ASSERT_TRUE(icon->animationForKey("rotationAnimation"));
    EXPECT_NE(icon->animationForKey("rotationAnimation"), spin);  // the layer keeps its own copy
    advance(2.25);
    const auto t = std::get<CGAffineTransform>(icon->presentationValue("transform"));
    // 2.25 turns are 4.5 π; atan2 of the matrix's b (sine) and a (cosine) gives that angle within
    // one turn, π/2.
    EXPECT_NEAR(std::atan2(t.b, t.a), std::numbers::pi / 2, 1e-9);
    advance(7.74);
    EXPECT_EQ(finished, 0);
    advance(0.01);
    EXPECT_EQ(finished, 1);
    // Kept at its end state until removed; removal after the end reports nothing more.
    EXPECT_EQ(icon->animationKeys(), (std::vector<std::string>{"rotationAnimation"}));
    icon->removeAllAnimations();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(icon->animationKeys().empty());

    // An endless animation never completes by itself.
    auto pulse = CABasicAnimation::animationWithKeyPath("opacity");
    pulse->repeatCount = std::numeric_limits<double>::infinity();
    std::optional<bool> pulseDone;
    pulse->completion = [&](bool f) { pulseDone = f; };
    icon->addAnimation(pulse, "");
    advance(100);
    EXPECT_FALSE(pulseDone);
    icon->removeAnimationForKey("opacity");
    // Removal is what ends it, and it reports false like an animation cut short.
    EXPECT_EQ(pulseDone, false);
}

// Distinct picture handles for the sequence; the layer only passes them around.
std::vector<std::shared_ptr<UIImage>> fakeImages(std::size_t n, std::shared_ptr<std::vector<int>>& storage) {
    storage = std::make_shared<std::vector<int>>(n + 1);
    std::vector<std::shared_ptr<UIImage>> out;
    // Each pointer shares ownership of the buffer but points at its own int, so the handles differ
    // and keep the buffer alive. They are no real images and must not be dereferenced.
    for (std::size_t i = 0; i < n; ++i)
        out.emplace_back(storage, reinterpret_cast<UIImage*>(storage->data() + i));
    return out;
}

TEST_F(Animations, PictureSequenceRunsItsFramesOnTheClock) {
    std::shared_ptr<std::vector<int>> storage;
    auto frames = fakeImages(4, storage);
    auto layer = CALayer::layer();
    // storage now holds a new buffer. The four frames keep the old one alive, so this address
    // differs from theirs.
    auto still = fakeImages(1, storage)[0];
    layer->setContents(still);
    auto sequence = std::make_shared<UIImageSequenceAnimation>(layer);
    sequence->animationImages = frames;
    // 0.16 s a run and two runs: 0.32 s in all.
    sequence->animationDuration = 4 * 0.04;
    sequence->animationRepeatCount = 2;
    int finished = 0;
    sequence->onFinished = [&] { ++finished; };
    sequence->startAnimating();
    EXPECT_TRUE(sequence->isAnimating());
    EXPECT_EQ(layer->contents(), frames[0]);
    advance(0.02);  // checks fall between frame changes
    EXPECT_EQ(layer->contents(), frames[0]);
    advance(0.04);
    EXPECT_EQ(layer->contents(), frames[1]);
    advance(0.04 * 4);
    // 0.22 s in: 0.22 / 0.04 = 5.5, so five changes have passed, which is picture 1 of the second
    // run.
    EXPECT_EQ(sequence->currentFrame(), 1u);  // second run
    advance(0.04 * 2);
    // 0.30 s: seven changes, picture 3.
    EXPECT_EQ(layer->contents(), frames[3]);
    EXPECT_EQ(finished, 0);
    advance(0.04);
    EXPECT_FALSE(sequence->isAnimating());
    // At 0.34 s the run is over, and the picture the layer had before the start is back.
    EXPECT_EQ(layer->contents(), still);
    EXPECT_EQ(finished, 1);

    // Endless until stopped; stopping shows the resting picture and is not a finish.
    sequence->animationRepeatCount = 0;
    sequence->startAnimating();
    advance(10);
    EXPECT_TRUE(sequence->isAnimating());
    sequence->stopAnimating();
    EXPECT_EQ(layer->contents(), still);
    EXPECT_EQ(finished, 1);
}

// A busy main thread: its turns run `lag` seconds after their timers came due.
class LateTurnsClock final : public Clock {
public:
    explicit LateTurnsClock(std::shared_ptr<ManualClock> inner) : inner_(std::move(inner)) {}
    double lag = 0;
    TimeInterval now() const override { return inner_->now() + lag; }
    TimeInterval wallNow() const override { return inner_->wallNow() + lag; }
    TimerId schedule(TimeInterval deadline, ExecutorPtr executor, Task task) override {
        // Deadlines come in this clock's late time; taking off the lag gives the inner clock's. A
        // lag raised afterwards leaves queued timers where they are, so they fire at the same
        // inner moment but read a later now().
        return inner_->schedule(deadline - lag, std::move(executor), std::move(task));
    }
    bool cancel(TimerId id) override { return inner_->cancel(id); }
    std::size_t pendingTimers() const override { return inner_->pendingTimers(); }

private:
    std::shared_ptr<ManualClock> inner_;
};

// A turn that comes late shows the frame of its time; the frames it missed are skipped, and one that
// comes after the last frame ends the run.
TEST_F(Animations, PictureSequenceLateTurnShowsTheFrameOfItsTime) {
    auto late = std::make_shared<LateTurnsClock>(clock_);
    ClockScope scope(late);
    std::shared_ptr<std::vector<int>> storage;
    auto frames = fakeImages(10, storage);
    auto layer = CALayer::layer();
    auto sequence = std::make_shared<UIImageSequenceAnimation>(layer);
    sequence->animationImages = frames;
    sequence->animationDuration = 10 * 0.04;
    sequence->animationRepeatCount = 1;
    int finished = 0;
    sequence->onFinished = [&] { ++finished; };
    sequence->startAnimating();
    late->lag = 0.21;  // the first frame change comes at 0.25
    advance(0.04);
    // The change due at 0.04 runs then, but now() reads 0.25, and 0.25 / 0.04 = 6.25.
    EXPECT_EQ(sequence->currentFrame(), 6u);
    advance(0.04);  // on time again from here
    // The time is now 0.29, within picture 7's 0.28 to 0.32.
    EXPECT_EQ(sequence->currentFrame(), 7u);
    // Pushes the next turn past the end of the run at 0.4 s.
    late->lag += 1;
    advance(0.04);
    EXPECT_FALSE(sequence->isAnimating());
    EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace qvt
