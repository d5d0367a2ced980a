// The large-class seat tile: voice levels on stage, the leave-stage control's three seconds, its size.

#include "LiveUI/LargeClass/View/QVTLCPlayerView.h"
#include "LiveUI/support/ScreenTest.h"

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace qvt {
namespace {

// The tile reports the leave-stage tap through its delegate. Counting the calls, not just noting
// one, lets the test see a tap that is delivered twice.
struct OffStageRecorder : QVTLCPlayerViewDelegate {
    int taps = 0;
    void playerViewOffLianTapAction() override { ++taps; }
};

class LCPlayerViewTest : public testing::ScreenTest {
protected:
    // The model has its user before the tile gets it, and the frame is set before the tile goes on
    // screen. The tile covers x 200 to 360 and y 200 to 320, so the pixel test can read {280, 250}
    // inside it.
    LCPlayerViewTest() {
        tile = std::make_shared<QVTLCPlayerView>(context->services);
        model = std::make_shared<QVTLCPlayerStatusModel>();
        auto user = std::make_shared<QVTUserInfo>();
        user->name = "Lin";
        user->role = QVTHostUserRoleStudent;
        model->userInfo = user;
        tile->setPlayerStatusModel(model);
        tile->setFrame(CGRectMake(200, 200, 160, 120));
        showView(tile);
        pump();
    }
    std::shared_ptr<UIImage> level(std::size_t i) { return tile->getSoundVolumeImage(i); }
    std::shared_ptr<QVTLCPlayerView> tile;
    std::shared_ptr<QVTLCPlayerStatusModel> model;
};

TEST_F(LCPlayerViewTest, TheCameraCoverLiesOverTheRenderedVideo) {
    // A stream renders into the video view: whatever it puts there stays under the cover.
    auto frame = std::make_shared<UIView>();
    frame->setBackgroundColor(UIColor::colorWithHex(0xFF0000));
    tile->videoView()->addSubview(frame);
    frame->setFrame(tile->videoView()->bounds());
    model->isInLianMai = true;
    model->cameraStatus = 2;
    pump();
    ASSERT_FALSE(tile->videoMuteView()->isHidden());
    EXPECT_EQ(tile->videoMuteView()->superview().get(), tile.get());
    // Later subviews are drawn over earlier ones, so a larger index means nearer the front: the
    // cover has to come after the video view and before the name.
    const auto& views = tile->subviews();
    const auto at = [&](const UIView* v) { return std::find_if(views.begin(), views.end(), [&](const auto& s) { return s.get() == v; }) - views.begin(); };
    EXPECT_GT(at(tile->videoMuteView().get()), at(tile->videoView().get()));
    EXPECT_LT(at(tile->videoMuteView().get()), at(tile->userNameView().get()));
    EXPECT_EQ(tile->videoMuteView()->frame(), tile->videoView()->frame());
    // The cover's colour, not the frame's red, shows in the middle of the tile.
    const auto px = pixelAt({280, 250});
    EXPECT_FALSE(px.r > 200 && px.g < 60 && px.b < 60);
}

TEST_F(LCPlayerViewTest, MicrophoneAndCameraChangesFromAnotherThreadReachTheTileOnTheMainQueue) {
    model->isInLianMai = true;
    model->audioStatus = 1;
    model->cameraStatus = 1;
    ASSERT_TRUE(tile->videoMuteView()->isHidden());
    const auto micOn = tile->audioMuteView()->image();
    // The thread is joined before the next check, so both calls have returned while the cover is
    // still hidden: the change waits for the main queue, which runUntil then lets run.
    std::thread([t = tile] {
        t->onAudioEnable(false);
        t->onCameraEnabled(false);
    }).join();
    EXPECT_TRUE(tile->videoMuteView()->isHidden());
    ASSERT_TRUE(runUntil([&] { return !tile->videoMuteView()->isHidden() && tile->audioMuteView()->image() != micOn; }));
}

TEST_F(LCPlayerViewTest, VoiceLevelsShowOnStageWithTheMicrophoneOn) {
    EXPECT_EQ(tile->userNameView()->label()->text().value_or(""), "Lin");
    EXPECT_TRUE(tile->audioMuteView()->isHidden());  // off stage
    model->isInLianMai = true;
    EXPECT_FALSE(tile->audioMuteView()->isHidden());
    ASSERT_EQ(tile->soundVolumeArray().size(), 6u);
    // The volumes rise and fall, so a level has to replace a higher one too: 40 shows image 3, 95
    // shows 5, then 5 drops back to 1. The values 89 and 95 lie on either side of the step from
    // image 4 to 5.
    const struct {
        std::int64_t volume;
        std::size_t level;
    } steps[] = {{3, 0}, {0, 0}, {40, 3}, {95, 5}, {5, 1}, {89, 4}};
    for (const auto& s : steps) {
        model->volume = s.volume;
        EXPECT_EQ(tile->audioMuteView()->image(), level(s.level)) << s.volume;
    }
    // The microphone off: the mute icon, and volumes change nothing.
    model->audioStatus = 2;
    const auto mute = tile->audioMuteView()->image();
    model->volume = 50;
    EXPECT_EQ(tile->audioMuteView()->image(), mute);
    // Leaving the stage hides the icon and the cover.
    model->cameraStatus = 2;
    EXPECT_FALSE(tile->videoMuteView()->isHidden());
    model->isInLianMai = false;
    EXPECT_TRUE(tile->audioMuteView()->isHidden());
    EXPECT_TRUE(tile->videoMuteView()->isHidden());
    // Leaving the stage also resets the volume: it was 50 and now reads -1, below the volumes in
    // the table.
    EXPECT_EQ(model->volume.get(), -1);
}

TEST_F(LCPlayerViewTest, TheLeaveStageControlShowsOnATapForThreeSeconds) {
    auto recorder = std::make_shared<OffStageRecorder>();
    tile->delegate = recorder;
    // The teacher's tile never shows it.
    ASSERT_TRUE(tap(tile));
    EXPECT_FALSE(model->showOffLianMai.get());
    tile->needOffLianMaiView = true;
    ASSERT_TRUE(tap(tile));
    EXPECT_FALSE(tile->offLianMaiView()->isHidden());
    // The tap on the button must not restart the three seconds: 2 + 1.1 = 3.1 s after the tile was
    // tapped the control is gone, while a restart at 2 s would keep it until 5 s.
    passTime(2);
    ASSERT_TRUE(tap(tile->offLianMaiView()->offLineBtn()));
    EXPECT_EQ(recorder->taps, 1);
    passTime(1.1);
    EXPECT_TRUE(tile->offLianMaiView()->isHidden());
    EXPECT_FALSE(model->showOffLianMai.get());
}

TEST_F(LCPlayerViewTest, ATileOfNoWidthHides) {
    tile->setFrame(CGRectMake(200, 200, 0, 120));
    pump();
    EXPECT_TRUE(tile->isHidden());
    // Nothing here touches the hidden flag directly, so giving the width back must be enough for
    // the tile to show itself again.
    tile->setFrame(CGRectMake(200, 200, 160, 120));
    pump();
    EXPECT_FALSE(tile->isHidden());
}

}  // namespace
}  // namespace qvt
