// The small-class seat tile and avatar view follow the seat they are bound to, and only that seat.

#include "LiveUI/Shell/Seat/QVTSCAvatarInfoView.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerView.h"
#include "LiveUI/Shell/Seat/QVTSeatServices.h"
#include "LiveUI/support/ScreenPictures.h"
#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

class SeatTileTest : public testing::ScreenTest {
protected:
    SeatTileTest() : ScreenTest(testing::phoneDevice()) {}

    QVTSeatServices seatServices() const { return QVTSeatServices::from(context->services); }
    std::string text(const char* key) const { return context->services.roomManager->getLanguageForKey(key); }

    std::shared_ptr<QVTSCPlayerView> tile(CGRect frame = CGRectMake(0, 0, 120, 68)) {
        auto t = std::make_shared<QVTSCPlayerView>(seatServices());
        t->setFrame(frame);
        window->addSubview(t);
        t->layoutIfNeeded();
        return t;
    }

    static QVTSCPlayerStatusModelPtr seat(const std::string& uid, const std::string& name, std::uint64_t role = 1) {
        auto model = std::make_shared<QVTSCPlayerStatusModel>();
        auto info = std::make_shared<QVTUserInfo>();
        info->uid = uid;
        info->name = name;
        info->role = role;
        model->userInfo = info;
        model->isOnline = true;
        return model;
    }
    static std::optional<std::string> label(const std::shared_ptr<UILabel>& l) { return l->text(); }
};

TEST_F(SeatTileTest, RebindingEndsTheOldSeatsObservationsAndTheSameSeatAgainAddsNone) {
    auto t = tile();
    auto ann = seat("S1", "Ann"), bob = seat("S2", "Bob");
    t->setPlayerStatusModel(ann);
    t->setPlayerStatusModel(bob);
    EXPECT_EQ(label(t->userNameView()->nameLabel()), "Bob");

    // Ann raising her hand or speaking no longer reaches the tile that now shows Bob.
    ann->isHandup = true;
    ann->awardCount = 4;
    EXPECT_TRUE(t->handUpView()->isHidden());
    passTime(QVTSCPlayerView::kAwardDelay + 0.1);
    EXPECT_TRUE(t->awardView()->isHidden());

    // Binding Bob again does not double his observations: one award change is one delayed update.
    t->setPlayerStatusModel(bob);
    const auto before = clock_->pendingTimers();
    bob->awardCount = 3;
    EXPECT_EQ(clock_->pendingTimers(), before + 1);
    bob->isHandup = true;
    EXPECT_FALSE(t->handUpView()->isHidden());
    bob->isHandup = false;
    EXPECT_TRUE(t->handUpImgView()->isHidden());

    // A pending award text of the previous seat does not land on the new one.
    ann->awardCount = 0;
    t->setPlayerStatusModel(ann);
    bob->awardCount = 9;
    passTime(QVTSCPlayerView::kAwardDelay + 0.1);
    EXPECT_TRUE(t->awardView()->isHidden());
}

TEST_F(SeatTileTest, VolumeLevelsAndTheAwardBadgeFollowTheirTables) {
    struct Level {
        std::int64_t volume;
        std::size_t level;
    };
    for (const Level& c : {Level{1, 0}, Level{9, 0}, Level{10, 1}, Level{29, 2}, Level{49, 3}, Level{50, 4},
                           Level{69, 4}, Level{70, 5}, Level{500, 5}})
        EXPECT_EQ(QVTSCPlayerView::volumeLevel(c.volume), c.level) << c.volume;

    auto t = tile();
    auto model = seat("S1", "Ann");
    t->setPlayerStatusModel(model);
    model->volume = 30;
    const auto level3 = t->soundView()->image();
    EXPECT_EQ(level3, t->getSoundVolumeImage(3));
    model->volume = 0;  // silence keeps the level
    EXPECT_EQ(t->soundView()->image(), level3);
    model->volume = -1;
    EXPECT_NE(t->soundView()->image(), level3);

    struct Award {
        std::int64_t count;
        std::optional<std::string> text;  // none: hidden
    };
    for (const Award& c : {Award{999, "999 "}, Award{1000, "999+"}, Award{123456, "999+"}, Award{0, std::nullopt}}) {
        model->awardCount = c.count;
        passTime(QVTSCPlayerView::kAwardDelay - 0.2);
        if (c.count == 999) {
            EXPECT_TRUE(t->awardView()->isHidden()) << "shown before its delay";
        }
        passTime(0.3);
        EXPECT_EQ(t->awardView()->isHidden(), !c.text) << c.count;
        if (c.text) {
            EXPECT_EQ(label(t->awardView()->awardLabel()), c.text);
        }
    }
}

TEST_F(SeatTileTest, CameraStatesShowTheirStateAndTheNamePlace) {
    struct Case {
        std::uint64_t status;
        const char* textKey;  // none: no state text
        bool nameInCentre;
    };
    const Case cases[] = {
        {1, nullptr, false},
        {2, nullptr, true},
        {5, "liveui_one2one_unauthorize_camera", false},
        {6, "liveui_one2one_app_background", false},
        {0, "liveui_one2one_uncheck_camera", false},
        {3, "liveui_one2one_uncheck_camera", false},
    };
    auto t = tile();
    auto model = seat("S1", "Ann");
    t->setPlayerStatusModel(model);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        model->cameraStatus = c.status;
        EXPECT_EQ(t->stateLabel()->isHidden(), c.textKey == nullptr);
        if (c.textKey) {
            EXPECT_EQ(label(t->stateLabel()), text(c.textKey));
        }
        EXPECT_EQ(t->seatPlaceHolderView()->isHidden(), !c.nameInCentre);
        EXPECT_EQ(t->userNameView()->isHidden(), c.nameInCentre);
        EXPECT_EQ(t->videoMuteImgView()->isHidden(), c.status == 1);
    }
}

TEST_F(SeatTileTest, OfflineLeftAndPowerAssistantMarks) {
    // Someone else's seat going offline shows the mark and silences the seat.
    auto other = tile();
    auto ann = seat("S1", "Ann");
    ann->awardCount = 2;
    other->setPlayerStatusModel(ann);
    passTime(QVTSCPlayerView::kAwardDelay + 0.1);
    ASSERT_FALSE(other->awardView()->isHidden());
    ann->isOnline = false;
    EXPECT_FALSE(other->offlineImgView()->isHidden());
    EXPECT_TRUE(other->awardView()->isHidden());
    EXPECT_EQ(ann->volume.get(), -1);

    // The own seat never shows the offline mark.
    auto mine = tile();
    mine->setIsCurrentUser(true);
    auto me = seat("U1", "Me");
    mine->setPlayerStatusModel(me);
    me->isOnline = false;
    EXPECT_TRUE(mine->offlineImgView()->isHidden());
    EXPECT_EQ(me->volume.get(), -1);

    // A power assistant shows the tag and follows neither awards nor the online state.
    auto helper = tile();
    auto pa = seat("P1", "Pat", 5);
    helper->setPlayerStatusModel(pa);
    EXPECT_FALSE(helper->powerAssistantImgView()->isHidden());
    pa->isOnline = false;
    pa->awardCount = 5;
    passTime(QVTSCPlayerView::kAwardDelay + 0.1);
    EXPECT_TRUE(helper->offlineImgView()->isHidden());
    EXPECT_TRUE(helper->awardView()->isHidden());
    EXPECT_EQ(pa->volume.get(), 0);

    // The teacher who left keeps the name bar; a student who left has the name in the centre.
    auto teacherTile = tile();
    auto teacher = seat("T1", "Tom", 2);
    teacherTile->setPlayerStatusModel(teacher);
    teacher->left = true;
    EXPECT_FALSE(teacherTile->userNameView()->isHidden());
    EXPECT_EQ(label(teacherTile->stateLabel()), text("liveui_one2one_teacher_left"));
    ann->left = true;
    EXPECT_TRUE(other->userNameView()->isHidden());
    EXPECT_FALSE(other->seatPlaceHolderView()->isHidden());
    EXPECT_EQ(label(other->stateLabel()), text("学生已离开"));
    ann->left = false;
    EXPECT_TRUE(other->stateLabel()->isHidden());
}

TEST_F(SeatTileTest, ScreenShareGatherSeatAndGroupFlag) {
    // Only the small class hides a sharing user's tile.
    for (std::uint64_t roomType : {2u, 5u}) {
        auto t = tile();
        auto teacher = seat("T1", "Tom", 2);
        teacher->roomType = roomType;
        t->setPlayerStatusModel(teacher);
        teacher->isScreenSharing = true;
        EXPECT_EQ(t->isHidden(), roomType == 2) << roomType;
        teacher->isScreenSharing = false;
        EXPECT_FALSE(t->isHidden());
    }

    // An empty seat shows the seat picture only on the gather page, larger on a tall tile.
    auto empty = tile(CGRectMake(0, 0, 194, 121));
    empty->setGatherMode(true);
    EXPECT_FALSE(empty->videoMuteView()->isHidden());
    empty->layoutIfNeeded();
    EXPECT_EQ(empty->videoMuteView()->frame().size, CGSizeMake(48, 48));
    empty->setFrame(CGRectMake(0, 0, 120, 67));
    empty->layoutIfNeeded();
    EXPECT_EQ(empty->videoMuteView()->frame().size, CGSizeMake(24, 24));
    empty->setGatherMode(false);
    EXPECT_TRUE(empty->videoMuteView()->isHidden());

    // Group numbers give students a flag; the teacher and group 0 keep the plain name bar.
    auto t = tile();
    auto ann = seat("S1", "Ann");
    t->setPlayerStatusModel(ann);
    ann->gourpIndex = 0;
    EXPECT_FALSE(t->userNameView()->flagImage());
    ann->gourpIndex = 2;
    EXPECT_EQ(t->userNameView()->flagImage() != nullptr,
              QVTLiveUISkinManager::loadLocalBundleImage("QVTSCUserNameFlag2", ImageBundle::framework()) != nullptr);
    auto teacherTile = tile();
    auto teacher = seat("T1", "Tom", 2);
    teacherTile->setPlayerStatusModel(teacher);
    teacher->gourpIndex = 3;
    EXPECT_FALSE(teacherTile->userNameView()->flagImage());
}

TEST_F(SeatTileTest, AvatarViewSaysWhoIsOnStageAndFollowsOnlyItsSeat) {
    auto avatar = std::make_shared<QVTSCAvatarInfoView>(seatServices());
    avatar->setFrame(CGRectMake(0, 0, 120, 68));
    window->addSubview(avatar);
    EXPECT_EQ(label(avatar->onPlatLabel()), "已上讲台");
    EXPECT_TRUE(avatar->seatImgView()->isHidden());

    struct Role {
        std::uint64_t role;
        const char* key;
    };
    for (const Role& c : {Role{2, "老师已上讲台"}, Role{5, "助教已上讲台"}, Role{1, "学生已上讲台"}, Role{4, "学生已上讲台"}}) {
        avatar->setPlayerStatusModel(seat("X" + std::to_string(c.role), "X", c.role));
        EXPECT_EQ(label(avatar->onPlatLabel()), text(c.key)) << c.role;
        EXPECT_FALSE(avatar->seatImgView()->isHidden());
    }

    auto ann = seat("S1", "Ann"), bob = seat("S2", "Bob");
    avatar->setPlayerStatusModel(ann);
    EXPECT_EQ(label(avatar->userNameView()->nameLabel()), "Ann");
    ann->isScreenSharing = true;
    EXPECT_EQ(label(avatar->onPlatLabel()), std::string(QVTSCAvatarInfoView::kScreenSharingText));
    EXPECT_TRUE(avatar->seatImgView()->isHidden());
    ann->isScreenSharing = false;
    EXPECT_EQ(label(avatar->onPlatLabel()), text("学生已上讲台"));

    // Rebound to Bob, Ann's share no longer changes it.
    avatar->setPlayerStatusModel(bob);
    ann->isScreenSharing = true;
    EXPECT_EQ(label(avatar->onPlatLabel()), text("学生已上讲台"));
    EXPECT_FALSE(avatar->seatImgView()->isHidden());

    // The on-stage picture grows on a tall view.
    avatar->layoutIfNeeded();
    EXPECT_EQ(avatar->seatImgView()->frame().size, CGSizeMake(22, 22));
    avatar->setFrame(CGRectMake(0, 0, 200, 121));
    avatar->layoutIfNeeded();
    EXPECT_EQ(avatar->seatImgView()->frame().size, CGSizeMake(44, 44));
}

TEST_F(SeatTileTest, TheNameTakesTheBadgesRoomWhileTheBadgeIsHidden) {
    auto probe = std::make_shared<UILabel>();
    probe->setFont(UIFont::systemFontOfSize(14));
    probe->setText(std::string("Student Wang"));
    const CGFloat nameWidth = probe->intrinsicContentSize().width;
    // Clear of the phone's side insets; wide enough for the name within its margins, not beside the
    // badge as well.
    auto t = tile(CGRectMake(100, 100, nameWidth + QVTPlayerUserNameView::kNameAfterFlag + QVTPlayerUserNameView::kNameRight + 12, 68));
    auto model = seat("S1", "Student Wang");
    t->setPlayerStatusModel(model);
    t->setIsCurrentUser(true);
    pump();
    const auto& name = t->userNameView()->nameLabel();
    ASSERT_FALSE(name->isHidden());
    ASSERT_TRUE(t->awardView()->isHidden());
    EXPECT_GE(testing::frameInWindow(name).width() + 0.5, nameWidth) << "the name is cut beside a hidden badge";
    EXPECT_TRUE(testing::inside(testing::frameInWindow(name), testing::frameInWindow(t)));

    // A shown badge takes its room back: the name ends before it.
    model->awardCount = 3;
    passTime(QVTSCPlayerView::kAwardDelay + 0.1);
    ASSERT_FALSE(t->awardView()->isHidden());
    EXPECT_LE(testing::frameInWindow(name).maxX(), testing::frameInWindow(t->awardView()).minX() - QVTPlayerUserNameView::kNameRight + 0.5);

    // Going offline hides the badge and gives the room back.
    model->isOnline = false;
    pump();
    ASSERT_TRUE(t->awardView()->isHidden());
    EXPECT_GE(testing::frameInWindow(name).width() + 0.5, nameWidth);
}

}  // namespace
}  // namespace qvt
