// Speeds, lines, the player switch, one ready step per load and the record player's progress.

#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Manager/QVTSkinModels.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIWindow.h"
#include "LiveUI/support/ScreenTest.h"
#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"
#include "PlayerSDK/QVTTXVodPlayer/QVTTXVodPlayer.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "support/MediaTestServer.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Stands in as the view model's delegate and keeps each saved percentage in order, so a test can
// see both the value and how often it was saved.
struct ProgressLog : QVTPlaybackViewModelDelegate {
    std::vector<double> saved;
    void playbackViewModelSaveProgress(QVTPlaybackViewModel&, double percent) override { saved.push_back(percent); }
};

// The media server delivers the videos themselves, while the fake HTTP service answers the view
// model's requests and records the reports. Tests build `vm` themselves, either through make() or
// directly for the record player.
class PlaybackLinesTest : public testing::ScreenTest {
protected:
    PlaybackLinesTest() : ScreenTest(testing::phoneDevice()) {
        context->classInfo->roomID = "1001";
        media.serveFile("/class.mp4", testing::testMedia(6));
        media.serveFile("/line2.mp4", testing::testMedia(6));
        // Choosing a line sends a request to its address through the HTTP service before the
        // switch. Without a 200 answer here, a good line would count as dead.
        for (const char* path : {"/class.mp4", "/line2.mp4"})
            http().on(path, [](const testing::HTTPTestRequest&) { return std::optional<testing::HTTPTestAnswer>(testing::HTTPTestAnswer{200, "{}"}); });
        http().onJSON("/playback/interaction/list", R"({"status":1,"data":[]})");
        // Reports go out (to the fake service) so they can be counted.
        context->services.reporter->createBaseInfoWithContext({});
        context->services.reporter->setReportBaseUrl("http://report.test/");
        // `vm` is still empty here and cannot be copied, so what is registered is the holder that
        // the tests fill later.
        endAfterTest(vm);
    }
    testing::FakeHTTPService& http() { return *roomServices.http; }
    // Builds the view model with the constructor that takes lines, even when the list is empty.
    // The record player uses the constructor without them, so its tests cannot go through here.
    void make(const std::string& url, std::vector<std::string> lines = {}) {
        vm = std::make_unique<QVTPlaybackViewModel>(window->bounds(), url, std::move(lines), context, log);
        for (const auto& v : {vm->playbackVideoView(), vm->playbackControlView(), vm->playbackCoverView()})
            window->addSubview(v);
        // The cover is added last and so lies over the control bar. It is hidden to let taps reach
        // the buttons.
        vm->playbackCoverView()->setHidden(true);
        pump();
    }
    // Waits until the item is ready and its first loaded range reaches the end of the video, with
    // a small tolerance for rounding. Any player other than QVTAVPlayer gives false at once.
    bool loaded() {
        auto av = std::dynamic_pointer_cast<QVTAVPlayer>(vm->player());
        return av && runUntil([&] {
            auto item = av->playerItem();
            // The item may not exist yet, or not be ready. False here only means that the wait
            // goes on.
            if (!item || item->status() != AVPlayerItemStatus::ReadyToPlay) return false;
            auto r = item->loadedTimeRanges();
            return !r.empty() && r.front().start + r.front().duration >= item->duration() - 1e-6;
        });
    }
    void second() {
        advance(1);
        pump();
    }
    // Counts parameter values equal to `what` in the report requests. The recorded requests are
    // not cleared, so the number covers the test from its start.
    std::size_t reports(const std::string& what) {
        std::size_t n = 0;
        for (const auto& r : http().requests()) {
            if (r.url.find("critical.gif") == std::string::npos) continue;
            for (const auto& [key, value] : r.params)
                if (value == what) ++n;
        }
        return n;
    }

    testing::MediaTestServer media;
    std::shared_ptr<ProgressLog> log = std::make_shared<ProgressLog>();
    // Declared last so that it is destroyed first, while the log and the media server are still
    // there.
    std::unique_ptr<QVTPlaybackViewModel> vm;
};

TEST_F(PlaybackLinesTest, TheSpeedButtonGoesRoundFourSpeeds) {
    make(media.url("/class.mp4"));
    auto& bar = vm->controlView();
    // The bar has to be visible before its speed button can be tapped.
    vm->playbackControlView()->setHidden(false);
    pump();
    EXPECT_EQ(bar.changeSpeedButton()->currentTitle(), "1.0x");
    // Speeds are numbered from 1, and playback starts at 1. Four taps therefore give 2, 3, 4 and
    // then 1 again.
    const std::vector<std::pair<int, std::string>> expected = {{2, "1.25x"}, {3, "1.5x"}, {4, "2.0x"}, {1, "1.0x"}};
    for (const auto& [index, title] : expected) {
        ASSERT_TRUE(tap(bar.changeSpeedButton()));
        EXPECT_EQ(vm->model().playbackSpeed.get(), index);
        EXPECT_EQ(bar.changeSpeedButton()->currentTitle(), title);
    }
    // Numbers outside 1 to 4 fall back to normal speed, in the title as well as in the rate.
    for (int i : {0, 5, -1}) EXPECT_EQ(QVTPlaybackControlView::speedTitle(i), "1.0x");
    EXPECT_FLOAT_EQ(QVTPlaybackViewModel::rateForSpeed(3), 1.5f);
    EXPECT_FLOAT_EQ(QVTPlaybackViewModel::rateForSpeed(7), 1.0f);
}

TEST_F(PlaybackLinesTest, LinesAreOfferedFromTwoOnAndOnlyWithAPath) {
    struct Case {
        std::string url;
        std::vector<std::string> lines;
        bool offered;
    };
    // A single line leaves nothing to choose, so the button needs at least two. The last row has
    // two lines but an address without a path, and that alone hides the button.
    const std::vector<Case> cases = {
        {media.url("/class.mp4"), {}, false},
        {media.url("/class.mp4"), {media.url("/class.mp4")}, false},
        {media.url("/class.mp4"), {media.url("/class.mp4"), media.url("/line2.mp4")}, true},
        {media.url(""), {media.url("/class.mp4"), media.url("/line2.mp4")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " with " + std::to_string(c.lines.size()));
        // make() builds the new view model before the assignment drops the old one. The reset
        // keeps two of them from existing side by side.
        vm.reset();
        make(c.url, c.lines);
        EXPECT_EQ(!vm->controlView().routeButton()->isHidden(), c.offered);
    }
    // The record player's instance never offers lines.
    vm.reset();
    // Leaving out the list of lines selects the constructor of the record player's instance.
    vm = std::make_unique<QVTPlaybackViewModel>(window->bounds(), media.url("/class.mp4"), context, log);
    EXPECT_TRUE(vm->isRecordCls());
    EXPECT_TRUE(vm->vodUrlList().empty());
    EXPECT_TRUE(vm->controlView().routeButton()->isHidden());
}

TEST_F(PlaybackLinesTest, AChosenLinePlaysFromTheSameSecondAndAFailedOneKeepsTheLineThatPlays) {
    make(media.url("/class.mp4"), {media.url("/class.mp4"), media.url("/line2.mp4"), media.url("/dead.mp4")});
    ASSERT_TRUE(loaded());
    second();
    second();
    const auto at = vm->currentSeconds();
    // With a position of 0, a line that started over from the beginning would pass the later check
    // unnoticed.
    ASSERT_GE(at, 1u);
    auto& bar = vm->controlView();
    vm->playbackControlView()->setHidden(false);
    pump();
    // The chooser lists the lines by number and hides the bar.
    ASSERT_TRUE(tap(bar.routeButton()));
    ASSERT_TRUE(bar.changeRouteView());
    EXPECT_EQ(bar.changeRouteView()->lineTitlesArray(), (std::vector<std::string>{"线路一", "线路二", "线路三"}));
    EXPECT_TRUE(bar.isHidden());

    // A line that does not answer: its error shows and the first line goes on.
    http().onJSON("/dead.mp4", "{}");
    // Holding the request keeps the answer open, so the next check shows that the chooser closes
    // on the tap and does not wait for the result.
    http().hold("/dead.mp4");
    ASSERT_TRUE(tap(bar.changeRouteView()->tiles()[2]));
    EXPECT_FALSE(bar.changeRouteView()->superview());
    http().answer("/dead.mp4", testing::HTTPTestAnswer{404, "{}"});
    pump();
    EXPECT_EQ(vm->hintText(), "非常遗憾，该视频无法播放!");
    EXPECT_EQ(vm->currentUrl(), media.url("/class.mp4"));
    // Lines are counted from 0 in the model, so 0 is the first line and the tapped tile 2 was the
    // third.
    EXPECT_EQ(vm->model().currentLine.get(), 0u);
    EXPECT_EQ(bar.routeButton()->currentTitle(), "线路一") << "the button names the line that plays";
    EXPECT_TRUE(vm->player()->isPlaying());
    // The attempt is reported once even though the line failed.
    EXPECT_EQ(reports("replay_change_line"), 1u);

    // A line that answers: the new address, the same second once it is ready, the hint gone.
    vm->changeRoute(1);
    pump();
    EXPECT_EQ(vm->currentUrl(), media.url("/line2.mp4"));
    EXPECT_EQ(vm->model().currentLine.get(), 1u);
    // The hint left by the failed line has to go before loading is awaited. That wait looks at the
    // player that is current when it is called.
    ASSERT_TRUE(runUntil([&] { return vm->hintText().empty(); }));
    ASSERT_TRUE(loaded());
    second();
    // If `at` is 2, a line that began at zero would have reached only about 1 after this one
    // second.
    EXPECT_GE(vm->currentSeconds(), at);
    // Reports carry the addresses without their queries.
    for (const auto& r : http().requests())
        for (const auto& [key, value] : r.params) EXPECT_EQ(value.find("sign="), std::string::npos) << key;
    // An index past the lines does nothing.
    vm->changeRoute(7);
    EXPECT_EQ(vm->currentUrl(), media.url("/line2.mp4"));
}

// The chooser lies in the host's window: a bar that goes while it is open takes it along, so no tap
// reaches the bar that is gone.
TEST_F(PlaybackLinesTest, AnOpenChooserGoesWithTheReplay) {
    make(media.url("/class.mp4"), {media.url("/class.mp4"), media.url("/line2.mp4")});
    vm->playbackControlView()->setHidden(false);
    pump();
    ASSERT_TRUE(tap(vm->controlView().routeButton()));
    // A weak pointer watches the chooser without keeping it alive; a shared one would prevent it
    // from expiring.
    const std::weak_ptr<UIView> chooser = vm->controlView().changeRouteView();
    ASSERT_TRUE(chooser.lock() && chooser.lock()->superview());
    // The host takes the replay's views away.
    for (const auto& v : {vm->playbackVideoView(), vm->playbackControlView(), vm->playbackCoverView()}) v->removeFromSuperview();
    vm.reset();
    pump();
    // Either the chooser is freed, or something still holds it but it is no longer in any view.
    EXPECT_TRUE(chooser.expired() || !chooser.lock()->superview());
}

TEST_F(PlaybackLinesTest, EachLoadIsReadyOnce) {
    make(media.url("/class.mp4"));
    ASSERT_TRUE(loaded());
    second();
    // Gives a second ready step the chance to run, so a duplicate report would be counted below.
    pump();
    EXPECT_EQ(reports("wait_replay_time"), 1u);
}

TEST_F(PlaybackLinesTest, ThePlayerSwitchKeepsTheSecondAndTheChoice) {
    make(media.url("/class.mp4"));
    ASSERT_TRUE(loaded());
    second();
    second();
    const auto at = vm->currentSeconds();
    vm->changePlayer();
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTTXVodPlayer>(vm->player()));
    // The choice is stored in the user defaults too: true for this player, and false again after
    // switching back.
    EXPECT_EQ(vm->playerType(), 3u);
    EXPECT_TRUE(context->services.userDefaults->boolForKey(QVTPlaybackViewModel::kPlayerTypeKey));
    // The button names the player a tap would switch to, not the one that is playing.
    EXPECT_EQ(vm->controlView().changePlayerButton()->currentTitle(),
              context->services.roomManager->getLanguageForKey("切换原生播放器"));
    // The second reached by the old player is kept in the model across the switch.
    EXPECT_EQ(vm->model().changeSeconds.get(), at);
    vm->changePlayer();
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTAVPlayer>(vm->player()));
    EXPECT_FALSE(context->services.userDefaults->boolForKey(QVTPlaybackViewModel::kPlayerTypeKey));
}

TEST_F(PlaybackLinesTest, TheRecordInstanceTellsItsProgressClampedAndZeroWithoutALength) {
    vm = std::make_unique<QVTPlaybackViewModel>(window->bounds(), media.url("/class.mp4"), context, log);
    for (const auto& v : {vm->playbackVideoView(), vm->playbackControlView(), vm->playbackCoverView()}) window->addSubview(v);
    EXPECT_EQ(vm->getCurrentProgress(), 0.0);
    vm->saveProgress();
    EXPECT_TRUE(log->saved.empty());  // no second, no length: nothing saved
    ASSERT_TRUE(loaded());
    second();
    second();
    ASSERT_GT(vm->totalSeconds(), 0u);
    vm->saveProgress();
    // One entry proves that the earlier call, made before the video had a length, added nothing.
    ASSERT_EQ(log->saved.size(), 1u);
    // The percentage comes from whole seconds: 2 of 8, for example, gives 25. The 100.0 makes the
    // division a floating-point one.
    EXPECT_NEAR(log->saved[0], vm->currentSeconds() * 100.0 / vm->totalSeconds(), 1e-9);
    EXPECT_GE(vm->getCurrentProgress(), 0.0);
    EXPECT_LE(vm->getCurrentProgress(), 100.0);
}

TEST(PlaybackVideoTag, OffsetsFollowTheScreensShorterSide) {
    struct Case {
        bool pad;
        CGFloat side, left, top;
    };
    // A phone scales 40 by its side over 375, so 414 gives 40 * 414 / 375 = 44.16. At 600 the
    // result is 40 again and not 64, so wide phones are not scaled. A pad scales 50 and 40 by its
    // side over 768, and 1024 gives 66.667 and 53.333.
    const Case cases[] = {
        {false, 375, 40, 40}, {false, 414, 44.16, 44.16}, {false, 320, 34.133, 34.133}, {false, 600, 40, 40},
        {true, 768, 50, 40},  {true, 1024, 66.667, 53.333},
    };
    for (const auto& c : cases) {
        const CGPoint o = QVTPlaybackVideoView::tagLabelOffset(c.pad, c.side);
        EXPECT_NEAR(o.x, c.left, 0.01) << c.pad << " " << c.side;
        EXPECT_NEAR(o.y, c.top, 0.01) << c.pad << " " << c.side;
    }
}

// Under the video and on the cover: the skin's background picture, else each view's own picture; the
// view model may replace the one under the video.
TEST_F(PlaybackLinesTest, TheVideoAndTheCoverShowTheSkinsPictureOrTheirOwn) {
    struct Case {
        bool skinned;
        std::string video, cover;
    };
    // The placeholder carries a name, so the checks can tell by name which picture a view has
    // taken.
    const auto skin = UIImage::placeholderNamed("school-skin", {64, 48});
    const std::vector<Case> cases = {{false, "classRoom_coverBackground", "lagerClass_cover_bg_after"},
                                     {true, "school-skin", "school-skin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skinned ? "skin" : "no skin");
        // The skin is set before the views are built, since the pictures are read right after
        // construction. The row without a skin clears it explicitly.
        context->services.skinManager->backgroundContext()->backgroundImage = c.skinned ? skin : nullptr;
        QVTPlaybackVideoView video(window->bounds(), context);
        QVTPlaybackCoverView cover(window->bounds(), context);
        ASSERT_TRUE(video.bottomImageView()->image());
        ASSERT_TRUE(cover.pictureView()->image());
        EXPECT_EQ(video.bottomImageView()->image()->name(), c.video);
        EXPECT_EQ(cover.pictureView()->image()->name(), c.cover);
        const auto other = UIImage::placeholderNamed("other", {10, 10});
        video.setBottomImageViewImage(other);
        // The replacement wins in both rows, over the skin's picture as well as over the view's
        // own.
        EXPECT_EQ(video.bottomImageView()->image(), other);
    }
}

}  // namespace
}  // namespace qvt
