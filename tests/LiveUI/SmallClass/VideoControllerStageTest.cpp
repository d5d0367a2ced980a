// The small-class video pane moves seat tiles between the strip and the stage as the teacher says:
// floated and moved, full screen, the adaptive layout, and back again.

#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/SmallClass/QVTGatherViewController.h"
#include "LiveUI/SmallClass/QVTSCVideoViewController.h"
#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qvt {
namespace {

struct StageScreen : QVTVideoViewControllerDelegate, QVTSCVideoViewControllerDelegate {
    std::shared_ptr<UIView> top = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<UIView> stage = std::make_shared<UIView>(CGRectMake(62, 160, 900, 450));
    std::vector<std::string> lines;
    StageScreen() { top->addSubview(stage); }
    std::shared_ptr<UIView> videoScreenSharingContainerView() override { return nullptr; }
    std::shared_ptr<UIView> roomTopLevelView() override { return top; }
    std::shared_ptr<UIView> fullScreenContainerView() override { return nullptr; }
    std::shared_ptr<UIView> onPlatformContainerView() override { return stage; }
    void videoViewControllerTeacherSetRecordAudio(QVTVideoViewController&, bool) override {}
    void videoViewControllerTeacherSetRecordVideo(QVTVideoViewController&, bool) override {}
    void onAddPlayingUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onRemoveUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onUpdatePlayingUserVideoStatus(const User&, std::uint64_t) override {}
    void videoViewControllerStageChanged(const std::string& line) override { lines.push_back(line); }
};

class VideoControllerStageTest : public testing::ScreenTest {
protected:
    VideoControllerStageTest() {
        pane = std::make_shared<QVTSCVideoViewController>(context);
        pane->setDelegate(screen);
        pane->setStageDelegate(screen);
        window->addSubview(screen->top);
        screen->top->addSubview(pane->view());
        pane->view()->setFrame(CGRectMake(0, 0, 1024, 93));
        pane->view()->layoutIfNeeded();
    }

    // A classmate whose camera stream arrived.
    std::shared_ptr<QVTLiveStreamUser> arrive(const std::string& uid, std::uint64_t role = 1) {
        auto user = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken(uid, "", uid, "", role));
        streams.push_back(user);
        pane->onAddPlayingUser(user, QVTLiveStreamKindCamera);
        return user;
    }
    QVTSCPlayerStatusModelPtr seat(const std::string& uid) { return pane->statusModel(uid); }
    bool onStage(const std::string& uid) {
        auto tile = pane->playerView(uid);
        return tile && tile->superview() == screen->stage && seat(uid)->isOnPlatform.get();
    }
    static QVTUser user(const std::string& uid) { return QVTUser::initWithUID(uid, 1); }

    std::shared_ptr<StageScreen> screen = std::make_shared<StageScreen>();
    std::shared_ptr<QVTSCVideoViewController> pane;
    std::vector<std::shared_ptr<QVTLiveStreamUser>> streams;
};

TEST_F(VideoControllerStageTest, FloatMoveAndBringBack) {
    arrive("S1");
    arrive("S2");
    pane->onPreviewStyleChanged(2, user("S1"));
    ASSERT_TRUE(onStage("S1"));
    EXPECT_EQ(pane->videoViewLayoutModel()->onPlatformUserList().size(), 1u);
    EXPECT_EQ(pane->videoViewLayoutModel()->getAvatarUserIndexWithUserId("S1"), 2);

    // The teacher's canvas of 1000 x 500 scales onto the 900 x 450 stage.
    QVTLocationModel where = QVTLocationModel::initWithFrame(CGRectMake(100, 50, 200, 100), CGSizeMake(1000, 500));
    pane->onPreviewFloatLocationChanged(user("S1"), where);
    EXPECT_EQ(pane->playerView("S1")->frame(), CGRectMake(90, 45, 180, 90));

    // Canvases without a real size are ignored; the video stays where it was.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (CGSize canvas : {CGSizeMake(0, 500), CGSizeMake(1000, -1), CGSizeMake(nan, 500), CGSizeMake(1000, inf)}) {
        pane->onPreviewFloatLocationChanged(user("S1"), QVTLocationModel::initWithFrame(CGRectMake(1, 1, 1, 1), canvas));
        EXPECT_EQ(pane->playerView("S1")->frame(), CGRectMake(90, 45, 180, 90));
    }
    EXPECT_FALSE(QVTSCVideoViewController::caculateFloatVideoRect(
        QVTLocationModel::initWithFrame(CGRectMake(nan, 0, 1, 1), CGSizeMake(10, 10)), CGSizeMake(100, 100)));

    // A location for a video still in the strip floats it first.
    pane->onPreviewFloatLocationChanged(user("S2"), where);
    EXPECT_TRUE(onStage("S2"));

    pane->onPreviewStyleChanged(1, user("S1"));
    EXPECT_FALSE(onStage("S1"));
    EXPECT_EQ(pane->playerView("S1")->superview(), pane->videoView()->rightVideoScrollView());
    EXPECT_EQ(pane->playerView("S1")->layer()->borderWidth(), 0);
    EXPECT_EQ(pane->floatOutUids(), std::vector<std::string>{"S2"});
    EXPECT_EQ(screen->lines, (std::vector<std::string>{"float S1", "move S1", "float S2", "move S2", "back S1"}));
}

TEST_F(VideoControllerStageTest, OneFullScreenAtATimeAndEverySeatKnowsIt) {
    auto a = arrive("S1");
    auto b = arrive("S2");
    const auto everySeat = [&](bool full) {
        for (const auto& [uid, model] : *pane->statusModels())
            if (model->existFullScreen.get() != full) return false;
        return true;
    };
    pane->onUpdatePlayingUserPlayMode(a, 1);
    EXPECT_EQ(pane->currentFullScreenUid(), "S1");
    EXPECT_TRUE(everySeat(true));
    pane->onUpdatePlayingUserPlayMode(b, 1);
    EXPECT_EQ(pane->currentFullScreenUid(), "S2");
    EXPECT_FALSE(onStage("S1"));
    EXPECT_TRUE(onStage("S2"));
    EXPECT_EQ(screen->stage->subviews().front(), pane->playerView("S2"));  // under any floated video
    pane->onUpdatePlayingUserPlayMode(b, 2);
    EXPECT_TRUE(everySeat(false));

    // The teacher leaving sends the full-screen video back, and every seat hears that none is.
    pane->onUpdatePlayingUserPlayMode(a, 1);
    auto teacher = std::make_shared<QVTOnlineUserModel>();
    teacher->user = QVTUser::initWithUID("T1", 2);
    pane->onUserLeft(teacher);
    EXPECT_FALSE(pane->currentFullScreenUid());
    EXPECT_TRUE(everySeat(false));
    EXPECT_TRUE(seat("T1")->left.get());
}

TEST_F(VideoControllerStageTest, AdaptiveStageLaysOutUpToSixteenAndSendsTheRestBack) {
    std::vector<QVTUser> users;
    for (int i = 0; i < 18; ++i) {
        arrive("S" + std::to_string(i));
        users.push_back(user("S" + std::to_string(i)));
    }
    const std::vector<QVTUser> three(users.begin(), users.begin() + 3);
    pane->onAdaptivePlatformWithUsers(three, true);
    window->layoutIfNeeded();
    for (int i = 0; i < 3; ++i) {
        auto tile = pane->playerView("S" + std::to_string(i));
        ASSERT_TRUE(onStage("S" + std::to_string(i)));
        EXPECT_NEAR(tile->frame().origin.x, 300 * i, 1e-3);  // thirds in single precision
        EXPECT_NEAR(tile->frame().size.width, 300, 1e-3);
        EXPECT_NEAR(tile->frame().size.height, 450, 1e-6);
        EXPECT_EQ(tile->layer()->borderWidth(), 2);
    }
    // A float is refused while the adaptive stage is on.
    pane->onPreviewStyleChanged(2, user("S5"));
    EXPECT_FALSE(onStage("S5"));

    // Two of them: the third goes back and the two share the stage.
    pane->onAdaptivePlatformWithUsers({users[0], users[1]}, true);
    window->layoutIfNeeded();
    EXPECT_FALSE(onStage("S2"));
    EXPECT_NEAR(pane->playerView("S1")->frame().origin.x, 450, 1e-6);

    // Eighteen: the table places sixteen, the other two stay in their seats.
    pane->onAdaptivePlatformWithUsers(users, true);
    window->layoutIfNeeded();
    for (int i = 0; i < 18; ++i) EXPECT_EQ(onStage("S" + std::to_string(i)), i < 16) << i;
    EXPECT_NEAR(pane->playerView("S15")->frame().size.width, 225, 1e-6);

    // The flag with nobody turns the adaptive stage off and leaves the stage as it was.
    pane->onAdaptivePlatformWithUsers({}, true);
    EXPECT_FALSE(pane->videoViewLayoutModel()->isAdaptiveMode);
    EXPECT_TRUE(onStage("S3"));
}

TEST_F(VideoControllerStageTest, GroupsAndStreamsThatEnd) {
    arrive("S1");
    auto s2 = arrive("S2");
    QVTSmallClassGroupInfo first, other;
    first.groupId = "3a";
    first.users = {user("S1"), user("nobody")};
    other.groupId = "x9";
    other.users = {user("S2")};
    pane->onGroupUpdated({first, other});
    EXPECT_EQ(seat("S1")->gourpIndex.get(), 3u);
    EXPECT_EQ(seat("S2")->gourpIndex.get(), 0u);

    // A stream that ends on the stage comes back and leaves the row; the next tile keeps its user.
    auto s3 = arrive("S3");
    pane->onPreviewStyleChanged(2, user("S2"));
    pane->onRemovePlayingUser(s2, QVTLiveStreamKindCamera);
    EXPECT_FALSE(seat("S2")->isOnPlatform.get());
    EXPECT_EQ(pane->videoViewLayoutModel()->getOtherUserIndexWithUserInfo(seat("S2")->userInfo.get()), -1);
    EXPECT_EQ(pane->playerView("S3")->playerStatusModel(), seat("S3"));
    EXPECT_EQ(seat("S3")->streamUser(), s3);
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

TEST_F(VideoControllerStageTest, GatherPagesSwapTheVideoMutesOnTheControllersOneRoad) {
    // 25 classmates: the gather page holds the student and 19 of them on page 1, 6 on page 2.
    for (int i = 0; i < 25; ++i) arrive("M" + std::to_string(i));
    auto strip = pane->videoView();
    strip->reloadData();
    ASSERT_EQ(pane->videoMuted("M0"), std::optional<bool>(false));  // on the strip's first page
    auto gather = std::make_shared<QVTGatherViewController>(context);
    gather->setVideoMuteRoad([this](const std::shared_ptr<QVTLiveStreamUser>& s, const std::string& uid, bool mute) {
        pane->setVideoMute(s, uid, mute);
    });
    window->addSubview(gather->view());
    gather->view()->setFrame(window->bounds());
    gather->gatherPageView()->setFrame(window->bounds());
    gather->gatherPageView()->layoutIfNeeded();
    pane->setGather(true);
    gather->sendGatherMode(true);
    gather->setDataArr(strip->allPlayerViews());
    pump();
    auto page = gather->gatherPageView();
    // Page 1 shows M0..M18; M19..M24 wait on page 2, video-muted.
    EXPECT_EQ(pane->videoMuted("M0"), std::optional<bool>(false));
    EXPECT_EQ(pane->videoMuted("M20"), std::optional<bool>(true));
    // The button that leads to the other page looks unlike the one that leads nowhere (a probe on
    // each button's disc, beside its arrow, over the same background).
    const auto discAt = [&](const std::shared_ptr<UIButton>& b) {
        const CGRect r = b->convertRectToView(b->bounds(), nullptr);
        return pixelAt(CGPointMake(r.minX() + 6, r.midY()));
    };
    const auto leads = discAt(page->nextBtn()), leadsNowhere = discAt(page->preBtn());
    EXPECT_FALSE(leads == leadsNowhere);
    ASSERT_TRUE(tap(page->nextBtn()));
    passTime(0.4);
    EXPECT_TRUE(discAt(page->preBtn()) == leads);
    EXPECT_TRUE(discAt(page->nextBtn()) == leadsNowhere);
    EXPECT_EQ(page->currentPage(), 2);
    EXPECT_EQ(pane->videoMuted("M0"), std::optional<bool>(true));
    EXPECT_EQ(pane->videoMuted("M20"), std::optional<bool>(false));
    EXPECT_TRUE(page->preBtn()->isSelected());
    EXPECT_FALSE(page->nextBtn()->isSelected());
    // Gather ends on page 2: the strip's first page plays video again.
    gather->sendGatherMode(false);
    pane->setGather(false);
    const auto tiles = page->scrollView()->subviews();
    for (const auto& tile : tiles) tile->removeFromSuperview();
    strip->reloadData();
    EXPECT_EQ(pane->videoMuted("M0"), std::optional<bool>(false));
}

// Which videos are received: in the normal mode a power assistant's always, in the "super" mode an
// off-page classmate's not at all (no mute wish: the stream is not played).
TEST_F(VideoControllerStageTest, ThePowerAssistantsVideoStaysOnAndTheSuperModeDropsOffPageStreams) {
    struct Case {
        bool super;
        bool fullScreen;
        std::optional<bool> assistant, onPage, offPage;  // the video mute last asked, none: not played
    };
    const Case cases[] = {
        {false, false, false, false, true},
        {false, true, false, true, true},
        {true, false, false, false, std::nullopt},
        {true, true, true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.super ? "super" : "normal") + (c.fullScreen ? ", full screen" : ""));
        pane->view()->removeFromSuperview();
        pane = std::make_shared<QVTSCVideoViewController>(context);
        pane->setDelegate(screen);
        pane->setStageDelegate(screen);
        screen->top->addSubview(pane->view());
        pane->view()->setFrame(CGRectMake(0, 0, 1024, 93));
        pane->view()->layoutIfNeeded();
        pane->setSmallClassModeSuper(c.super);
        arrive("PA", 5);
        for (int i = 0; i < 25; ++i) arrive("M" + std::to_string(i));
        pane->videoView()->reloadData();
        pane->documentFullScreen(c.fullScreen);
        EXPECT_EQ(pane->videoMuted("PA"), c.assistant);
        EXPECT_EQ(pane->videoMuted("M0"), c.onPage);
        EXPECT_EQ(pane->videoMuted("M24"), c.offPage);
    }
}

TEST(SmallClassSubCamera, GeometryFromSignallingStaysOnTheStage) {
    struct Case {
        const char* what;
        CGRect rect;
        CGSize canvas;
        std::optional<CGRect> frame;  // on a 400 x 200 stage
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"scaled", {{100, 50}, {200, 100}}, {800, 400}, CGRect{{50, 25}, {100, 50}}},
        {"negative x to the left edge", {{-40, 50}, {200, 100}}, {800, 400}, CGRect{{0, 25}, {100, 50}}},
        {"past the right edge pulled back", {{780, 390}, {200, 100}}, {800, 400}, CGRect{{300, 150}, {100, 50}}},
        {"huge size to the stage's", {{0, 0}, {1e12, 1e12}}, {800, 400}, CGRect{{0, 0}, {400, 200}}},
        {"negative size to nothing", {{10, 10}, {-50, -50}}, {800, 400}, CGRect{{5, 5}, {0, 0}}},
        {"zero canvas", {{0, 0}, {10, 10}}, {0, 400}, std::nullopt},
        {"negative canvas", {{0, 0}, {10, 10}}, {-800, 400}, std::nullopt},
        {"infinite position", {{inf, 0}, {10, 10}}, {800, 400}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = QVTSCVideoViewController::subCameraFrame(c.rect, c.canvas, CGSizeMake(400, 200));
        ASSERT_EQ(got.has_value(), c.frame.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(*got, *c.frame) << c.what;
        }
    }
}

TEST_F(VideoControllerStageTest, VideoMuteRequestsOnlyForChangedSeats) {
    for (int i = 0; i < 6; ++i) arrive("M" + std::to_string(i));
    auto strip = pane->videoView();
    strip->reloadData();
    const auto settled = pane->videoMuteCalls();
    EXPECT_GE(settled, 6u);  // every classmate was asked once
    strip->reloadData();
    strip->reloadData();
    EXPECT_EQ(pane->videoMuteCalls(), settled);
    // The courseware going full screen mutes the visible ones (and only those change).
    pane->documentFullScreen(true);
    const auto afterFull = pane->videoMuteCalls();
    EXPECT_GT(afterFull, settled);
    EXPECT_LE(afterFull - settled, 6u);
    pane->documentFullScreen(true);
    EXPECT_EQ(pane->videoMuteCalls(), afterFull);
}

}  // namespace
}  // namespace qvt
