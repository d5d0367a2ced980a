// The small-class strip: where its seats go on a phone and a pad, paging the other classmates, and
// which of them count as showing.

#include "LiveUI/SmallClass/QVTSCVideoView.h"
#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Counts the strip's page reports, so that a test can check how often reloading notified the
// delegate.
struct PageLog : QVTSCVideoViewDelegate {
    int pages = 0;
    void onRightVideoViewPageChanged() override { ++pages; }
};

// Tests build the strip with makeStrip, change the shared model, and call reloadData before
// checking where users sit. makeStrip does not reload, so model changes are applied by the test's
// own call.
class VideoStripTest : public testing::ScreenTest {
protected:
    explicit VideoStripTest(DeviceFacts device = testing::phoneDevice()) : ScreenTest(device) {}

    // Registers a seat for the uid but puts the user in no list; the caller decides whether it
    // joins the avatars, the left tiles or the row. The roles used here are 1 for a classmate, 2
    // for the teacher and 5 for the power assistant. Reusing a uid replaces its seat in the
    // dictionary.
    std::shared_ptr<QVTUserInfo> addUser(const std::string& uid, std::uint64_t role = 1) {
        auto info = std::make_shared<QVTUserInfo>();
        info->uid = uid;
        info->name = uid;
        info->role = role;
        auto seat = std::make_shared<QVTSCPlayerStatusModel>();
        seat->userInfo = info;
        (*model->uidToStatusModelDict())[uid] = seat;
        return info;
    }
    // The pad flag picks both the layout class and its matching height formula, separately from
    // the device given to the fixture, so the two must agree. The teacher and the student go in
    // here, which is why tests that add no classmates still have two seats.
    void makeStrip(bool pad, CGFloat width) {
        auto services = QVTSeatServices::from(context->services);
        strip = pad ? std::static_pointer_cast<QVTSCVideoView>(QVTSCVideoView_PadLayout::initWithMaxUserCount(55, services, context->services.core.logger))
                    : QVTSCVideoView::initWithMaxUserCount(55, services, context->services.core.logger);
        strip->setVideoViewLayoutModel(model);
        strip->setDelegate(log);
        const CGFloat h = pad ? QVTSCVideoView::getProperVideoHeightBy_PadLayout(width) : QVTSCVideoView::getProperVideoHeightBy(width);
        strip->setFrame(CGRectMake(0, 0, width, h));
        window->addSubview(strip);
        teacher = addUser("T1", 2);
        me = addUser("U1");
        for (const auto& u : {teacher, me}) {
            model->addAvatarUserWithUserInfo(u);
            model->addLeftVideoUserWithUserInfo(u);
        }
    }
    // Users are named from S<first> upwards. A second batch must start past the first, as in
    // addOthers(3, 5) after addOthers(5), or it would reuse uids and replace their seats.
    void addOthers(int count, int first = 0) {
        for (int i = first; i < first + count; ++i) model->addOtherUserWithUserInfo(addUser("S" + std::to_string(i)));
    }

    std::shared_ptr<QVTSCVideoViewLayoutModel> model = std::make_shared<QVTSCVideoViewLayoutModel>();
    std::shared_ptr<PageLog> log = std::make_shared<PageLog>();
    std::shared_ptr<QVTSCVideoView> strip;
    std::shared_ptr<QVTUserInfo> teacher, me;
};

// Six tiles share the width less 2 points, so w = 722 / 6, about 120.33. The two left tiles count
// towards the six, which leaves four for classmates.
TEST_F(VideoStripTest, PhoneStripCentresFewSeatsAndFillsWithSix) {
    makeStrip(false, 724);
    const CGFloat w = (724 - 2) / 6.0;
    struct Case {
        int others;
        CGFloat width, left;
    };
    // With no classmates the content is 2w = 240.67 wide and starts at 242.67; with three it is 5w
    // = 601.67 and starts at 62.17. From four on the strip is full and starts at 1, not at the 2
    // that the centring formula would give.
    for (const Case& c : {Case{0, 2 * w, (724 - 2 * w) / 2 + 1}, Case{3, 5 * w, (724 - 5 * w) / 2 + 1}, Case{4, 722, 1},
                          Case{7, 722, 1}}) {
        SCOPED_TRACE(c.others);
        // The cases share one strip and must be in rising order: the list only grows, from 0 to 3,
        // 4 and 7, and its current size numbers the next uid.
        while (model->otherUserList().size() < static_cast<std::size_t>(c.others))
            addOthers(1, static_cast<int>(model->otherUserList().size()));
        strip->reloadData();
        EXPECT_NEAR(strip->containerView()->frame().size.width, c.width, 1e-9);
        EXPECT_NEAR(strip->containerView()->frame().origin.x, c.left, 1e-9);
    }
    // The left tiles show the teacher and the student; every tile is as high as the strip.
    EXPECT_EQ(strip->getTeacherPlayerView()->playerStatusModel()->userInfo.get(), teacher);
    EXPECT_EQ(strip->getSelfPlayerView()->playerStatusModel()->userInfo.get(), me);
    EXPECT_EQ(strip->getTeacherPlayerView()->frame().size.height, strip->bounds().size.height);
    EXPECT_EQ(log->pages, 4);  // every reload reports the page
}

// A page is four slots wide, and the first index shown may not pass the number of classmates minus
// four, so a page is not left partly empty while there are enough users to fill it.
TEST_F(VideoStripTest, PhonePagesFourAtATimeAndClampsAfterUsersLeave) {
    makeStrip(false, 724);
    addOthers(5);
    strip->reloadData();
    EXPECT_TRUE(strip->rightVideoScrollView()->isScrollEnabled());
    EXPECT_TRUE(strip->leftPageButton()->isHidden());
    EXPECT_FALSE(strip->rightPageButton()->isHidden());

    strip->rightViewToNextPage();
    // Five classmates allow a last start of 5 - 4 = 1, so the page moves by one tile instead of
    // four and the right button has nothing left to offer.
    EXPECT_EQ(strip->scrollStartIndex(), 1);
    EXPECT_EQ(strip->scrollEndIndex(), 1);
    EXPECT_FALSE(strip->leftPageButton()->isHidden());
    EXPECT_TRUE(strip->rightPageButton()->isHidden());
    // One slot either side of the page counts as showing on a phone.
    const auto& others = model->otherUserList();
    // The page now covers indexes 1 to 4, so index 0 passes as the neighbouring slot while index 4
    // is on the page itself.
    EXPECT_TRUE(strip->isUserShowing(others[0]));
    EXPECT_TRUE(strip->isUserShowing(others[4]));
    EXPECT_FALSE(strip->isUserShowing(teacher));  // not in the row at all

    addOthers(3, 5);  // eight others, a second page
    strip->reloadData();
    strip->rightViewToNextPage();
    // With eight classmates the last full page begins at 8 - 4 = 4.
    EXPECT_EQ(strip->scrollStartIndex(), 4);
    // Removing from the back leaves S0 to S4, so the old start of 4 would show a single classmate.
    // The reload must pull the start back to 1 and move the scroll offset with it, to one tile
    // width.
    for (int i = 0; i < 3; ++i) model->removeOtherUserWithUserInfo(model->otherUserList().back());
    strip->reloadData();  // five left: the last page stays full
    EXPECT_EQ(strip->scrollStartIndex(), 1);
    EXPECT_NEAR(strip->rightVideoScrollView()->contentOffset().x, strip->tileWidth(), 1e-9);
}

// The phone row draws the power assistant ahead of list order, and each seat taken on the stage
// costs the row one of its six slots.
TEST_F(VideoStripTest, StageSeatsTakeSlotsFromTheRowAndThePowerAssistantGoesFirst) {
    makeStrip(false, 724);
    addOthers(2);
    auto helper = addUser("P1", 5);
    model->addOtherUserWithUserInfo(helper);
    // A row member without a seat tile leaves an empty slot before the power assistant.
    auto ghost = std::make_shared<QVTUserInfo>();
    // This user has no uid and no entry in the seat dictionary, so there is nothing to bind a tile
    // to, yet its place in the list still counts.
    model->addOtherUserWithUserInfo(ghost);
    auto last = addUser("S9");
    model->addOtherUserWithUserInfo(last);
    strip->reloadData();
    const CGFloat w = strip->tileWidth();
    auto tileOf = [&](const std::string& uid) { return strip->getRightPlayerViewWithUid(uid); };
    EXPECT_NEAR(tileOf("P1")->frame().origin.x, 0, 1e-9);
    EXPECT_NEAR(tileOf("S0")->frame().origin.x, w, 1e-9);
    EXPECT_NEAR(tileOf("S1")->frame().origin.x, 2 * w, 1e-9);
    // The list is S0, S1, P1, the seatless user, S9. P1 moves to slot 0 and pushes S0 and S1 to 1
    // and 2; slot 3 stays empty, and S9 keeps slot 4, its own list index.
    EXPECT_NEAR(tileOf("S9")->frame().origin.x, 4 * w, 1e-9);  // after the power assistant: its own slot

    // Four classmates on the stage leave the row no slot.
    for (const auto& uid : {"S0", "S1", "P1", "S9"}) {
        auto info = (*model->uidToStatusModelDict())[uid]->userInfo.get();
        model->addAvatarUserWithUserInfo(info);
        model->addUserToPlatformListWithUserInfo(info);
    }
    strip->reloadData();
    // Teacher, student and four classmates fill all six slots, so the row shrinks to 6 - 6 = 0 and
    // begins where the sixth avatar ends.
    EXPECT_EQ(strip->rightVideoContainerView()->frame().size.width, 0);
    EXPECT_NEAR(strip->rightVideoContainerView()->frame().origin.x, 6 * w, 1e-9);
    EXPECT_EQ(strip->avatarContainerView()->subviews().size(), 6u);
}

// The pool holds the maximum count less the two left tiles: 55 gives 53 and 60 gives 58. Lowering
// the maximum to 40 destroys no tile.
TEST_F(VideoStripTest, PoolGrowsOnlyAndKeepsTileKOnUserK) {
    makeStrip(false, 724);
    EXPECT_EQ(strip->otherUsersVideoArray().size(), 53u);
    strip->setMaxCount(40);
    EXPECT_EQ(strip->otherUsersVideoArray().size(), 53u);
    strip->setMaxCount(60);
    EXPECT_EQ(strip->otherUsersVideoArray().size(), 58u);
    // Tags run two ahead of the pool index, so the last of 58 tiles, at index 57, has tag 59.
    EXPECT_EQ(strip->otherUsersVideoArray().back()->tag(), 59);

    addOthers(3);
    strip->reloadData();
    auto first = strip->getRightPlayerViewWithUid("S0");
    // The move must come before the removal. With S0's tile at the back, S1's tile slides to index
    // 0 just as S1 becomes the first user, so tiles and users stay in step.
    strip->otherUsersVideoArrayBringUserToLast("S0");
    model->removeOtherUserWithUserInfo(model->otherUserList().front());
    strip->reloadData();
    EXPECT_EQ(strip->otherUsersVideoArray().back(), first);
    EXPECT_EQ(strip->getRightPlayerViewWithUid("S1"), strip->otherUsersVideoArray()[0]);
    // The 58 pool tiles plus the teacher's and the student's.
    EXPECT_EQ(strip->allPlayerViews().size(), 60u);

    // Highlight: the teacher has nothing to highlight; a classmate's tile gets the border.
    strip->scrollToUser("T1");
    EXPECT_FALSE(strip->playerViewHighLight());
    strip->scrollToUser("S2");
    EXPECT_EQ(strip->playerViewHighLight(), strip->getRightPlayerViewWithUid("S2"));
}

// The avatar's text depends on two seat flags, and sharing wins over being on the stage for as
// long as both are set.
TEST_F(VideoStripTest, ASharingTeachersPlaceholderKeepsItsTextAcrossReloads) {
    makeStrip(false, 724);
    auto seat = (*model->uidToStatusModelDict())["T1"];
    seat->isOnPlatform = true;  // the teacher's tile is away on the stage
    seat->isScreenSharing = true;
    strip->reloadData();
    // The teacher was the first avatar added in makeStrip, so it is at index 0. The assertion
    // after this stops the test if that order changes, before the text of another avatar is
    // checked.
    auto avatar = strip->avatarViewArray().at(0);
    ASSERT_EQ(avatar->playerStatusModel(), seat);
    EXPECT_EQ(avatar->onPlatLabel()->text(), std::string(QVTSCAvatarInfoView::kScreenSharingText));
    // Every reload binds the avatars again: the text follows the share, not the binding.
    strip->reloadData();
    strip->reloadData();
    EXPECT_EQ(avatar->onPlatLabel()->text(), std::string(QVTSCAvatarInfoView::kScreenSharingText));
    EXPECT_TRUE(avatar->seatImgView()->isHidden());
    // isOnPlatform stays true, so the avatar falls back to the on-stage text and its seat image
    // returns.
    seat->isScreenSharing = false;
    strip->reloadData();
    EXPECT_EQ(avatar->onPlatLabel()->text(), context->services.roomManager->getLanguageForKey("老师已上讲台"));
    EXPECT_FALSE(avatar->seatImgView()->isHidden());
}

class PadStripTest : public VideoStripTest {
protected:
    // Sets up the pad's device facts; the test must still pass true to makeStrip to get the pad
    // layout.
    PadStripTest() : VideoStripTest(testing::padDevice()) {}
};

// Unlike the phone strip, the pad has 5-point gaps, a teacher tile of 16:9 beside square student
// tiles, and no reordering of the row.
TEST_F(PadStripTest, PadStripHasAWideTeacherTileAndExactPages) {
    makeStrip(true, 1024);
    const CGFloat w = (1024 - 22) / QVTSCStripMetrics::kPadTilesAcross;
    EXPECT_NEAR(strip->tileWidth(), w, 1e-9);
    EXPECT_NEAR(strip->bounds().size.height, w, 1e-9);  // square student tiles
    EXPECT_EQ(strip->avatarViewArray().size(), 5u);
    strip->reloadData();
    EXPECT_NEAR(strip->getTeacherPlayerView()->frame().size.width, w * 16 / 9, 1e-9);
    // The student's tile starts after the teacher's wide tile and one gap.
    EXPECT_NEAR(strip->getSelfPlayerView()->frame().origin.x, w * 16 / 9 + 5, 1e-9);

    addOthers(4);
    auto helper = addUser("P1", 5);
    model->addOtherUserWithUserInfo(helper);
    strip->reloadData();
    // The pad keeps the row's order, and shows exactly the page.
    EXPECT_NEAR(strip->getRightPlayerViewWithUid("P1")->frame().origin.x, 4 * (w + 5), 1e-9);
    const auto& others = model->otherUserList();
    // The unscrolled page holds three classmates, indexes 0 to 2. Index 3 is the direct neighbour,
    // which the phone would count as showing and the pad does not.
    EXPECT_TRUE(strip->isUserShowing(others[2]));
    EXPECT_FALSE(strip->isUserShowing(others[3]));
    EXPECT_NEAR(strip->containerView()->frame().size.width, 1022, 1e-9);
}

}  // namespace
}  // namespace qvt
