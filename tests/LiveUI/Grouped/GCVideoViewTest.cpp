// The grouped class's seat strip: centring, paging by whole tiles, the stage and the tile limit.

#include "LiveUI/Grouped/QVTGCVideoView.h"

#include "LiveUI/Grouped/QVTGCGroupViews.h"
#include "LiveUI/Shell/Seat/QVTSCStripMetrics.h"
#include "LiveUI/support/ScreenPictures.h"
#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// The count may already have moved while the strip was built and filled, so a test compares it
// with a value taken just before its own step.
class StripPageLog final : public QVTGCVideoViewDelegate {
public:
    int pages = 0;
    void onRightVideoViewPageChanged() override { ++pages; }
};

class GroupStripTest : public testing::ScreenTest {
protected:
    // Seven tiles fill 700 of the 702 points; the 2 left over show up in the centring sum below.
    static constexpr CGFloat kWidth = 702;  // tiles of 100 points
    std::shared_ptr<QVTSCVideoViewLayoutModel> layout = std::make_shared<QVTSCVideoViewLayoutModel>();
    std::shared_ptr<QVTSCStatusModelMap> seats = std::make_shared<QVTSCStatusModelMap>();
    std::shared_ptr<QVTGCVideoView> strip;
    std::shared_ptr<StripPageLog> log = std::make_shared<StripPageLog>();

    explicit GroupStripTest(DeviceFacts device = testing::padDevice(), CGFloat height = 80)
        : ScreenTest(device) {
        // The layout gets the map itself through a shared pointer, so seats that seat() adds later
        // belong to the same map.
        layout->setUidToStatusModelDict(seats);
        // A blank user takes the first place in both lists and U1 the second. That is why a
        // classmate on the stage starts at avatar index 2.
        layout->addAvatarUserWithUserInfo(std::make_shared<QVTUserInfo>());
        layout->addLeftVideoUserWithUserInfo(std::make_shared<QVTUserInfo>());
        auto me = seat("U1");
        layout->addAvatarUserWithUserInfo(me->userInfo.get());
        layout->addLeftVideoUserWithUserInfo(me->userInfo.get());
        strip = QVTGCVideoView::initWithMaxUserCount(17, QVTSeatServices::from(context->services));
        strip->videoViewLayoutModel = layout;
        strip->delegate = log;
        strip->setFrame(CGRectMake(0, 0, kWidth, height));
        showView(strip);
        pump();
    }
    // Makes the seat on first use and answers the same object afterwards. The reference into the
    // map is what stores the new seat, and the tests rely on the identity when they compare
    // pointers.
    QVTSCPlayerStatusModelPtr seat(const std::string& uid) {
        auto& s = (*seats)[uid];
        if (!s) {
            s = std::make_shared<QVTSCPlayerStatusModel>();
            s->userInfo.set(std::make_shared<QVTUserInfo>(
                QVTUserInfo::initWithUID(uid, std::nullopt, uid, std::nullopt, std::nullopt, 1, std::nullopt)));
        }
        return s;
    }
    void classmates(int n) {
        for (int i = 0; i < n; ++i) layout->addOtherUserWithUserInfo(seat("C" + std::to_string(i))->userInfo.get());
        strip->reloadData();
    }
    // Both lists have to be filled before the reload: the avatar list gives the classmate a slot
    // at the front, the platform list marks him as on stage.
    void onStage(const std::string& uid) {
        layout->addAvatarUserWithUserInfo(seat(uid)->userInfo.get());
        layout->addUserToPlatformListWithUserInfo(seat(uid)->userInfo.get());
        strip->reloadData();
    }
    // Entry i stands for classmate "C" + i, so the result reads like the strip from left to right.
    std::vector<bool> showing(int n) {
        std::vector<bool> out;
        for (int i = 0; i < n; ++i) out.push_back(strip->isUserShowing(seat("C" + std::to_string(i))->userInfo.get()));
        return out;
    }
};

// Two leading tiles and three classmates make 5 * 100 = 500 points, and the left edge is (702 -
// 500) / 2 + 1 = 102.
TEST_F(GroupStripTest, AFewClassmatesAreCentredWithoutScrolling) {
    classmates(3);
    EXPECT_DOUBLE_EQ(strip->playerViewWidth(), 100);
    const CGRect container = strip->containerView()->frame();
    EXPECT_DOUBLE_EQ(container.width(), 500);
    EXPECT_DOUBLE_EQ(container.minX(), (kWidth - 500) / 2 + 1);
    EXPECT_FALSE(strip->rightVideoScrollView()->isScrollEnabled());
    EXPECT_EQ(strip->scrollStartIndex, 0);
    EXPECT_EQ(strip->scrollEndIndex, 0);
    EXPECT_EQ(showing(3), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(strip->groupNameView()->superview(), strip->getTeacherPlayerView());
}

// Two of the seven tile places belong to the leading tiles, so the page shows five classmates, 500
// points of the 800 the content needs.
TEST_F(GroupStripTest, EightClassmatesPageByWholeTiles) {
    classmates(8);
    EXPECT_TRUE(strip->rightVideoScrollView()->isScrollEnabled());
    EXPECT_DOUBLE_EQ(strip->rightVideoScrollView()->contentSize().width, 800);
    EXPECT_DOUBLE_EQ(strip->rightVideoContainerView()->frame().width(), 500);
    EXPECT_EQ(showing(8), (std::vector<bool>{true, true, true, true, true, false, false, false}));
    const int before = log->pages;
    // An offset of 140 is 1.4 tiles, which settles on the nearest whole tile: offset 100, index 1,
    // and C1 to C5 on the page.
    strip->rightVideoScrollView()->setContentOffset(CGPointMake(140, 0));
    // The false says that no deceleration follows, so the snapping has to start from this call.
    // The second that passes afterwards lets the animation finish.
    strip->scrollViewDidEndDragging(*strip->rightVideoScrollView(), false);
    passTime(1);
    EXPECT_DOUBLE_EQ(strip->rightVideoScrollView()->contentOffset().x, 100);
    EXPECT_EQ(strip->scrollEndIndex, 1);
    EXPECT_EQ(log->pages, before + 1);
    EXPECT_EQ(showing(8), (std::vector<bool>{false, true, true, true, true, true, false, false}));
}

// Each classmate on the stage costs the page one tile: the page starts after 2 + 2 tiles at 400
// and keeps 700 - 400 = 300 points.
TEST_F(GroupStripTest, ClassmatesOnTheStageTakeSlotsFromThePage) {
    classmates(8);
    onStage("C0");
    onStage("C1");
    EXPECT_DOUBLE_EQ(strip->rightVideoContainerView()->frame().minX(), 400);
    EXPECT_DOUBLE_EQ(strip->rightVideoContainerView()->frame().width(), 300);
    // Their avatars fill slots two and three.
    ASSERT_TRUE(strip->avatarViewArray()[2]->superview());
    EXPECT_EQ(strip->avatarViewArray()[2]->playerStatusModel(), seat("C0"));
    EXPECT_DOUBLE_EQ(strip->avatarViewArray()[3]->frame().minX(), 300);
}

// The tile is moved to the end while C1 is still in the model, and only then is the user removed
// and the strip reloaded. Comparing the tile objects shows that C0 and C2 were not given another
// one, which would make their pictures jump.
TEST_F(GroupStripTest, ARemovedClassmatesTileGoesLastAndTheOthersKeepTheirs) {
    classmates(3);
    auto a = strip->getRightPlayerViewWithUid("C0");
    auto c = strip->getRightPlayerViewWithUid("C2");
    auto b = strip->getRightPlayerViewWithUid("C1");
    ASSERT_TRUE(a && b && c);
    strip->otherUsersVideoArrayBringUserToLast("C1");
    layout->removeOtherUserWithUserInfo(seat("C1")->userInfo.get());
    strip->reloadData();
    EXPECT_EQ(strip->getRightPlayerViewWithUid("C0"), a);
    EXPECT_EQ(strip->getRightPlayerViewWithUid("C2"), c);
    EXPECT_EQ(strip->otherUsersVideoArray().back(), b);
    EXPECT_FALSE(strip->getRightPlayerViewWithUid("C1"));
}

// The limit of 17 counts the two leading places, which leaves 15 classmates, C0 to C14. A smaller
// limit is ignored, so 10 leaves it at 17; raising it to 18 gives C15 a tile without a reload from
// the test.
TEST_F(GroupStripTest, OnlyFifteenClassmatesGetATile) {
    classmates(16);
    EXPECT_TRUE(strip->getRightPlayerViewWithUid("C14"));
    EXPECT_FALSE(strip->getRightPlayerViewWithUid("C15"));
    strip->setMaxCount(10);
    EXPECT_EQ(strip->maxCount(), 17);
    strip->setMaxCount(18);
    EXPECT_TRUE(strip->getRightPlayerViewWithUid("C15"));
}

// The phone's strip is as short as six 16:9 tiles make it.
class PhoneGroupStripTest : public GroupStripTest {
protected:
    // The base constructor already builds and shows the strip, so device and height have to be
    // passed in. kWidth is a static constant and can be used before the base exists.
    PhoneGroupStripTest() : GroupStripTest(testing::phoneDevice(), QVTSCStripMetrics::properVideoHeight(kWidth)) {}
};

TEST_F(PhoneGroupStripTest, AnOnStageClassmatesNameClearsTheOnStageText) {
    classmates(3);
    onStage("C0");
    passTime(0.1);
    const auto& avatar = strip->avatarViewArray()[2];
    ASSERT_TRUE(avatar->superview());
    ASSERT_EQ(avatar->onPlatLabel()->text(), avatar->onStageText());
    const auto& name = avatar->userNameView()->nameLabel();
    // Taken in window coordinates, because the labels sit in different parents and their own
    // frames could not be compared.
    const CGRect tile = testing::frameInWindow(avatar);
    // Sharing the screen changes what the tile shows, so the name and the text must keep clear of
    // each other in both states.
    for (bool sharing : {false, true}) {
        seat("C0")->isScreenSharing = sharing;
        pump();
        const auto& text = avatar->onPlatLabel();
        EXPECT_FALSE(testing::overlap(name, text))
            << sharing << " name " << testing::frameInWindow(name).minY() << " text ends "
            << testing::frameInWindow(text).maxY();
        EXPECT_TRUE(testing::inside(testing::frameInWindow(text), tile)) << sharing;
        EXPECT_TRUE(testing::inside(testing::frameInWindow(name), tile)) << sharing;
        if (!sharing) {
            EXPECT_FALSE(testing::overlap(avatar->seatImgView(), text));
            EXPECT_TRUE(testing::inside(testing::frameInWindow(avatar->seatImgView()), tile));
            // A picture of zero width could pass the overlap and inside checks above, so its size
            // is checked as well.
            EXPECT_GT(avatar->seatImgView()->frame().width(), 0);
        }
    }
}

}  // namespace
}  // namespace qvt
