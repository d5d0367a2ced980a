// The small-class room screen: its layout for a screen size, the hand-up road with its countdown, the
// teacher's gather mode and the courseware's award and group callbacks, on a joined class.

#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Factory/QVTRoomFactoryFamilies.h"
#include "LiveUI/Shell/Controller/LiveRoomTestSupport.h"
#include "LiveUI/SmallClass/QVTSCLiveRoomViewController.h"
#include "Platform/UIKit/NSLayoutConstraint.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

namespace qvt {
namespace {

TEST(SmallClassRoomLayout, StripAndCoursewareForEachScreen) {
    struct Case {
        const char* name;
        CGSize screen;
        UIEdgeInsets safe;
        bool pad, ipadLayout;
        CGFloat w, b, g, documentTop;
    };
    const Case cases[] = {
        {"wide phone", {812, 375}, {0, 44, 0, 44}, false, false, 724, 65, 0, 65},
        // A narrow phone centres strip and page as one block: the page starts under the strip.
        {"narrow phone", {480, 320}, {}, false, false, 480, 42.125, 3.9375, 3.9375 + 42.125},
        {"pad", {1024, 768}, {}, true, false, 1024, 93.125, 49.4375, 142.5625},
        {"pad layout", {1024, 768}, {}, true, true, 1024, (1024 - 22) / QVTSCStripMetrics::kPadTilesAcross,
         (768 - (1024 - 22) / QVTSCStripMetrics::kPadTilesAcross - 576) / 2, 768 - 576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto l = QVTSCRoomLayout::compute(c.screen, c.safe, c.pad, c.ipadLayout);
        EXPECT_DOUBLE_EQ(l.usableWidth, c.w);
        EXPECT_NEAR(l.stripHeight, c.b, 1e-9);
        EXPECT_NEAR(l.stripTop, c.g, 1e-9);
        EXPECT_NEAR(l.documentTop, c.documentTop, 1e-9);
    }
    EXPECT_NEAR(QVTSCRoomLayout::compute({1024, 768}, {}, true, true).stripTop, 9.288, 1e-3);
}

class SmallClassRoomTest : public testing::LiveRoomTest {
protected:
    explicit SmallClassRoomTest(DeviceFacts facts = testing::padDevice()) : LiveRoomTest(std::move(facts)) {}

    void openSmallClass() {
        room = std::make_shared<QVTSCLiveRoomViewController>(context->services);
        room->setupClassRoomWithClassInfo(context->classInfo, context->currentUserInfo, context->classConfig);
        show(room);
        ASSERT_TRUE(runUntil([&] { return room->roomStatus() == QVTRoomScreenStatusJoinFinished; })) << requestLog();
        pump();
    }
    // The raised (1) and lowered (0) flags the room broadcast, in order.
    std::vector<std::int64_t> handUps() const {
        std::vector<std::int64_t> out;
        for (const auto& channel : channels)
            for (const auto& s : channel->sent) {
                const auto o = s.object();
                const auto* states = o.if_contains("states");
                if (s.op != "broadcast" || !states || !states->is_object()) continue;
                if (const auto* r = states->as_object().if_contains("result"); r && r->is_number()) out.push_back(r->to_number<std::int64_t>());
            }
        return out;
    }
    ~SmallClassRoomTest() override {
        if (window) window->setRootViewController(nullptr);
        room.reset();
        MainQueue::shared()->poll();
    }

    std::shared_ptr<QVTSCLiveRoomViewController> room;
};

TEST_F(SmallClassRoomTest, HoldingTheHandUpRaisesItAndReleasingCountsThreeSecondsDown) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto button = room->handupButton();
    ASSERT_FALSE(button->isHidden());  // in class
    auto own = room->scVideoViewController()->statusModel("U1");
    const std::string raised = text("举手中");

    button->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_TRUE(own->isHandup.get());
    EXPECT_FALSE(room->handUpTipsView()->isHidden());
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(room->handUpTipsLabel()->text(), raised + " (3)");
    passTime(1.05);
    EXPECT_EQ(room->handUpTipsLabel()->text(), raised + " (2)");
    // Pressing again within the countdown keeps the hand up; the next release starts over from 3.
    button->sendActionsForControlEvents(UIControlEventTouchDown);
    passTime(3);
    EXPECT_TRUE(own->isHandup.get());
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    passTime(2.9);
    EXPECT_TRUE(own->isHandup.get());
    passTime(0.2);
    EXPECT_FALSE(own->isHandup.get());
    EXPECT_TRUE(room->handUpTipsView()->isHidden());
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 1, 0}));

    // A stage move of the teacher's lowers a raised hand, and sends nothing when none is up.
    room->onPreviewFloatLocationChanged(QVTUser::initWithUID("U2", 1),
                                        QVTLocationModel::initWithFrame(CGRectMake(0, 0, 10, 10), CGSizeMake(100, 100)));
    EXPECT_EQ(handUps().size(), 3u);
    button->sendActionsForControlEvents(UIControlEventTouchDown);
    room->onPreviewFloatLocationChanged(QVTUser::initWithUID("U2", 1),
                                        QVTLocationModel::initWithFrame(CGRectMake(0, 0, 10, 10), CGSizeMake(100, 100)));
    EXPECT_EQ(handUps(), (std::vector<std::int64_t>{1, 1, 0, 1, 0}));
    EXPECT_FALSE(own->isHandup.get());
}

TEST_F(SmallClassRoomTest, GatherTakesEveryTileAndGivesThemBack) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto strip = room->scVideoViewController()->videoView();
    auto teacherTile = strip->getTeacherPlayerView();
    room->onStreamSyncGather(true);
    EXPECT_TRUE(room->isGather());
    auto page = room->gatherViewController()->gatherPageView();
    EXPECT_FALSE(room->gatherViewController()->view()->isHidden());
    EXPECT_EQ(page->teacherView(), teacherTile);
    EXPECT_EQ(page->scrollView()->subviews().size(), 30u);
    EXPECT_EQ(room->topLevelView()->subviews().back(), room->gatherViewController()->view());

    // Only http(s) music plays; a file path from signalling is refused.
    room->onStreamSyncGatherForOpenMedia("file:///etc/passwd", false);
    EXPECT_EQ(room->gatherViewController()->mp3UrlString(), "");

    room->onStreamSyncGather(false);
    EXPECT_TRUE(room->gatherViewController()->view()->isHidden());
    EXPECT_TRUE(page->scrollView()->subviews().empty());
    EXPECT_EQ(teacherTile->superview(), strip->leftVideoContainerView());
    EXPECT_FALSE(teacherTile->gatherMode());
}

TEST_F(SmallClassRoomTest, AwardsGroupsAndTheLeaderboardAddress) {
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    auto pane = room->scVideoViewController();
    pane->setPlayerStatusModel(std::make_shared<QVTSCPlayerStatusModel>(), "123");
    room->onRedPacketAward(boost::json::parse(R"({"userId":123,"rcnt":5})").as_object());
    EXPECT_EQ(pane->statusModel("123")->awardCount.get(), 5);
    room->onRedPacketAward(boost::json::parse(R"({"userId":"123","rcnt":"7"})").as_object());
    EXPECT_EQ(pane->statusModel("123")->awardCount.get(), 7);

    QVTSmallClassGroupInfo first, second;
    first.groupId = "1";
    first.groupName = "Red";
    first.users = {QVTUser::initWithUID("U2", 1)};
    second.groupId = "2";
    second.groupName = "Blue";
    second.users = {QVTUser::initWithUID("U1", 1)};
    EXPECT_TRUE(room->leaderboardButton()->isHidden());
    room->onGroupCreated({first, second});
    EXPECT_EQ(toast(), text("分组通知：你加入了") + "Blue" + text("组"));
    EXPECT_FALSE(room->leaderboardButton()->isHidden());
    EXPECT_EQ(pane->statusModel("U1")->gourpIndex.get(), 2u);

    const std::string url = room->leaderboardURL();
    EXPECT_NE(url.find("lessonId="), std::string::npos) << url;
    EXPECT_EQ(url.find("token"), std::string::npos) << url;
    EXPECT_EQ(url.find("tok"), std::string::npos) << url;
}

TEST(SmallClassMusic, OnlyWebAddressesPlay) {
    for (const char* ok : {"http://media.test/a.mp3", "HTTPS://media.test/a.mp3?x=1"})
        EXPECT_TRUE(QVTGatherViewController::isPlayableMusicURL(ok)) << ok;
    for (const char* bad : {"", " ", "file:///tmp/a.mp3", "/tmp/a.mp3", "ftp://h/a.mp3", "http:///a.mp3", "http://h/a b.mp3",
                            "javascript:alert(1)"})
        EXPECT_FALSE(QVTGatherViewController::isPlayableMusicURL(bad)) << bad;
}

TEST(SmallClassFactory, RoomTypeTwoGetsTheSmallClassScreen) {
    QVTUIServices services;
    QVTBaseRoomViewController::Options options;
    auto screen = families::makeSmallClass("QVTSCLiveRoomViewController", services, options);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTSCLiveRoomViewController>(screen));
}

class SmallClassRoomOnPhone : public SmallClassRoomTest {
protected:
    SmallClassRoomOnPhone() : SmallClassRoomTest(testing::phoneDevice()) {}
};

// The platform container lies over the courseware box, which fits the pane, with no layout conflict at
// the join or through full screen, on the pad and on the phone.
void expectPlatformOverCourseware(QVTSCLiveRoomViewController& room) {
    auto courseware = room.documentViewController()->coursewareView();
    auto platform = room.onPlatformContainerView();
    const CGRect c = courseware->convertRectToView(courseware->bounds(), nullptr);
    const CGRect p = platform->convertRectToView(platform->bounds(), nullptr);
    EXPECT_NEAR(c.origin.x, p.origin.x, 0.5);
    EXPECT_NEAR(c.origin.y, p.origin.y, 0.5);
    EXPECT_NEAR(c.size.width, p.size.width, 0.5);
    EXPECT_NEAR(c.size.height, p.size.height, 0.5);
    auto pane = room.documentViewController()->view();
    const CGRect v = pane->convertRectToView(pane->bounds(), nullptr);
    EXPECT_GE(c.minX(), v.minX() - 0.5);
    EXPECT_LE(c.maxX(), v.maxX() + 0.5);
    EXPECT_LE(c.maxY(), v.maxY() + 0.5);
    EXPECT_NEAR(c.size.width / c.size.height, 16.0 / 9.0, 0.01);
}

TEST_F(SmallClassRoomTest, ThePlatformContainerLiesOverTheCoursewareBoxThroughFullScreen) {
    std::vector<std::string> conflicts;
    NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    expectPlatformOverCourseware(*room);
    room->documentFullScreen(true);
    pump();
    expectPlatformOverCourseware(*room);
    room->documentFullScreen(false);
    pump();
    expectPlatformOverCourseware(*room);
    NSLayoutConstraint::setConflictLogger(nullptr);
    EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front());
}

TEST_F(SmallClassRoomOnPhone, ThePhonesCoursewareFitsInsideTheSafeAreaWithoutAConflict) {
    std::vector<std::string> conflicts;
    NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    expectPlatformOverCourseware(*room);
    auto courseware = room->documentViewController()->coursewareView();
    const CGRect c = courseware->convertRectToView(courseware->bounds(), nullptr);
    EXPECT_GE(c.minX(), 44 - 0.5) << "inside the left inset";
    EXPECT_LE(c.maxX(), 812 - 44 + 0.5) << "inside the right inset";
    EXPECT_LE(c.maxY(), 375 + 0.5) << "nothing below the screen";
    NSLayoutConstraint::setConflictLogger(nullptr);
    EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front());
}

DeviceFacts phoneWithoutInsets() {
    DeviceFacts facts = testing::phoneDevice();
    facts.safeAreaInsets = {0, 0, 0, 0};
    return facts;
}

class SmallClassRoomOnFlatPhone : public SmallClassRoomTest {
protected:
    SmallClassRoomOnFlatPhone() : SmallClassRoomTest(phoneWithoutInsets()) {}
};

TEST_F(SmallClassRoomOnFlatPhone, APhoneWithoutInsetsKeepsTheCoursewareBoxWithoutAConflict) {
    std::vector<std::string> conflicts;
    NSLayoutConstraint::setConflictLogger([&](const std::string& m) { conflicts.push_back(m); });
    ASSERT_NO_FATAL_FAILURE(openSmallClass());
    expectPlatformOverCourseware(*room);
    NSLayoutConstraint::setConflictLogger(nullptr);
    EXPECT_TRUE(conflicts.empty()) << (conflicts.empty() ? "" : conflicts.front());
}

}  // namespace
}  // namespace qvt
