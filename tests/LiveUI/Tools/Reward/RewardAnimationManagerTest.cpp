// The award animation: its frames, the centre and seat steps with sound, and what it keeps alive.

#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"

#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/UIKit/UIColor.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Gives the manager a container with two seat tiles, as a classroom would. The helpers find its
// work by looking at the views and sound players it leaves behind, so the checks depend on the
// overlay's colour, the image view type and the sound's file name.
class RewardAnimationTest : public testing::ScreenTest {
protected:
    RewardAnimationTest() {
        container = std::make_shared<UIView>(CGRect{{0, 0}, {1024, 768}});
        showView(container);
        for (int i = 0; i < 2; ++i) {
            // The tiles sit at x = 20 and x = 220, so they do not overlap. They are children of
            // the container, next to the overlay, which is why overlays() has to tell them apart
            // by colour.
            auto tile = std::make_shared<UIView>(CGRect{{20.0 + 200 * i, 600}, {160, 120}});
            container->addSubview(tile);
            tiles.push_back(tile);
        }
        manager = std::make_unique<QVTRewardAnimationManager>(context, container);
    }

    // The dimming overlays the manager put into the container.
    std::vector<std::shared_ptr<UIView>> overlays() const {
        // An overlay is a direct child that is not an image view and has black at 0.8 as its
        // background. If the manager's dimming colour changes, this finds nothing and the checks
        // for an empty result pass without proving anything.
        std::vector<std::shared_ptr<UIView>> found;
        for (const auto& v : container->subviews()) {
            const auto colour = v->backgroundColor();
            if (!dynamic_cast<UIImageView*>(v.get()) && colour && *colour == UIColor::blackColor().colorWithAlphaComponent(0.8))
                found.push_back(v);
        }
        return found;
    }
    // Looks at direct children only, so a count animation inside a tile is not taken for the
    // centre animation in the container.
    static std::vector<std::shared_ptr<UIImageView>> animationsIn(const UIView& view) {
        std::vector<std::shared_ptr<UIImageView>> found;
        for (const auto& v : view.subviews())
            if (auto image = std::dynamic_pointer_cast<UIImageView>(v)) found.push_back(image);
        return found;
    }
    // Counts the players that the audio manager holds for this file, whatever state they are in.
    std::size_t rewardSounds() const {
        std::size_t n = 0;
        for (const auto& p : context->services.audioPlayer->players())
            if (p->url().filename() == "Sound_reward.mp3") ++n;
        return n;
    }

    std::shared_ptr<UIView> container;
    std::vector<std::shared_ptr<UIView>> tiles;
    std::unique_ptr<QVTRewardAnimationManager> manager;
};

TEST(RewardAnimationFrames, NamesFollowTheTypeAndTheCount) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::size_t count;
        std::string first, last;
        // Picks one name inside the list to prove the step between frames, which the first and
        // last names alone would not show.
        std::size_t probeIndex;
        std::string probe;
    };
    // The counts follow from the ranges: even numbers 0 to 44 give 44 / 2 + 1 = 23, 0 to 42 give
    // 22, while 0 to 45 and 0 to 36 without gaps give 46 and 37. The number's width differs
    // between types, and the first count frame leaves out the count that the later ones carry.
    const Case cases[] = {
        {"type 0: even frames 0 to 44", QVTRewardAnimationManager::centerFrameNames(0), 23, "QVTCenterReward_000000",
         "QVTCenterReward_000044", 1, "QVTCenterReward_000002"},
        {"type 2: even frames 0 to 42", QVTRewardAnimationManager::centerFrameNames(2), 22, "QVTCenterReward_020000",
         "QVTCenterReward_020042", 21, "QVTCenterReward_020042"},
        {"type 3", QVTRewardAnimationManager::centerFrameNames(3), 46, "QVTCenterReward3_030000", "QVTCenterReward3_030045",
         7, "QVTCenterReward3_030007"},
        {"type 4", QVTRewardAnimationManager::centerFrameNames(4), 37, "QVTCenterReward4_0400000",
         "QVTCenterReward4_0400036", 10, "QVTCenterReward4_0400010"},
        {"count 3", QVTRewardAnimationManager::countFrameNames(3), 20, "QVTAddReward_000000", "QVTAddReward_3_000019", 10,
         "QVTAddReward_3_000010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to stop the test on a mismatch, because front(), back() and the index below are
        // undefined on a list that is too short.
        ASSERT_EQ(c.names.size(), c.count);
        EXPECT_EQ(c.names.front(), c.first);
        EXPECT_EQ(c.names.back(), c.last);
        EXPECT_EQ(c.names[c.probeIndex], c.probe);
    }
}

TEST_F(RewardAnimationTest, AwardDimsPlaysTheCentreWithItsSoundThenCountsOverEverySeat) {
    int completions = 0;
    // The 3 is the count shown over the seats and the 1 is the type of the centre animation.
    manager->startRewardAnimationWithPlayerViews(tiles, 3, 1, [&] { ++completions; });

    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(overlays()[0]->frame(), container->bounds());
    const auto centre = manager->centerRewardImageView();
    ASSERT_TRUE(centre);
    EXPECT_EQ(container->subviews().back(), centre);  // in front of the overlay
    EXPECT_TRUE(centre->isAnimating());
    EXPECT_EQ(centre->animationImages().size(), 22u);
    // 22 frames at 0.04 s each make 0.88 s. The waits below are built from the same product.
    EXPECT_DOUBLE_EQ(centre->animationDuration(), 22 * 0.04);
    EXPECT_EQ(centre->animationRepeatCount(), 1);
    EXPECT_EQ(rewardSounds(), 1u);
    EXPECT_TRUE(manager->isAnimating());

    // Stops at 0.86 s, 0.02 s before the centre ends. The next wait of 0.03 s reaches 0.89 s, just
    // past it, so the two checks enclose the moment of change.
    passTime(22 * 0.04 - 0.02, 0.01);
    EXPECT_EQ(overlays().size(), 1u) << "the overlay stays while the centre animation runs";
    EXPECT_TRUE(animationsIn(*tiles[0]).empty());

    passTime(0.03, 0.01);
    EXPECT_TRUE(overlays().empty());
    EXPECT_FALSE(centre->superview()) << "a finished centre animation leaves nothing in the room";
    EXPECT_TRUE(animationsIn(*container).empty());
    for (const auto& tile : tiles) {
        const auto counts = animationsIn(*tile);
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0]->animationImages().size(), 20u);
        EXPECT_TRUE(counts[0]->isAnimating());
        // The count view takes its size from its first image, not from the tile. Its centre is in
        // the tile's own coordinates, (80, 60) for a tile of 160 by 120.
        const auto size = counts[0]->animationImages().front()->size();
        EXPECT_EQ(counts[0]->center(), (CGPoint{tile->bounds().size.width / 2, tile->bounds().size.height / 2}));
        EXPECT_EQ(counts[0]->frame().size, size);
    }
    EXPECT_EQ(completions, 0);

    // 20 frames at 0.033 s take 0.66 s. Together with the 0.01 s already spent in this step, the
    // wait ends a little after the last frame.
    passTime(20 * 0.033 + 0.01, 0.01);
    EXPECT_EQ(completions, 2) << "once per seat";
    for (const auto& tile : tiles) EXPECT_TRUE(animationsIn(*tile).empty());
    EXPECT_FALSE(manager->isAnimating());
}

TEST_F(RewardAnimationTest, WhatEachStartLeavesOut) {
    struct Case {
        const char* name;
        // The start is a function, so one loop can drive the manager's different entry points with
        // the same seats and completion.
        std::function<void(QVTRewardAnimationManager&, std::vector<std::shared_ptr<UIView>>&, std::function<void()>)> start;
        bool dims;           // overlay and sound
        bool seatAnimations;
        int completions;     // after everything ran
    };
    // The completion belongs to the count over the seats, not to the centre. A start that never
    // gets to a seat therefore leaves it uncalled, and a caller must not wait for it in those
    // cases.
    const Case cases[] = {
        {"a type without frames plays nothing and never completes",
         [](auto& m, auto& t, auto done) { m.startRewardAnimationWithPlayerViews(t, 1, 9, done); }, false, false, 0},
        {"the quiz score plays the centre alone and never completes",
         [](auto& m, auto&, auto done) { m.startRewardAnimationRewardCount(5, 4, done); }, true, false, 0},
        {"no seats: the centre plays, nothing completes",
         [](auto& m, auto&, auto done) { m.startRewardAnimationWithPlayerViews({}, 1, 0, done); }, true, false, 0},
        {"the count alone over every seat",
         [](auto& m, auto& t, auto done) { m.addRewardCountAnimationWithPlayerViews(t, 2, done); }, false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new container for each case keeps views of an earlier case out of the checks.
        auto fresh = std::make_shared<UIView>(CGRect{{0, 0}, {800, 600}});
        container->addSubview(fresh);
        std::vector<std::shared_ptr<UIView>> seats = {std::make_shared<UIView>(CGRect{{0, 0}, {100, 80}}),
                                                      std::make_shared<UIView>(CGRect{{0, 0}, {100, 80}})};
        for (const auto& s : seats) fresh->addSubview(s);
        QVTRewardAnimationManager m(context, fresh);
        // The audio manager is shared by the cases, so sounds are compared with the number before
        // the start instead of with zero.
        const std::size_t soundsBefore = rewardSounds();
        int completions = 0;
        c.start(m, seats, [&] { ++completions; });

        bool dimmed = false;
        for (const auto& v : fresh->subviews())
            if (!dynamic_cast<UIImageView*>(v.get()) && v->backgroundColor() == UIColor::blackColor().colorWithAlphaComponent(0.8))
                dimmed = true;
        EXPECT_EQ(dimmed, c.dims);
        EXPECT_EQ(rewardSounds() > soundsBefore, c.dims);
        EXPECT_EQ(!animationsIn(*seats[0]).empty(), c.seatAnimations);

        // The longest chain is 46 centre frames at 0.04 s plus 20 count frames at 0.033 s, 2.5 s
        // in all, so 3 s covers it.
        passTime(3, 0.05);  // longer than any animation
        EXPECT_EQ(completions, c.completions);
        EXPECT_FALSE(m.isAnimating());
        for (const auto& v : fresh->subviews())
            EXPECT_FALSE(!dynamic_cast<UIImageView*>(v.get()) && v->backgroundColor() == UIColor::blackColor().colorWithAlphaComponent(0.8))
                << "overlay left behind";
        for (const auto& s : seats) EXPECT_TRUE(animationsIn(*s).empty());
        fresh->removeFromSuperview();
    }
}

TEST_F(RewardAnimationTest, WithoutCountFramesTheCompletionRunsOnceAndNothingShows) {
    // The test's own folder holds no images, so each lookup comes back empty. This has to come
    // before the first start, because a manager keeps the frames it has found.
    ImageBundle::setFrameworkFolder(dir.path());  // an empty bundle
    int completions = 0;
    manager->addRewardCountAnimationWithPlayerViews(tiles, 1, [&] { ++completions; });
    manager->startRewardAnimationRewardCount(1, 0, nullptr);
    // The folder is a static setting, so it has to be put back or later tests would look for their
    // images in this one.
    ImageBundle::setFrameworkFolder({});
    // With frames, two tiles would give two completions. Without them there is no animation per
    // seat, and the caller is told once.
    EXPECT_EQ(completions, 1);
    for (const auto& tile : tiles) EXPECT_TRUE(animationsIn(*tile).empty());
    EXPECT_TRUE(overlays().empty());
    EXPECT_EQ(rewardSounds(), 0u);
    EXPECT_FALSE(manager->isAnimating());
}

TEST_F(RewardAnimationTest, TheTimedStepsOutliveTheManager) {
    int completions = 0;
    // Type 3 has the longest centre, 46 frames or 1.84 s, so both the centre's end and the counts
    // are still to come when the manager goes.
    manager->startRewardAnimationWithPlayerViews(tiles, 1, 3, [&] { ++completions; });
    manager.reset();
    passTime(46 * 0.04 + 20 * 0.033 + 0.2, 0.02);
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(overlays().empty());
}

TEST_F(RewardAnimationTest, AnAnimationDoesNotKeepAGoneClassroomAlive) {
    // The clock outlives the room; what it still holds of a pending step must not hold the room.
    auto roomContext = std::make_shared<QVTClassRoomContext>(*context);
    std::weak_ptr<QVTClassRoomContext> gone = roomContext;
    int completions = 0;
    auto m = std::make_unique<QVTRewardAnimationManager>(roomContext, container);
    m->startRewardAnimationWithPlayerViews(tiles, 1, 3, [&] { ++completions; });
    m.reset();
    roomContext.reset();
    EXPECT_TRUE(gone.expired());
    passTime(46 * 0.04 + 20 * 0.033 + 0.2, 0.02);
    EXPECT_EQ(completions, 1);  // no count animations without the room; the caller still hears the end
    EXPECT_TRUE(overlays().empty());
}

TEST_F(RewardAnimationTest, AnAnimationDoesNotKeepAGoneSeatAlive) {
    // A seat holds the room's clock and the clock holds the pending steps: a step that held the seat
    // would keep both alive after the room let them go.
    int completions = 0;
    manager->startRewardAnimationWithPlayerViews(tiles, 1, 3, [&] { ++completions; });
    manager.reset();
    // The tile is owned by its superview and by the vector, so both have to drop it before the
    // weak pointer can tell whether a pending step holds it too.
    std::weak_ptr<UIView> goneDuringCentre = tiles[1];
    tiles[1]->removeFromSuperview();
    tiles.pop_back();
    EXPECT_TRUE(goneDuringCentre.expired());

    // Ends at 1.86 s, 0.02 s after the centre, so the remaining seat is caught at the beginning of
    // its count.
    passTime(46 * 0.04 + 0.02, 0.01);
    ASSERT_EQ(animationsIn(*tiles[0]).size(), 1u) << "the seat still there gets its count";
    std::weak_ptr<UIView> goneDuringCount = tiles[0];
    tiles[0]->removeFromSuperview();
    tiles.clear();
    EXPECT_TRUE(goneDuringCount.expired());
    passTime(20 * 0.033 + 0.2, 0.02);
    // The completion follows the counts that were started, not the seats that remain. The second
    // tile left before its count and adds nothing; the first left during its count and still adds
    // one.
    EXPECT_EQ(completions, 1);  // the seat that had its count
}

// Frames are kept by kind, so starting the same award again costs no lookup. Both the lookup
// counter and the images themselves are compared.
TEST_F(RewardAnimationTest, EachKindsFramesAreLookedUpOnce) {
    manager->startRewardAnimationWithPlayerViews(tiles, 2, 1, nullptr);
    passTime(22 * 0.04 + 20 * 0.033 + 0.1, 0.02);
    EXPECT_EQ(manager->frameLookups(), 2u);  // the centre of type 1 and the +2 frames
    // Copies the list, so the comparison below still has the first run's images after the second
    // start.
    const auto firstFrames = manager->centerRewardImageView()->animationImages();
    manager->startRewardAnimationWithPlayerViews(tiles, 2, 1, nullptr);
    EXPECT_EQ(manager->frameLookups(), 2u);
    EXPECT_EQ(manager->centerRewardImageView()->animationImages(), firstFrames);
    passTime(22 * 0.04 + 20 * 0.033 + 0.1, 0.02);
    EXPECT_EQ(manager->frameLookups(), 2u);
    manager->startRewardAnimationRewardCount(0, 3, nullptr);
    // The score plays the centre alone, so a new type adds one lookup and no count frames.
    EXPECT_EQ(manager->frameLookups(), 3u);
    EXPECT_TRUE(animationsIn(*container).size() <= 1u);
}

}  // namespace
}  // namespace qvt
