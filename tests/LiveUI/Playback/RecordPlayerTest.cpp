// The record player a host opens: one at a time, watch time counted only while the recording plays,
// the remainder reported on leave, the in-class flag released however the screen goes, zoom limits.

#include "LiveUI/Playback/QVTRecordPlayerViewController.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/support/ScreenTest.h"
#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/MediaTestServer.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Stands in for the host: it checks the room id of each callback against the "1001" that open()
// passes, and keeps what it was told so a test can assert on it afterwards.
struct HostLog : QVTRecordPlayerViewControllerDelegate {
    struct Report {
        double progress;
        std::int64_t lookCount, duration;
    };
    // Kept in order of arrival, because the tests read it by index: in the watch time test entry 0
    // is the first minute played and entry 2 the remainder sent on leave.
    std::vector<Report> reports;
    int completes = 0;
    void recordPlayCompleteWithRoomId(const std::string& roomId, bool complete) override {
        EXPECT_EQ(roomId, "1001");
        EXPECT_TRUE(complete);
        ++completes;
    }
    void saveProgressWithRoomId(const std::string& roomId, double progress, std::int64_t lookCount,
                                std::int64_t duration) override {
        EXPECT_EQ(roomId, "1001");
        reports.push_back({progress, lookCount, duration});
    }
};

class RecordPlayerTest : public testing::ScreenTest {
protected:
    RecordPlayerTest() : ScreenTest(testing::phoneDevice()) {
        media.serveFile("/class.mp4", testing::testMedia(200));
        // The same path is set up twice: the media server holds the clip itself, while the HTTP
        // double of the room services answers 200 with a small body to requests for it that go
        // through that channel.
        roomServices.http->on("/class.mp4", [](const testing::HTTPTestRequest&) {
            return std::optional<testing::HTTPTestAnswer>(testing::HTTPTestAnswer{200, "{}"});
        });
        // An empty list is the default, so the recording has no interactions unless a test
        // registers its own answer before it opens the player.
        roomServices.http->onJSON("/playback/interaction/list", R"({"status":1,"data":[]})");
        // The flag starts lowered, so a raised flag after open() can only come from the opening
        // itself.
        context->services.roomManager->setIsInClass(false);
    }
    // Gives null when the player is refused, which is why callers assert on the result before
    // using it. The 12 comes back as classInfo->recordPlayProgress.
    std::shared_ptr<QVTRecordPlayerViewController> open() {
        return QVTRecordPlayerViewController::createRecordPlayerWithUrlString(context->services, media.url("/class.mp4"), "1001",
                                                                              "Fractions replay", "U1", 12, host);
    }
    // Asks the room manager rather than the player, so the flag can still be read once the player
    // is gone.
    bool inClass() const { return context->services.roomManager->isInClass(); }
    // Runs the clock in steps while the real player decodes.
    void play(TimeInterval seconds) {
        // play(60) makes 120 steps of 0.5 s and polls the main queue after each, so work queued
        // there gets its turn between steps instead of piling up behind one long jump. 0.5 is
        // exact in binary, so the step count does not drift.
        for (TimeInterval t = 0; t < seconds; t += 0.5) {
            passTime(0.5, 0.5);
            MainQueue::shared()->poll();
        }
    }

    testing::MediaTestServer media;
    std::shared_ptr<HostLog> host = std::make_shared<HostLog>();
    // Declared last and so destroyed first: the fixture lets go of the player while the host log
    // and the media server still exist.
    std::shared_ptr<QVTRecordPlayerViewController> player;
};

TEST_F(RecordPlayerTest, OneAtATimeAndTheFlagGoesWithTheScreenWhateverTheRoad) {
    player = open();
    ASSERT_TRUE(player);
    EXPECT_TRUE(inClass());
    EXPECT_FALSE(open()) << "a second player while one is open";
    // The refused second open must leave the first player's room, progress and user as they were.
    EXPECT_EQ(player->context()->classInfo->roomID, "1001");
    EXPECT_EQ(player->context()->classInfo->recordPlayProgress, 12);
    EXPECT_EQ(player->context()->currentUserInfo->uid, "U1");
    // Dropped without the back button: the flag is released all the same.
    player.reset();
    EXPECT_FALSE(inClass());
    // A released flag must also let the next player open, not just read as false.
    player = open();
    ASSERT_TRUE(player);
    present(player);
    player->backButtonClick();
    // The fixture still holds the player here, so it is the back button that released the flag,
    // not destruction.
    EXPECT_FALSE(inClass());
}

TEST_F(RecordPlayerTest, WatchTimeCountsOnlyPlayingTimeAndTheRestIsReportedOnLeave) {
    player = open();
    ASSERT_TRUE(player);
    present(player);
    EXPECT_EQ(player->roomNameLabel()->text(), "Fractions replay");
    // The view model does not exist right after presenting; it is there once just over a second
    // has passed, so the tests pass 1.01 s before they use it.
    EXPECT_FALSE(player->playbackViewModel());
    passTime(1.01, 0.5);
    auto vm = player->playbackViewModel();
    ASSERT_TRUE(vm);
    EXPECT_TRUE(vm->isRecordCls());
    EXPECT_TRUE(vm->playbackControlView()->isHidden());
    EXPECT_TRUE(vm->videoView().tagLabel()->isHidden());
    // The media loads for real, so counting starts only when the item is ready. The cast gives
    // null while there is no such player yet, and the condition then simply keeps waiting.
    ASSERT_TRUE(runUntil([&] {
        auto av = std::dynamic_pointer_cast<QVTAVPlayer>(vm->player());
        return av && av->playerItem() && av->playerItem()->status() == AVPlayerItemStatus::ReadyToPlay;
    }));
    // 30 s paused count for nothing.
    vm->pause();
    play(30);
    // With nothing counted during the pause, the 60 in the first report must come entirely from
    // the play(60) below.
    EXPECT_EQ(player->seekDuration(), 0);
    vm->play();
    play(60);
    ASSERT_EQ(host->reports.size(), 1u);
    EXPECT_EQ(host->reports[0].lookCount, 1);
    EXPECT_EQ(host->reports[0].duration, 60);
    EXPECT_GE(host->reports[0].progress, 0.0);
    EXPECT_LE(host->reports[0].progress, 100.0);
    play(60);
    ASSERT_EQ(host->reports.size(), 2u);
    // The first report carries a look count of 1 and later ones 0, so a host that adds the reports
    // up counts this viewing once.
    EXPECT_EQ(host->reports[1].lookCount, 0);
    EXPECT_EQ(host->reports[1].duration, 60);
    // 20 more seconds, then back: they are reported, not lost.
    play(20);
    player->backButtonClick();
    ASSERT_EQ(host->reports.size(), 3u);
    // The three durations add up to 60 + 60 + 20 = 140 s, exactly the time played; the 30 s paused
    // are in none of them.
    EXPECT_EQ(host->reports[2].duration, 20);
    EXPECT_FALSE(inClass());
    // The timer stopped with the screen's leave.
    play(10);
    EXPECT_EQ(host->reports.size(), 3u);
}

// The player holds what the host hands it (room id, user id, a student) and no token: it asks for the
// recording's interactions without one and marks them on the slider; a recording has one line only.
TEST_F(RecordPlayerTest, TheRecordingsInteractionsComeWithoutATokenAndMarkTheSlider) {
    // Replaces the fixture's empty list and has to come before open(). The four events form two
    // spans, q1 from 20 to 40 and r1 from 90 to 120.
    roomServices.http->onJSON("/playback/interaction/list", R"({"status":1,"data":[
        {"cmd":"start","time":20,"type":"xz","id":"q1"},{"cmd":"stop","time":40,"type":"xz","id":"q1"},
        {"cmd":"start","time":90,"type":"hb","id":"r1"},{"cmd":"stop","time":120,"type":"hb","id":"r1"}]})");
    player = open();
    ASSERT_TRUE(player);
    const auto& context = *player->context();
    ASSERT_TRUE(context.classInfo && context.currentUserInfo);
    EXPECT_EQ(context.classInfo->roomID, "1001");
    EXPECT_EQ(context.classInfo->recordPlayProgress, 12);
    EXPECT_EQ(context.currentUserInfo->uid, "U1");
    EXPECT_EQ(context.currentUserInfo->role, QVTHostUserRoleStudent);
    EXPECT_FALSE(context.currentUserInfo->token) << "the host gives the player no token";
    show(player);
    passTime(1.01, 0.5);
    auto vm = player->playbackViewModel();
    ASSERT_TRUE(vm);
    auto lists = roomServices.http->requests("/playback/interaction/list");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].headers.count("authorization"), 0u);
    // The room id is held as a string but sent as a number. The whole body is compared, so an
    // extra field would fail here too.
    EXPECT_EQ(lists[0].body, R"({"lessonId":1001})");
    // The length is known only once the media has loaded, later than the view model appears, so
    // the slider is read after this wait.
    ASSERT_TRUE(runUntil([&] { return vm->totalSeconds() > 0; }));
    const auto& slider = vm->controlView().slider();
    // One mark for each interaction, not for each event: four events give two.
    EXPECT_EQ(slider->interactionSliderBtnArr().size(), 2u) << "the quiz and the red packet are marked";
    EXPECT_TRUE(vm->controlView().routeButton()->isHidden());
    EXPECT_TRUE(vm->vodUrlList().empty());
}

// The student taps the video: the first tap puts the tool bar away (the control bar stays hidden),
// the second brings both back.
TEST_F(RecordPlayerTest, TapsOnTheVideoBringTheControlBarWithTheToolBar) {
    player = open();
    ASSERT_TRUE(player);
    present(player);
    passTime(1.01, 0.5);
    ASSERT_TRUE(player->playbackViewModel());
    auto bar = player->playbackViewModel()->playbackControlView();
    const CGPoint middle{window->bounds().midX(), window->bounds().midY()};
    // The video takes the tap, even while its buffering overlay is up.
    auto hit = window->hitTest(middle, nullptr);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->isDescendantOfView(player->playbackViewModel()->playbackVideoView().get()));
    // The two bars start out of step, tool bar shown and control bar hidden, so the first tap must
    // not simply flip both.
    EXPECT_TRUE(bar->isHidden());
    tapAt(middle);
    EXPECT_TRUE(player->toolBarView()->isHidden());
    EXPECT_TRUE(bar->isHidden());
    passTime(0.5);
    tapAt(middle);
    EXPECT_FALSE(player->toolBarView()->isHidden());
    EXPECT_FALSE(bar->isHidden());
}

TEST_F(RecordPlayerTest, ToolBarTapsNetworkHintAndEyeProtection) {
    player = open();
    ASSERT_TRUE(player);
    present(player);
    passTime(1.01, 0.5);
    ASSERT_TRUE(player->playbackViewModel());
    EXPECT_FALSE(player->toolBarView()->isHidden());
    // Calls the tap handler directly, without the hit testing that the previous test goes through.
    player->topLevelViewHandleTap();
    EXPECT_TRUE(player->toolBarView()->isHidden());
    EXPECT_TRUE(player->playbackViewModel()->playbackControlView()->isHidden());
    player->topLevelViewHandleTap();
    EXPECT_FALSE(player->toolBarView()->isHidden());
    EXPECT_FALSE(player->playbackViewModel()->playbackControlView()->isHidden());
    passTime(5.1, 0.5);
    EXPECT_TRUE(player->toolBarView()->isHidden()) << "shown again, it hides after 5 s";

    reportNetwork(0);
    pump();
    // The expected text is looked up by the same key, so this holds whatever the wording in the
    // current language.
    EXPECT_EQ(player->networkHint(), context->services.roomManager->getLanguageForKey("liveui_fragment_document_textview_tv_lost_connection"));
    reportNetwork(1);
    pump();
    EXPECT_EQ(player->networkHint(), "您正在使用流量观看");
    reportNetwork(2);
    pump();
    // A hint does not outlive its cause: report 2 clears the one left by report 1.
    EXPECT_EQ(player->networkHint(), "");

    EXPECT_TRUE(player->protectionEye()->isHidden());
    player->openProtectionEyeBtn(true);
    EXPECT_FALSE(player->protectionEye()->isHidden());
}

TEST_F(RecordPlayerTest, ZoomStaysBetweenTheScreenAndThreeTimesIt) {
    player = open();
    ASSERT_TRUE(player);
    present(player);
    // Taken before any pinch, as the frame that the restore at the end must bring back.
    const CGRect screen = player->view()->frame();
    // The factor multiplies the current scale: 1 x 0.8 = 0.8 falls below 1, so the pinch is
    // refused and the scale stays.
    EXPECT_FALSE(player->pinchBy(0.8, {100, 100})) << "smaller than the screen";
    EXPECT_DOUBLE_EQ(player->scale(), 1);
    EXPECT_TRUE(player->pinchBy(2, {100, 100}));
    EXPECT_DOUBLE_EQ(player->scale(), 2);
    // 2 x 2 = 4 is over the limit. The pinch is refused whole, leaving the scale at 2 rather than
    // cutting it down to 3.
    EXPECT_FALSE(player->pinchBy(2, {100, 100})) << "beyond three times";
    EXPECT_DOUBLE_EQ(player->scale(), 2);
    // 2 x 1.5 = 3 is accepted, so the upper limit itself is allowed.
    EXPECT_TRUE(player->pinchBy(1.5, {300, 200}));
    EXPECT_DOUBLE_EQ(player->scale(), 3);
    // A pan that would leave a gap is undone; one inside the margin moves.
    EXPECT_FALSE(player->panBy({5000, 0}));
    // Pinches away from the centre can leave more room on one side than on the other, so a move
    // either way is enough; the second is tried only if the first is refused.
    EXPECT_TRUE(player->panBy({-10, 0}) || player->panBy({10, 0}));
    player->restoreDefaultZoomSize();
    EXPECT_DOUBLE_EQ(player->scale(), 1);
    EXPECT_EQ(player->view()->frame(), screen);
}

}  // namespace
}  // namespace qvt
