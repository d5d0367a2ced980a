// The one-to-one seat tile, its avatar view and the answer result card.

#include "LiveUI/OneToOne/View/QVTOOAnswerResultView.h"
#include "LiveUI/OneToOne/View/QVTOOPlayerView.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/support/ScreenTest.h"

#include "LiveUI/Shell/Video/QVTPlayerAwardView.h"
#include "LiveUI/Shell/Video/QVTPlayerUserNameView.h"
#include "LiveUI/Shell/Video/QVTSeatPlaceHolderView.h"
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace qvt {
namespace {

// Tests change the properties of `model` and then read the tile's subviews. The tile is not told
// about a change in any other way unless a test calls it directly.
class OOSeatTest : public testing::ScreenTest {
protected:
    // The role picks the user: the teacher gets T1 and "Ms Wu", any other role gets U1 and "Lin".
    // Each call puts a fresh object in `model`, so after a second call writes through `model`
    // reach only the newest tile, while the earlier tile keeps the state it had.
    std::shared_ptr<QVTOOPlayerView> seat(std::uint64_t role) {
        auto tile = std::make_shared<QVTOOPlayerView>(context->services);
        model = std::make_shared<QVTOOPlayerStatusModel>();
        auto user = std::make_shared<QVTUserInfo>();
        user->uid = role == QVTHostUserRoleTeacher ? "T1" : "U1";
        user->name = role == QVTHostUserRoleTeacher ? "Ms Wu" : "Lin";
        user->role = role;
        model->userInfo = user;
        // The model is online before the tile receives it, because an offline seat keeps its
        // microphone icon hidden and the icon checks would then see nothing.
        model->isOnline = true;
        tile->setPlayerStatusModel(model);
        tile->setFrame(CGRectMake(0, 0, 270, 270));
        showView(tile);
        return tile;
    }
    // Expected texts go through the same language lookup as the screen, so the tests hold in
    // whichever language the room manager serves.
    std::string text(std::string_view key) const { return context->services.roomManager->getLanguageForKey(key); }
    std::shared_ptr<QVTOOPlayerStatusModel> model;
};

TEST_F(OOSeatTest, EachCameraStateHasItsIconTextAndName) {
    auto tile = seat(QVTHostUserRoleStudent);
    // An empty image means the state icon must be hidden. Camera state 2 is the one row without a
    // name bar, and 0, 3 and 7 must all end in the same "uncheck" icon and text.
    const struct {
        std::uint64_t state;
        const char* image;
        const char* key;
        bool nameBar;
    } cases[] = {
        {1, "", "", true},
        {2, "", "", false},
        {5, "unAuth_camera", "liveui_one2one_unauthorize_camera", true},
        {6, "backState", "liveui_one2one_app_background", true},
        {0, "unAuth_camera", "liveui_one2one_uncheck_camera", true},
        {3, "unAuth_camera", "liveui_one2one_uncheck_camera", true},
        {7, "unAuth_camera", "liveui_one2one_uncheck_camera", true},
    };
    // One tile goes through the rows in order, so each row starts from what the row before left
    // behind. Going from 2 to 5, for example, the name bar has to come back and the placeholder
    // has to go.
    for (const auto& c : cases) {
        model->cameraStatus = c.state;
        EXPECT_EQ(tile->stateImageName(), c.image) << c.state;
        EXPECT_EQ(tile->stateImgView()->isHidden(), std::string(c.image).empty()) << c.state;
        // States 1 and 2 have no key. Their icon is hidden, so whatever text the label holds is
        // not checked.
        if (*c.key) {
            EXPECT_EQ(tile->stateLabel()->text().value_or(""), text(c.key)) << c.state;
        }
        EXPECT_EQ(tile->userNameView()->isHidden(), !c.nameBar) << c.state;
        // The name bar and the seat placeholder exclude each other: in each row exactly one of
        // them is visible.
        EXPECT_EQ(tile->seatPlaceHolderView()->isHidden(), c.nameBar) << c.state;
        EXPECT_EQ(tile->videoMuteImgView()->isHidden(), c.state == 1) << c.state;
    }
}

TEST_F(OOSeatTest, VolumeLevelsAndGoingOffline) {
    auto tile = seat(QVTHostUserRoleStudent);
    // The rows sit on the edges of the levels: 4 is still level 0 and 5 is level 1, 89 is level 4
    // and 90 is level 5. 500 stays at the top level, and 15 after it shows that the icon also
    // comes down again.
    const struct {
        std::int64_t volume;
        std::size_t level;
    } cases[] = {{4, 0}, {0, 0}, {5, 1}, {89, 4}, {90, 5}, {500, 5}, {15, 2}};
    for (const auto& c : cases) {
        model->volume = c.volume;
        // The icon is compared with what the tile returns for the level, so the test depends on
        // the level chosen and not on picture names.
        EXPECT_EQ(tile->soundView()->image(), tile->getSoundVolumeImage(c.level)) << c.volume;
    }
    model->isOnline = false;
    // Going offline writes -1 back into the model, a value below each volume in the table, so an
    // old volume does not linger there.
    EXPECT_EQ(model->volume.get(), -1);
    EXPECT_TRUE(tile->soundView()->isHidden());
    EXPECT_TRUE(tile->audioView()->isHidden());
    // The microphone off while offline changes nothing; back online it shows.
    model->audioStatus = 2;
    EXPECT_TRUE(tile->audioView()->isHidden());
    // The status 2 set while offline was kept in the model. Coming online must show the icon
    // without the status being set a second time.
    model->isOnline = true;
    EXPECT_FALSE(tile->audioView()->isHidden());
}

TEST_F(OOSeatTest, AwardsShowTwoSecondsLaterAndCapAt999) {
    auto tile = seat(QVTHostUserRoleStudent);
    // 999 is the last count shown in full, and from 1000 on the label stays at "999+". The zero
    // row comes last on purpose: it leaves the badge hidden, which the check after the loop starts
    // from.
    const struct {
        std::int64_t count;
        const char* shown;
    } cases[] = {{999, "999"}, {1000, "999+"}, {12345, "999+"}, {0, nullptr}};
    for (const auto& c : cases) {
        model->awardCount = c.count;
        // The two waits add up to 2.1 seconds, just past the two-second delay, so the badge is
        // read after it has been updated for this row.
        passTime(1.9, 0.1);
        passTime(0.2, 0.1);
        EXPECT_EQ(tile->awardView()->isHidden(), c.shown == nullptr) << c.count;
        if (c.shown) {
            EXPECT_EQ(tile->awardView()->awardLabel()->text().value_or(""), c.shown);
        }
    }
    // This is the early side of the delay: 1.5 seconds after a new count the badge is still
    // hidden.
    model->awardCount = 5;
    passTime(1.5, 0.1);
    EXPECT_TRUE(tile->awardView()->isHidden());
}

TEST_F(OOSeatTest, TheAwardBadgeSitsInsideTheSeat) {
    auto tile = seat(QVTHostUserRoleStudent);
    // The counts give label texts of one, three and four characters ("7", "999", "999+"), so the
    // badge is measured at different text widths.
    for (std::int64_t count : {7, 999, 1000}) {
        model->awardCount = count;
        // The badge appears only after two seconds. Measuring sooner would find it hidden on the
        // first count.
        passTime(2.2, 0.1);
        tile->layoutIfNeeded();
        ASSERT_FALSE(tile->awardView()->isHidden()) << count;
        const CGRect seatBox = tile->bounds();
        for (const auto& part : std::vector<std::shared_ptr<UIView>>{tile->awardView(), tile->awardView()->awardIcon(),
                                                                     tile->awardView()->awardLabel()}) {
            // The icon and the label lie inside the badge, so their own frames are relative to it.
            // Converting to the tile's coordinates makes them comparable with the tile's bounds.
            const CGRect r = part->convertRectToView(part->bounds(), tile.get());
            EXPECT_GE(r.minX(), seatBox.minX() - 0.5) << count;
            EXPECT_LE(r.maxX(), seatBox.maxX() + 0.5) << count;
            EXPECT_LE(r.maxY(), seatBox.maxY() + 0.5) << count;
        }
        // The count stands clear of the star, inside the badge.
        const auto icon = tile->awardView()->awardIcon()->convertRectToView(tile->awardView()->awardIcon()->bounds(), tile.get());
        const auto label = tile->awardView()->awardLabel()->convertRectToView(tile->awardView()->awardLabel()->bounds(), tile.get());
        const auto badge = tile->awardView()->convertRectToView(tile->awardView()->bounds(), tile.get());
        EXPECT_GE(label.minX(), icon.maxX() - 0.5) << count;
        EXPECT_LE(label.maxX(), badge.maxX() + 0.5) << count;
        // The badge ends 6 above the tile's bottom edge: 270 - 6 = 264.
        EXPECT_NEAR(badge.maxY(), 270 - 6, 0.5) << count;
    }
}

TEST_F(OOSeatTest, TheNameBarRunsAlongTheBottomOnTopOfEverything) {
    auto tile = seat(QVTHostUserRoleStudent);
    // The screen-sharing note goes on top when made; a new name puts the bar back above it.
    model->isScreenSharing = true;
    tile->showName(std::string("Lin Xiaoming"));
    tile->layoutIfNeeded();
    // The last subview is drawn on top, so being last in the list is what "above the note" means
    // here.
    EXPECT_EQ(tile->subviews().back().get(), tile->userNameView().get());
    const CGRect bar = tile->userNameView()->frame();
    EXPECT_NEAR(bar.minX(), 0, 0.5);
    EXPECT_NEAR(bar.size.width, 270, 0.5);
    EXPECT_NEAR(bar.maxY(), 270, 0.5);
    EXPECT_NEAR(bar.size.height, 30, 0.5);
    // On the pad the name stands 16 in from the bar's left and 16 above its bottom.
    const CGRect name = tile->userNameView()->nameLabel()->frame();
    EXPECT_NEAR(name.minX(), 16, 0.5);
    // The bar is 30 high, so 16 above its bottom puts the name's lower edge at 14 in the bar's own
    // coordinates.
    EXPECT_NEAR(name.maxY(), 30 - 16, 0.5);
}

TEST_F(OOSeatTest, MicrophoneAndCameraChangesFromAnotherThreadReachTheTileOnTheMainQueue) {
    auto tile = seat(QVTHostUserRoleStudent);
    // Microphone and camera both start at 1, which hides both icons. Their later appearance can
    // then come only from the calls on the other thread.
    model->audioStatus = 1;
    model->cameraStatus = 1;
    ASSERT_TRUE(tile->audioView()->isHidden());
    ASSERT_TRUE(tile->videoMuteImgView()->isHidden());
    // The thread holds its own reference to the tile. Joining it before the checks means both
    // calls have returned, so an icon that is still hidden shows that the work was queued and not
    // done in place.
    std::thread([tile] {
        tile->onAudioEnable(false);
        tile->onCameraStatusChange(2);
    }).join();
    // Nothing changed on the other thread; the main queue applies both.
    EXPECT_TRUE(tile->audioView()->isHidden());
    // Waiting lets the main queue run until both icons are visible. Checking straight after the
    // join would be too early.
    ASSERT_TRUE(runUntil([&] { return !tile->audioView()->isHidden() && !tile->videoMuteImgView()->isHidden(); }));
    // Camera state 2 also brings up the seat placeholder, as in the table of camera states.
    EXPECT_TRUE(tile->seatPlaceHolderView()->isHidden() == false);
}

TEST_F(OOSeatTest, LeavingShowsWhoLeft) {
    auto student = seat(QVTHostUserRoleStudent);
    model->left = true;
    EXPECT_EQ(student->stateImageName(), "teacher_leave");
    EXPECT_EQ(student->stateLabel()->text().value_or(""), text("学生已离开"));
    EXPECT_FALSE(student->seatPlaceHolderView()->isHidden());
    // This call replaces `model`, so the student's checks have to be finished by now. From here on
    // `left` belongs to the teacher's seat.
    auto teacher = seat(QVTHostUserRoleTeacher);
    model->left = true;
    EXPECT_EQ(teacher->stateLabel()->text().value_or(""), text("liveui_one2one_teacher_left"));
    // Only the student's seat falls back to the placeholder; the teacher's seat shows the leave
    // text without it.
    EXPECT_TRUE(teacher->seatPlaceHolderView()->isHidden());
    model->left = false;
    EXPECT_TRUE(teacher->stateImgView()->isHidden());
}

TEST_F(OOSeatTest, TheDrawingPermissionIconAndTheSharingNote) {
    auto tile = seat(QVTHostUserRoleStudent);
    pump();
    EXPECT_TRUE(tile->authorizeView()->isHidden());
    model->doodlePermissionEnable = true;
    // The frames are read below, so the layout has to run after the icon was switched on.
    tile->layoutIfNeeded();
    EXPECT_FALSE(tile->authorizeView()->isHidden());
    // Left of the speaking icon, as large and as high as it.
    const CGRect icon = tile->authorizeView()->frame(), speaking = tile->audioView()->frame();
    EXPECT_EQ(icon.size, speaking.size);
    EXPECT_EQ(icon.minY(), speaking.minY());
    EXPECT_LT(icon.maxX(), speaking.minX());
    model->doodlePermissionEnable = false;
    EXPECT_TRUE(tile->authorizeView()->isHidden());
    // The sharing note shows only while the screen is shared, centred on the tile and above the video.
    model->isScreenSharing = true;
    tile->layoutIfNeeded();
    const auto& note = tile->screenSharingTipsLabel();
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isHidden());
    ASSERT_TRUE(note->attributedText());
    EXPECT_EQ(note->attributedText()->string(), QVTOOPlayerView::kScreenSharingText);
    // 135 is the middle of the 270 by 270 tile.
    EXPECT_NEAR(note->frame().midX(), 135, 0.5);
    EXPECT_NEAR(note->frame().midY(), 135, 0.5);
    const auto& subs = tile->subviews();
    // Gives a view's position among the tile's subviews. A higher position is drawn later, so the
    // note must come after the video view.
    const auto at = [&](const UIView* v) { return std::find_if(subs.begin(), subs.end(), [&](auto& x) { return x.get() == v; }) - subs.begin(); };
    EXPECT_GT(at(note.get()), at(tile->videoView().get()));
    model->isScreenSharing = false;
    EXPECT_TRUE(note->isHidden());
}

TEST_F(OOSeatTest, TheAvatarViewsSeatIconFollowsItsHeightAndTheScreenShare) {
    // The avatar view is built by hand with its own model, because seat() only makes the player
    // tile.
    auto avatar = std::make_shared<QVTOOAvatarInfoView>(context->services);
    auto m = std::make_shared<QVTOOPlayerStatusModel>();
    auto teacher = std::make_shared<QVTUserInfo>();
    teacher->role = QVTHostUserRoleTeacher;
    m->userInfo = teacher;
    avatar->setPlayerStatusModel(m);
    EXPECT_EQ(avatar->onPlatLabel()->text().value_or(""), text("老师已上讲台"));
    // Under the rounded pad tile it is rounded the same way, so no black shows at the tile's corners.
    auto tile = std::make_shared<QVTOOPlayerView>(context->services);
    EXPECT_EQ(avatar->layer()->cornerRadius(), tile->layer()->cornerRadius());
    EXPECT_GT(avatar->layer()->cornerRadius(), 0);
    EXPECT_TRUE(avatar->clipsToBounds());
    // The seat icon halves at a height of 120: at 121 its side is 44, at 120 it is already 22.
    for (const auto& [height, side] : {std::pair{121.0, 44.0}, std::pair{120.0, 22.0}}) {
        avatar->setFrame(CGRectMake(0, 0, 200, height));
        showView(avatar);
        pump();
        EXPECT_EQ(avatar->seatImgView()->frame().size.width, side) << height;
    }
    m->isScreenSharing = true;
    // The text may be set as attributed or as plain text. The attributed one is taken first, so
    // the check does not depend on which way the label is filled.
    const auto shown = avatar->onPlatLabel()->attributedText() ? avatar->onPlatLabel()->attributedText()->string()
                                                               : avatar->onPlatLabel()->text().value_or("");
    EXPECT_EQ(shown, QVTOOPlayerView::kScreenSharingText);
    EXPECT_TRUE(avatar->seatImgView()->isHidden());
}

TEST_F(OOSeatTest, TheResultCardShowsRightWrongAndOverForThreeSeconds) {
    auto host = std::make_shared<UIView>(CGRectMake(0, 0, 800, 600));
    showView(host);
    // Only "right" and "wrong" give a card, and only "wrong" adds the line with the official
    // answer. An unknown result, or JSON that is not an object, must give no card instead of
    // failing.
    const struct {
        const char* result;
        bool card;
        bool answerLine;
    } cases[] = {
        {R"({"answerResult":"right","officialAnswers":"B"})", true, false},
        {R"({"answerResult":"wrong","officialAnswers":"B"})", true, true},
        {R"({"answerResult":"maybe"})", false, false},
        {R"(["wrong"])", false, false},
    };
    for (const auto& c : cases) {
        // This local `model` hides the fixture's member of the same name, which this test does not
        // use.
        auto model = QVTOOAnswerResultModel::initWithResultDic(boost::json::parse(c.result));
        auto card = QVTOOAnswerResultView::showResultViewInSuperView(host, model, context->services);
        EXPECT_EQ(card != nullptr, c.card) << c.result;
        if (!card) continue;
        pump();
        EXPECT_EQ(card->holder()->superview(), host);
        // The 360 by 180 card is centred in the 800 by 600 host: (800 - 360) / 2 = 220 and (600 -
        // 180) / 2 = 210.
        EXPECT_EQ(card->holder()->frame(), CGRectMake(220, 210, 360, 180));
        const auto answer = card->rightAnswerLabel()->attributedText();
        // A label without attributed text and one with an empty string both count as having no
        // answer line.
        EXPECT_EQ(answer && !answer->string().empty(), c.answerLine) << c.result;
        if (c.answerLine) {
            EXPECT_EQ(answer->string(), "正确答案: B");
        }
        // 3.1 seconds passes the three-second display time, so the holder is gone before the next
        // row puts up its own card. `card` itself is still held here, which is why it can be
        // asked.
        passTime(3.1, 0.1);
        EXPECT_FALSE(card->holder()) << c.result;
    }
    // The "over" result does not come from a JSON answer in the table but from its own factory, so
    // its state and text are checked on the model alone.
    auto over = QVTOOAnswerResultModel::AnswerOverModel();
    EXPECT_EQ(over->resultState(), QVTOOAnswerResultModel::Over);
    EXPECT_EQ(over->resultDesc(), "答题结束，再接再厉");
}

}  // namespace
}  // namespace qvt
