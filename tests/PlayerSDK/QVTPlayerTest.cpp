/*
 * Drives the system player, the VOD player and the inert base class through the common QVTPlayer
 * interface and checks the numeric statuses that reach the delegate. The fixture builds each
 * player with a shared recorder and a fresh view, and gives system players a notification centre
 * of its own. Media loads in real time, so tests wait with runUntil; playback follows the test
 * clock, so after advance() positions can be compared to a fraction of a millisecond. The statuses
 * checked are 1 for a load accepted, 2 for playing, 3 for an empty buffer, 4 for a seek done, 5
 * for the end and 6 for failure.
 */
#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"
#include "PlayerSDK/Player/QVTPlayer.h"
#include "PlayerSDK/QVTTXVodPlayer/QVTTXVodPlayer.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/MediaTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvt {
namespace {

using testing::testMedia;

// One recorder serves all players of a test, so statuses of two players land in the same list;
// tests clear it when they need an exact sequence.
struct Recorder : QVTPlayerDelegate {
    std::vector<unsigned> statuses;
    std::vector<double> panEnds;
    void playerStatusChange(QVTPlayer&, unsigned status) override { statuses.push_back(status); }
    void playerPanGesEndUpdateProgress(QVTPlayer&, double ms) override { panEnds.push_back(ms); }
    int count(unsigned s) const { return static_cast<int>(std::count(statuses.begin(), statuses.end(), s)); }
};

class QVTPlayerTest : public testing::ClockTest {
protected:
    // Sets the delegate before create(), so nothing sent from then on is missed. Each call
    // replaces view_, which therefore belongs to the player made last.
    std::shared_ptr<QVTPlayer> make(unsigned sdk) {
        auto p = QVTPlayer::initWithPlayerSdk(sdk, 0);
        p->setDelegate(recorder_);
        view_ = std::make_shared<UIView>(CGRect{{0, 0}, {320, 240}});
        p->create(view_);
        return p;
    }
    std::shared_ptr<QVTAVPlayer> av() {
        auto p = std::static_pointer_cast<QVTAVPlayer>(make(QVTPlayerSdkSystem));
        // A centre owned by the fixture lets a test post item notifications by hand without
        // reaching players elsewhere.
        p->setNotificationCenter(&center_);
        return p;
    }
    // Ready, and the whole (short) file read.
    bool loaded(QVTAVPlayer& p) {
        return runUntil([&] {
            auto i = p.playerItem();
            // There is no item before the first play(), so a test has to call play() before
            // waiting here.
            if (!i || i->status() != AVPlayerItemStatus::ReadyToPlay) return false;
            auto r = i->loadedTimeRanges();
            // Looks at the first range alone, which is enough for a file read from its start; 1e-6
            // absorbs rounding in the sum.
            return !r.empty() && r.front().start + r.front().duration >= i->duration() - 1e-6;
        });
    }
    std::string url4() { return "file://" + testMedia(4).string(); }

    NotificationCenter center_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::shared_ptr<UIView> view_;
};

TEST(QVTPlayerTables, TimeFormatsAndErrorTexts) {
    // Seconds are cut, not rounded (59999 gives 00:59), the hour appears from 3600000 on, and
    // hours do not wrap at a day: 36000000 × 3 is 30 hours. A negative time gives an empty text.
    const std::pair<double, const char*> times[] = {
        {-1, ""}, {0, "00:00"}, {59999, "00:59"}, {61000, "01:01"}, {3599999, "59:59"},
        {3600000, "1:00:00"}, {3661000, "1:01:01"}, {36000000 * 3.0, "30:00:00"},
    };
    for (auto& [ms, text] : times) EXPECT_EQ(QVTPlayerTimeFormat(ms), text) << ms;
    // Codes outside 1 to 3 give an empty text, both the 0 of no error and the unknown 4.
    const std::pair<int, const char*> errors[] = {{0, ""}, {1, "状态错误"}, {2, "播放地址为空"}, {3, "未知错误"}, {4, ""}};
    for (auto& [code, text] : errors) EXPECT_EQ(avErrorDescriptionWithCode(code), text) << code;
    auto e = avErrorWithErrorCode(2);
    EXPECT_EQ(e.domain(), "QVTAVPlayerErrorDomain");
    EXPECT_EQ(e.localizedDescription(), "播放地址为空");
    // Wrapping changes the domain but keeps the code and the description of the original error.
    auto wrapped = avErrorWithNSError(QVTError("AVFoundationErrorDomain", -11800, {{"NSLocalizedDescription", "x"}}));
    EXPECT_EQ(wrapped.domain(), "QVTAVPlayerErrorDomain");
    EXPECT_EQ(wrapped.code(), -11800);
    EXPECT_EQ(wrapped.localizedDescription(), "x");
}

TEST(QVTPlayerTables, VodEventsMapToStatuses) {
    // The failures are single codes, not a range: -2302 lies between two of them and still maps to
    // nothing.
    const std::pair<int, std::optional<unsigned>> events[] = {
        {2013, 1u}, {2014, 2u}, {2007, 3u}, {2006, 5u}, {-2301, 6u}, {-2303, 6u}, {-2305, 6u},
        {2008, std::nullopt}, {-2302, std::nullopt}, {2004, std::nullopt}, {0, std::nullopt},
    };
    for (auto& [event, status] : events) EXPECT_EQ(QVTTXVodPlayer::statusForEvent(event), status) << event;
}

TEST_F(QVTPlayerTest, OtherSelectorsGiveTheInertBase) {
    for (unsigned sdk : {0u, 2u, 9u}) {
        auto p = make(sdk);
        const QVTPlayer& player = *p;
        // typeid on a reference to a polymorphic object gives its dynamic type, so this fails for
        // any subclass as well.
        EXPECT_EQ(typeid(player), typeid(QVTPlayer));
        EXPECT_EQ(p->rate(), 1.0f);
        p->loadURL(url4());
        p->play();
        p->seekToTime(1000);
        EXPECT_FALSE(p->isPlaying());
        EXPECT_EQ(p->currentTime(), 0);
        EXPECT_EQ(p->totalTime(), 0);
        EXPECT_EQ(p->bufferDuration(), 0);
    }
    EXPECT_TRUE(recorder_->statuses.empty());
}

TEST_F(QVTPlayerTest, LoadURLAcceptsOnlyPresentURLsAndExistingFiles) {
    // A blank string counts as no URL, and a file must exist. An http address is accepted without
    // being contacted, so the one with nothing expected to answer still reports 1.
    const std::pair<std::optional<std::string>, unsigned> cases[] = {
        {std::nullopt, 6}, {std::string(" \t "), 6}, {std::string("file:///nonexistent/qvt.mp4"), 6},
        {url4(), 1}, {std::string("http://127.0.0.1:9/a.mp4"), 1},
    };
    for (auto& [url, status] : cases) {
        auto p = av();
        recorder_->statuses.clear();
        p->loadURL(url);
        // Compares the whole list, so each load must send exactly one status, and before loadURL()
        // returns.
        EXPECT_EQ(recorder_->statuses, std::vector<unsigned>{status}) << url.value_or("(none)");
        if (status == 6) {
            ASSERT_TRUE(p->error());
            // Code 2 is the error for an empty address, and a missing file gets it too.
            EXPECT_EQ(p->error()->code(), 2);
            EXPECT_FALSE(p->url());
        } else {
            EXPECT_EQ(p->url(), url);
        }
    }
}

TEST_F(QVTPlayerTest, SystemPlayerPlaysToTheEndWithItsStatuses) {
    auto p = av();
    p->loadURL(url4());
    // Loading only stores the URL; the item is made by play(), and until then the position is NaN
    // rather than 0.
    EXPECT_TRUE(std::isnan(p->currentTime())) << "no item before the first play";
    p->play();
    ASSERT_TRUE(loaded(*p));
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->totalTime(), 4000, 50);
    EXPECT_NEAR(p->bufferDuration(), p->totalTime(), 1);
    EXPECT_EQ(recorder_->statuses.front(), 1u);
    EXPECT_EQ(recorder_->statuses[1], 3u) << "the empty buffer shows first";
    EXPECT_GE(recorder_->count(2), 1);
    advance(1.5);
    // The position follows the test clock: 1.5 s advanced gives 1500 ms.
    EXPECT_NEAR(p->currentTime(), 1500, 1e-3);
    ASSERT_EQ(p->playerLayer()->view()->superview(), view_);
    EXPECT_TRUE(p->playerLayer()->view()->currentFrame());
    // Brings the total to 6.5 s, well past the 4 s clip, and the end must still be reported once.
    advance(5);
    EXPECT_EQ(recorder_->statuses.back(), 5u);
    EXPECT_EQ(recorder_->count(5), 1);
    EXPECT_FALSE(p->isPlaying());
    p->destory();
    EXPECT_FALSE(p->player());
    EXPECT_TRUE(view_->subviews().empty() || view_->subviews().front() != nullptr);
}

TEST_F(QVTPlayerTest, SeekBeforeReadyHappensWhenReadyAndKeepsMilliseconds) {
    auto p = av();
    p->setRate(1.0f);
    p->loadURL(url4());
    p->seekToTime(1999.9);
    // The seek waits for the item to become ready, and the flag shows that it is pending.
    EXPECT_TRUE(p->shouldSeekAfterPrepare());
    // The pending seek has to survive these changes. Ending on a pause also keeps the position
    // still, so it can be compared to 1e-6 below.
    p->pause();
    p->play();
    p->pause();
    ASSERT_TRUE(runUntil([&] { return recorder_->count(4) == 1; }));
    EXPECT_FALSE(p->shouldSeekAfterPrepare());
    EXPECT_NEAR(p->currentTime(), 1999.9, 1e-6) << "milliseconds are kept, not cut to whole seconds";
    // A negative target is clamped to 0 and still reported as a finished seek.
    p->seekToTime(-5);
    ASSERT_TRUE(runUntil([&] { return recorder_->count(4) == 2; }));
    EXPECT_EQ(p->currentTime(), 0);
}

TEST_F(QVTPlayerTest, RepeatRestartsInsteadOfEnding) {
    auto p = av();
    p->setRepeat(true);
    p->loadURL(url4());
    p->play();
    ASSERT_TRUE(loaded(*p));
    // Half a second past the 4 s clip puts a restarted player near 500 ms, hence the bound of
    // 1000; a player that had stopped at the end would show about 4000.
    advance(4.5);
    EXPECT_EQ(recorder_->count(5), 0);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_LT(p->currentTime(), 1000);
}

TEST_F(QVTPlayerTest, OnlyTheOwnItemsNotificationsDriveThePlayer) {
    auto p = av();
    // Both players share the recorder and the notification centre, so a notification that both
    // acted on would show up as two statuses.
    auto other = av();
    p->loadURL(url4());
    other->loadURL(url4());
    p->play();
    other->play();
    ASSERT_TRUE(loaded(*p));
    ASSERT_TRUE(loaded(*other));
    // Loading has already recorded statuses for both players; without the clear the exact
    // comparison below would fail.
    recorder_->statuses.clear();
    center_.postNotificationName(AVPlayerItemDidPlayToEndTimeNotification, other->playerItem());
    EXPECT_EQ(recorder_->statuses, std::vector<unsigned>{5}) << "one player hears its own item's end, once";
    // A stop and a new play make a new item; the old one's subscriptions are gone.
    auto old = p->playerItem();
    // The old item is kept in a variable so that a notification can still be posted for it after
    // the player has moved on.
    p->stop();
    p->play();
    ASSERT_TRUE(loaded(*p));
    recorder_->statuses.clear();
    center_.postNotificationName(AVPlayerItemPlaybackStalledNotification, old);
    EXPECT_TRUE(recorder_->statuses.empty());
    center_.postNotificationName(AVPlayerItemPlaybackStalledNotification, p->playerItem());
    EXPECT_EQ(recorder_->statuses, std::vector<unsigned>{3});
    // An error-log entry is logged, not a failure.
    center_.postNotificationName(AVPlayerItemNewErrorLogEntryNotification, p->playerItem());
    EXPECT_EQ(recorder_->count(6), 0);
}

TEST_F(QVTPlayerTest, AFailedItemReportsStatusSixWithTheReason) {
    auto p = av();
    p->loadURL("http://127.0.0.1:1/none.mp4");
    p->play();
    ASSERT_TRUE(runUntil([&] { return recorder_->count(6) == 1; }));
    ASSERT_TRUE(p->error());
    EXPECT_EQ(p->error()->domain(), "QVTAVPlayerErrorDomain");
    // The code comes from the underlying error and is negative, like the -11800 in the table test,
    // while the player's own codes are 1 to 3.
    EXPECT_LT(p->error()->code(), 0);
}

TEST_F(QVTPlayerTest, ScrubbingSeeksAndKeepsTheRate) {
    // The pan is scaled by the screen's width, so a fixed 400 makes the numbers below exact. The
    // screen is shared, so the bounds are reset at the end.
    UIScreen::mainScreen()->setBounds(CGRect{{0, 0}, {400, 800}});
    auto p = av();
    p->loadURL(url4());
    p->setRate(1.5f);
    p->play();
    ASSERT_TRUE(loaded(*p));
    advance(1.0);
    // The argument is the speed at the start: 300 across against 10 down makes it a horizontal
    // scrub. It pauses playback and starts from the current position, 1 s at rate 1.5, that is
    // 1500 ms.
    p->panBegan({300, 10});
    EXPECT_FALSE(p->isPlaying());
    EXPECT_NEAR(p->sumTime(), 1500, 1e-3);
    p->panChanged({200, 0});  // + 200 / 400 × 2000 ms
    EXPECT_NEAR(p->sumTime(), 2500, 1e-3);
    ASSERT_TRUE(p->fastView());
    EXPECT_FALSE(p->fastView()->isHidden());
    // The target of 2500 ms is shown cut to whole seconds, beside the total of 4 s.
    EXPECT_EQ(p->fastView()->label()->attributedText()->string(), "00:02 / 00:04");
    p->panChanged({-4000, 0});
    EXPECT_EQ(p->sumTime(), 0) << "clamped at the start";
    // Each change is a step added to the clamped value: 0 + 300 / 400 × 2000 = 1500 ms. An
    // unclamped sum would still be far below zero.
    p->panChanged({300, 0});
    p->panEnded();
    EXPECT_EQ(recorder_->panEnds, std::vector<double>{1500});
    EXPECT_EQ(p->sumTime(), 0);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_EQ(p->player()->rate(), 1.5f) << "scrubbing keeps the chosen speed";
    ASSERT_TRUE(runUntil([&] { return recorder_->count(4) == 1; }));
    EXPECT_NEAR(p->currentTime(), 1500, 1e-3);
    // Long enough for the overlay to have faded out after the pan ended.
    advance(0.35);
    EXPECT_TRUE(p->fastView()->isHidden());
    UIScreen::mainScreen()->resetBounds();
}

TEST_F(QVTPlayerTest, AHorizontalDragOnTheViewScrubsButADragOnASliderDoesNot) {
    UIScreen::mainScreen()->setBounds(CGRect{{0, 0}, {400, 800}});
    auto window = std::make_shared<UIWindow>(CGRect{{0, 0}, {400, 300}});
    auto p = av();
    window->addSubview(view_);
    auto slider = std::make_shared<UISlider>(CGRect{{0, 200}, {320, 40}});
    view_->addSubview(slider);
    p->loadURL(url4());
    p->play();
    ASSERT_TRUE(loaded(*p));
    advance(1.0);
    // Moves the finger 160 points to the right in four steps of 50 ms; the single point downwards
    // leaves the drag clearly horizontal.
    auto drag = [&](CGPoint from) {
        auto finger = window->touchDown(from);
        for (int i = 1; i <= 4; ++i) {
            advance(0.05);
            window->touchMove(finger, {from.x + 40.0 * i, from.y + 1});
        }
        window->touchUp(finger);
    };
    drag({20, 100});
    ASSERT_EQ(recorder_->panEnds.size(), 1u);
    // Playback alone could have reached at most 1000 + 4 × 50 = 1200 ms during the drag, so
    // anything above comes from the scrub.
    EXPECT_GT(recorder_->panEnds[0], 1200) << "dragging right moves the target forward";
    ASSERT_TRUE(runUntil([&] { return recorder_->count(4) == 1; }));
    EXPECT_NEAR(p->currentTime(), recorder_->panEnds[0], 1e-3);
    EXPECT_TRUE(p->isPlaying());
    // Starts at y = 220, inside the slider's 200 to 240, and the count of ended pans must stay at
    // one.
    drag({20, 220});
    EXPECT_EQ(recorder_->panEnds.size(), 1u) << "the slider keeps its own drags";
    UIScreen::mainScreen()->resetBounds();
}

// A view under the video, recording what reaches it.
class PlayerTouchLog : public UIView {
public:
    using UIView::UIView;
    // Moves are not recorded, so the log shows just how a touch starts and how it finishes.
    void touchesBegan(const UITouchSet&, UIEvent*) override { log.push_back("began"); }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const UITouchSet&, UIEvent*) override { log.push_back("cancelled"); }
    std::vector<std::string> log;
};

TEST_F(QVTPlayerTest, ViewsUnderTheVideoHearATouchOnlyOnceItIsNeitherAScrubNorADoubleTap) {
    auto window = std::make_shared<UIWindow>(CGRect{{0, 0}, {400, 300}});
    auto p = av();
    window->addSubview(view_);
    auto under = std::make_shared<PlayerTouchLog>(CGRect{{0, 0}, {400, 150}});
    view_->addSubview(under);
    // The touch is held back while a second tap could still follow, so the view hears nothing at
    // first and gets both events once that time has passed.
    window->tap({50, 50});
    EXPECT_TRUE(under->log.empty()) << "a double tap is still possible";
    advance(1.0);
    EXPECT_EQ(under->log, (std::vector<std::string>{"began", "ended"}));
    under->log.clear();
    auto finger = window->touchDown({20, 50});
    for (int i = 1; i <= 4; ++i) {
        advance(0.05);
        window->touchMove(finger, {20.0 + 40.0 * i, 51});
    }
    window->touchUp(finger);
    advance(1.0);
    EXPECT_TRUE(under->log.empty()) << "the scrub took the drag";
}

TEST_F(QVTPlayerTest, ACancelledPanResumesOnlyWhatWasPlaying) {
    UIScreen::mainScreen()->setBounds(CGRect{{0, 0}, {400, 800}});
    // Runs the same cancelled pan on a playing and on a paused player: the first must resume, the
    // second must stay paused.
    for (bool playing : {true, false}) {
        auto p = av();
        p->loadURL(url4());
        p->play();
        ASSERT_TRUE(loaded(*p));
        if (!playing) p->pause();
        p->panBegan({300, 0});
        p->panChanged({100, 0});
        p->panCancelled();
        EXPECT_EQ(p->isPlaying(), playing);
        EXPECT_EQ(p->sumTime(), 0);
        EXPECT_EQ(recorder_->count(4), 0) << "no seek";
    }
    // Equal speeds keep the previous direction: vertical stays vertical.
    auto p = av();
    // A vertical start leaves direction 1 behind. The next pan has equal speeds, which decides
    // nothing, so the 1 must remain.
    p->panBegan({0, 300});
    p->panEnded();
    p->panBegan({100, 100});
    EXPECT_EQ(p->panDirection(), 1);
    UIScreen::mainScreen()->resetBounds();
}

TEST_F(QVTPlayerTest, AFadeShowSoonAfterAFadeOutKeepsTheOverlay) {
    auto view = std::make_shared<QVTPlayerFastView>();
    view->fadeShow();
    view->fadeOut(0.1);
    // Half of the 0.1 s fade has passed when the overlay is shown again; the 0.5 s below then
    // outlasts the old fade, whose completion must not hide it.
    advance(0.05);
    view->fadeShow();
    advance(0.5);
    EXPECT_FALSE(view->isHidden());
    view->fadeOut(0.1);
    advance(0.5);
    EXPECT_TRUE(view->isHidden());
}

TEST_F(QVTPlayerTest, VolumeAndBrightnessGoToTheSystem) {
    // create() is deliberately not called on this player, so setting the volume has no effect and
    // it reads 0.
    auto bare = QVTPlayer::initWithPlayerSdk(1, 0);
    bare->setVolume(0.9f);
    EXPECT_EQ(bare->volume(), 0.0f) << "no volume view before create";
    auto p = av();
    p->setVolume(0.25f);
    EXPECT_FLOAT_EQ(p->volume(), 0.25f);
    p->setBrightness(0.75f);
    // Set through one player and read through the other: brightness belongs to the screen, not to
    // a player.
    EXPECT_FLOAT_EQ(bare->brightness(), 0.75f);
}

TEST_F(QVTPlayerTest, VodPlayerStartsOnLoadAndPlayRestartsAtThePausedPosition) {
    auto p = std::static_pointer_cast<QVTTXVodPlayer>(make(QVTPlayerSdkTencentVod));
    p->loadURL(url4());
    ASSERT_TRUE(runUntil([&] { return recorder_->count(2) >= 1; }));
    EXPECT_EQ(recorder_->statuses.front(), 1u);
    EXPECT_TRUE(p->isPlaying()) << "loading alone starts playback";
    ASSERT_TRUE(runUntil([&] { return p->bufferDuration() >= p->totalTime() - 1e-6; }));
    advance(1.2);
    p->pause();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_NEAR(p->currentTime(), 1200, 1e-3);
    p->play();
    // play() after a pause loads again, so the item has to become ready once more before the
    // position means anything.
    ASSERT_TRUE(runUntil([&] { return p->isPlaying() && p->vodPlayer()->item()->status() == AVPlayerItemStatus::ReadyToPlay; }));
    // Lets work still queued for the main thread run before the position is read.
    MainQueue::shared()->poll();
    EXPECT_NEAR(p->currentTime(), 1200, 1e-3);
    p->setMuted(true);
    EXPECT_TRUE(p->isMuted());
    EXPECT_TRUE(p->isPlaying());
    ASSERT_TRUE(runUntil([&] { return p->bufferDuration() >= p->totalTime() - 1e-6; }));
    // From 1200 ms another 5 s passes the end of the 4 s clip.
    advance(5);
    EXPECT_EQ(recorder_->statuses.back(), 5u);
    EXPECT_EQ(recorder_->count(4), 0) << "the VOD back-end sends no seek status";
}

TEST_F(QVTPlayerTest, VodPlayerReportsAMissingFileAsFailed) {
    auto p = make(QVTPlayerSdkTencentVod);
    p->loadURL("file:///nonexistent/qvt.mp4");
    // The failure arrives later, so it is awaited; the system player reports the same missing file
    // before loadURL() returns.
    ASSERT_TRUE(runUntil([&] { return recorder_->count(6) == 1; }));
    EXPECT_FALSE(p->error()) << "the VOD back-end keeps no error object";
}

}  // namespace
}  // namespace qvt
