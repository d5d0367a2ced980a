/*
 * Drives a player, its items and its layer through loading, playing, seeking, stalling, failing
 * and replacement. Two kinds of time are at work: advance() steps the clock that playback follows,
 * while runUntil() waits for the reader, whose data arrives in real time. So a test opens an item,
 * waits until it is ready and, where exact positions or pictures matter, until its whole length is
 * loaded, and then steps the clock. The media come straight from disk or from a test server that
 * can hold bytes back. What the items post is counted in the fixture and compared at the end.
 */
#include "Platform/Player/AVPlayer.h"
#include "support/MediaTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvt {
namespace {

using testing::MediaTestServer;
using testing::testMedia;

// Counts are kept by notification name alone, so when a test has two items both add to the same
// number.
class AVPlayerTest : public testing::ClockTest {
protected:
    // An item whose notifications go to the test's own centre, counted by name.
    std::shared_ptr<AVPlayerItem> item(const std::string& url) {
        auto i = AVPlayerItem::playerItemWithURL(url, &center_);
        // No name is given, so whatever this item posts is counted; passing the item as the object
        // keeps the other items' posts away from this observer.
        bag_.push_back(center_.addObserverForName(std::nullopt, i, [this](const Notification& n) { ++posted_[n.name]; }));
        return i;
    }
    // The wait ends on any status but Unknown, so an item that fails to open gives false at once
    // instead of using up the whole wait.
    bool ready(const std::shared_ptr<AVPlayerItem>& i) {
        return runUntil([&] { return i->status() != AVPlayerItemStatus::Unknown; }) &&
               i->status() == AVPlayerItemStatus::ReadyToPlay;
    }
    // Looks at the end of the first range only, so the file must fit in the item's buffer. Call it
    // after ready(): a failed item's duration is NaN, and the comparison with NaN stays false
    // until the wait gives up.
    bool fullyLoaded(const std::shared_ptr<AVPlayerItem>& i) {
        return runUntil([&] {
            auto r = i->loadedTimeRanges();
            return !r.empty() && r.front().start + r.front().duration >= i->duration() - 1e-6;
        });
    }
    ~AVPlayerTest() override {
        // The observers write to posted_, which is declared last and therefore destroyed first, so
        // they have to be gone before the members are torn down.
        for (auto& d : bag_) d.dispose();
    }

    NotificationCenter center_;
    std::vector<Disposable> bag_;
    std::map<std::string, int> posted_;
};

TEST_F(AVPlayerTest, PlaysALocalFileOnTheClockAtItsRateAndStopsAtTheEnd) {
    auto i = item("file://" + testMedia(4).string());
    ASSERT_TRUE(ready(i));
    EXPECT_NEAR(i->duration(), 4.0, 0.05);
    EXPECT_EQ(i->videoWidth(), 160);
    ASSERT_TRUE(fullyLoaded(i));
    auto p = AVPlayer::playerWithPlayerItem(i);
    EXPECT_DOUBLE_EQ(i->currentTime(), 0.0);
    advance(1.0);
    EXPECT_DOUBLE_EQ(i->currentTime(), 0.0) << "time stands while paused";
    p->play();
    advance(1.0);
    EXPECT_NEAR(i->currentTime(), 1.0, 1e-6);
    p->setRate(2.0f);
    advance(1.0);
    // One second at rate 1 and one at rate 2: 1.0 + 2.0 = 3.0.
    EXPECT_NEAR(i->currentTime(), 3.0, 1e-6);
    // Starting to play makes the one entry; the change of rate while playing adds none.
    EXPECT_EQ(posted_[std::string(AVPlayerItemNewAccessLogEntryNotification)], 1);
    // At rate 2 this would lead from 3 s to 13 s, far beyond the file, so the position must be
    // held at the end. It is compared with duration() because the file's real length may differ
    // from 4 s by a few hundredths.
    advance(5.0);
    EXPECT_NEAR(i->currentTime(), i->duration(), 1e-6);
    EXPECT_EQ(p->rate(), 0.0f) << "the end pauses the player";
    EXPECT_EQ(posted_[std::string(AVPlayerItemDidPlayToEndTimeNotification)], 1);
    advance(5.0);
    EXPECT_EQ(posted_[std::string(AVPlayerItemDidPlayToEndTimeNotification)], 1) << "the end is told once";
}

TEST_F(AVPlayerTest, PlaysASixtySecondFileOverHTTPDecodingOnlyTheFramesItShows) {
    MediaTestServer server;
    server.serveFile("/long.mp4", testMedia(60));
    auto i = item(server.url("/long.mp4"));
    ASSERT_TRUE(ready(i));
    ASSERT_TRUE(fullyLoaded(i));
    auto p = AVPlayer::playerWithPlayerItem(i);
    auto layer = AVPlayerLayer::playerLayerWithPlayer(p);
    layer->setPreferredFramesPerSecond(1);
    // The layer may have shown a first picture before play begins; it is subtracted below so that
    // the count covers playing alone.
    const std::size_t shownBefore = layer->view()->framesShown();
    p->play();
    // 61 steps of one second for a file of 60, so the end is passed even if the file runs slightly
    // over.
    for (int s = 0; s < 61; ++s) advance(1.0);
    EXPECT_EQ(posted_[std::string(AVPlayerItemDidPlayToEndTimeNotification)], 1);
    const std::size_t shown = layer->view()->framesShown() - shownBefore;
    EXPECT_GE(shown, 59u);
    // 300 frames in the file; one a second is shown, and with a key frame on every frame only those decode.
    EXPECT_LE(i->framesDecoded(), i->picturesMade() + 3);
    // One picture a second over 60 seconds, with three to spare for those made around the start
    // and the end. Without this bound the comparison above would also hold if every frame were
    // made into a picture.
    EXPECT_LE(i->picturesMade(), 63u);
}

TEST_F(AVPlayerTest, ExactSeekShowsTheSamePictureAsPlayingThere) {
    auto path = "file://" + testMedia(4).string();
    // Played up to 2.4 s.
    auto a = item(path);
    ASSERT_TRUE(ready(a));
    ASSERT_TRUE(fullyLoaded(a));
    auto pa = AVPlayer::playerWithPlayerItem(a);
    pa->play();
    // 12 steps of 0.2 s make 2.4 s. The copy at each step makes this item decode its way there,
    // unlike the second item, which jumps.
    for (int k = 0; k < 12; ++k) {
        advance(0.2);
        a->copyPixelBufferForCurrentTime();
    }
    pa->pause();
    auto played = a->copyPixelBufferForCurrentTime();
    ASSERT_TRUE(played);
    // Jumped to 2.4 s.
    auto b = item(path);
    ASSERT_TRUE(ready(b));
    ASSERT_TRUE(fullyLoaded(b));
    bool finished = false;
    b->seekToTime(2.4, [&](bool f) { finished = f; });
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_NEAR(b->currentTime(), 2.4, 1e-9);
    auto jumped = b->copyPixelBufferForCurrentTime();
    ASSERT_TRUE(jumped);
    EXPECT_EQ(b->framesDecoded(), 1u) << "a jump decodes the frame it lands on";
    // Samples a grid of 18 by 18 points over the 160 by 120 picture; the steps of 7 and 9 spread
    // them without comparing each pixel.
    for (int y = 0; y < 120; y += 7)
        for (int x = 0; x < 160; x += 9) ASSERT_EQ(played->pixelAt(x, y), jumped->pixelAt(x, y)) << x << "," << y;
    // A frame earlier looks different (the card moves).
    b->seekToTime(2.2);
    // Copied without waiting for the seek, as the whole file is already loaded. The difference
    // found here gives the equality above its meaning: with a picture that never changed, a seek
    // to the wrong frame would pass too.
    auto earlier = b->copyPixelBufferForCurrentTime();
    bool differs = false;
    for (int y = 0; y < 120 && !differs; y += 3)
        for (int x = 0; x < 160 && !differs; x += 3) differs = !(earlier->pixelAt(x, y) == jumped->pixelAt(x, y));
    EXPECT_TRUE(differs);
}

TEST_F(AVPlayerTest, SeekPastWhatIsHeldDropsItAndReadsFromTheTarget) {
    MediaTestServer server;
    server.serveFile("/long.mp4", testMedia(60));
    auto i = item(server.url("/long.mp4"));
    // 32 KB holds just a small part of the minute, so the target at 50 s can't be in the buffer
    // when the seek is made.
    i->setMaximumBufferBytes(32 * 1024);
    ASSERT_TRUE(ready(i));
    ASSERT_TRUE(runUntil([&] { return !i->loadedTimeRanges().empty(); }));
    bool finished = false;
    i->seekToTime(50.0, [&](bool f) { finished = f; });
    // Checked before the main queue gets a turn: the seek itself must withdraw the earlier
    // readiness, not the data that arrives later.
    EXPECT_FALSE(i->isPlaybackLikelyToKeepUp());
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_NEAR(i->currentTime(), 50.0, 1e-9);
    ASSERT_TRUE(runUntil([&] { return i->isPlaybackLikelyToKeepUp(); }));
    // The range held from the start of the file must be gone; a kept one would still begin near 0.
    // The new one may begin up to a second before the target.
    EXPECT_GE(i->loadedTimeRanges().front().start, 49.0);
}

TEST_F(AVPlayerTest, ALaterSeekReplacesAPendingOne) {
    MediaTestServer server;
    server.serveFile("/long.mp4", testMedia(60));
    auto i = item(server.url("/long.mp4"));
    i->setMaximumBufferBytes(32 * 1024);
    ASSERT_TRUE(ready(i));
    std::vector<bool> results;
    i->seekToTime(40.0, [&](bool f) { results.push_back(f); });
    // Made with no turn of the main queue in between, so the seek to 40 s is still pending. Its
    // completion must still be called, with false, and before that of the seek replacing it.
    i->seekToTime(45.0, [&](bool f) { results.push_back(f); });
    ASSERT_TRUE(runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_NEAR(i->currentTime(), 45.0, 1e-9);
}

TEST_F(AVPlayerTest, RunsShortOfDataStallsAndPicksUpWhenDataArrives) {
    MediaTestServer server;
    auto file = testMedia(60);
    server.serveFile("/long.mp4", file);
    // A sixth of a 60 s file is roughly 10 s of media, which is why the stall is expected between
    // 1 s and 30 s below rather than at an exact time.
    server.setByteLimit(server.fileSize("/long.mp4") / 6);
    auto i = item(server.url("/long.mp4"));
    std::vector<std::pair<bool, bool>> states;  // (buffer empty, likely to keep up) after each change
    // The last argument turns off the call made on registering, so the list holds changes alone.
    bag_.push_back(i->addObserver("playbackBufferEmpty", [&] { states.emplace_back(i->isPlaybackBufferEmpty(), i->isPlaybackLikelyToKeepUp()); }, false));
    ASSERT_TRUE(ready(i));
    ASSERT_TRUE(runUntil([&] { return server.isHolding() && i->isPlaybackLikelyToKeepUp(); }));
    auto p = AVPlayer::playerWithPlayerItem(i);
    p->play();
    // Play until the data runs out. The reader may still be taking in what the server let through:
    // that only moves the stall later.
    for (int k = 0; k < 240 && !i->isPlaybackBufferEmpty(); ++k) {
        advance(0.25);
        // Gives what the reader has queued a chance to arrive between the steps. The loop is
        // bounded at 240 steps of 0.25 s, the length of the file.
        MainQueue::shared()->poll();
    }
    ASSERT_TRUE(i->isPlaybackBufferEmpty());
    EXPECT_FALSE(i->isPlaybackLikelyToKeepUp());
    // At least one, not exactly one: late data can end a first stall and run out again.
    EXPECT_GE(posted_[std::string(AVPlayerItemPlaybackStalledNotification)], 1);
    const double stalledAt = i->currentTime();
    auto loaded = i->loadedTimeRanges();
    ASSERT_FALSE(loaded.empty());
    EXPECT_LE(stalledAt, loaded.front().start + loaded.front().duration + 1e-6) << "it stalls where the data ends";
    EXPECT_GT(stalledAt, 1.0) << "it played what it had";
    EXPECT_LT(stalledAt, 30.0) << "a sixth of the file is far less than all of it";
    EXPECT_EQ(p->rate(), 1.0f) << "the player still wants to play";
    // Taken before the clock moves, so that data arriving during the next 5 s shows up as a range
    // that ends later.
    const double loadedEnd = loaded.front().start + loaded.front().duration;
    advance(5.0);
    // Only when no late data came in meanwhile (the reader may still refill and run dry again).
    const auto later = i->loadedTimeRanges();
    if (i->isPlaybackBufferEmpty() && !later.empty() && later.front().start + later.front().duration <= loadedEnd + 1e-6) {
        EXPECT_EQ(i->currentTime(), stalledAt) << "time stands while the buffer is empty";
    }

    server.clearByteLimit();
    // The observers hear of the refill on a later main-queue turn than the state changes.
    ASSERT_TRUE(runUntil([&] {
        return i->isPlaybackLikelyToKeepUp() && !states.empty() && states.back() == std::make_pair(false, true);
    }));
    EXPECT_FALSE(i->isPlaybackBufferEmpty());
    // Read afresh instead of reusing stalledAt, since late data may have let the item play on a
    // little in the meantime.
    const double resumedAt = i->currentTime();
    advance(2.0);
    EXPECT_NEAR(i->currentTime(), resumedAt + 2.0, 1e-6);
}

TEST_F(AVPlayerTest, WithASmallBufferAndNoViewItPlaysThroughDecodingNothing) {
    MediaTestServer server;
    server.serveFile("/long.mp4", testMedia(60));
    auto i = item(server.url("/long.mp4"));
    i->setMaximumBufferBytes(24 * 1024);  // a few seconds of this media
    ASSERT_TRUE(ready(i));
    auto p = AVPlayer::playerWithPlayerItem(i);
    // The cap of 400 steps, 200 s of clock time, leaves room for steps lost to an empty buffer and
    // still ends the loop if the item never finishes.
    p->play();
    // Whenever the buffer runs dry, wait (real time) for the reader to catch up, then go on.
    for (int k = 0; k < 400 && posted_[std::string(AVPlayerItemDidPlayToEndTimeNotification)] == 0; ++k) {
        if (i->isPlaybackBufferEmpty()) {
            ASSERT_TRUE(runUntil([&] { return i->isPlaybackLikelyToKeepUp(); }));
        }
        advance(0.5);
    }
    EXPECT_EQ(posted_[std::string(AVPlayerItemDidPlayToEndTimeNotification)], 1);
    EXPECT_NEAR(i->currentTime(), 60.0, 0.05);
    // No layer is attached and no picture is copied, so playing has to move the time without
    // touching the decoder.
    EXPECT_EQ(i->framesDecoded(), 0u) << "nothing showed a picture";
    auto r = i->loadedTimeRanges();
    ASSERT_FALSE(r.empty());
    EXPECT_GT(r.front().start, 50.0) << "what was played is let go";
}

TEST_F(AVPlayerTest, FailuresToOpenLeaveTheItemFailedWithTheReason) {
    MediaTestServer server;
    std::string garbage = std::filesystem::temp_directory_path() / ("qvt-not-media-" + std::to_string(::getpid()));
    {
        // The temporary stream is destroyed at the end of this statement, which writes out and
        // closes the file before it is served.
        std::ofstream(garbage) << "this is not a media file at all";
    }
    server.serveFile("/text.mp4", garbage);
    // Three ways to fail: a local path that doesn't exist, an address the server has no file for,
    // and a file that arrives but isn't media.
    for (const std::string& url : {std::string("file:///nonexistent/qvt/none.mp4"), server.url("/missing.mp4"),
                                   server.url("/text.mp4")}) {
        SCOPED_TRACE(url);
        auto i = item(url);
        std::vector<AVPlayerItemStatus> seen;
        // Registered without the false used elsewhere, so it is called at once; that is where the
        // leading Unknown in the expected list comes from.
        bag_.push_back(i->addObserver("status", [&] { seen.push_back(i->status()); }));
        ASSERT_TRUE(runUntil([&] { return i->status() != AVPlayerItemStatus::Unknown; }));
        EXPECT_EQ(i->status(), AVPlayerItemStatus::Failed);
        ASSERT_TRUE(i->error());
        EXPECT_LT(i->error()->code, 0);
        EXPECT_FALSE(i->error()->description.empty());
        EXPECT_TRUE(std::isnan(i->duration()));
        EXPECT_EQ(seen, (std::vector<AVPlayerItemStatus>{AVPlayerItemStatus::Unknown, AVPlayerItemStatus::Failed}));
    }
    std::filesystem::remove(garbage);
}

TEST_F(AVPlayerTest, ALayerShowsFramesInItsViewAndStopsWhenRemoved) {
    auto i = item("file://" + testMedia(4).string());
    auto p = AVPlayer::playerWithPlayerItem(i);
    auto layer = AVPlayerLayer::playerLayerWithPlayer(p);
    layer->setFrame(CGRect{{0, 0}, {320, 240}});
    layer->setPreferredFramesPerSecond(5);
    ASSERT_TRUE(ready(i));
    ASSERT_TRUE(fullyLoaded(i));
    // One display interval at 5 frames a second, enough for the first picture.
    advance(0.2);
    ASSERT_TRUE(layer->view()->currentFrame()) << "the first picture shows before playing";
    EXPECT_EQ(layer->view()->currentFrame()->pixelWidth(), 160);
    const auto first = layer->view()->framesShown();
    advance(1.0);
    EXPECT_EQ(layer->view()->framesShown(), first) << "a paused player shows no new pictures";
    p->play();
    advance(1.0);
    // One second at 5 a second should give about five pictures; one may fall outside the interval.
    EXPECT_GE(layer->view()->framesShown(), first + 4);
    // The player is 1 s into a 4 s file and goes on playing, so the count below stands still
    // because of the removal and not because the end was reached.
    layer->removeFromSuperlayer();
    const auto after = layer->view()->framesShown();
    advance(1.0);
    EXPECT_EQ(layer->view()->framesShown(), after);
}

TEST_F(AVPlayerTest, ReplacingTheItemMovesRateEndAndPicturesToTheNewOne) {
    auto a = item("file://" + testMedia(4).string());
    auto b = item("file://" + testMedia(2).string());
    ASSERT_TRUE(ready(a) && ready(b));
    ASSERT_TRUE(fullyLoaded(a) && fullyLoaded(b));
    auto p = AVPlayer::playerWithPlayerItem(a);
    auto layer = AVPlayerLayer::playerLayerWithPlayer(p);
    std::vector<float> rates;
    int itemChanges = 0;
    auto rateObs = p->addObserver("rate", [&] { rates.push_back(p->rate()); }, false);
    auto itemObs = p->addObserver("currentItem", [&] { ++itemChanges; }, false);
    p->play();
    advance(1.0);
    p->replaceCurrentItemWithPlayerItem(b);
    // Checked right after the call, without a wait: observers of the item hear of the change
    // before the replacement returns.
    EXPECT_EQ(itemChanges, 1);
    EXPECT_EQ(p->currentItem(), b);
    advance(1.0);
    EXPECT_NEAR(a->currentTime(), 1.0, 1e-6) << "the replaced item stands where it was";
    EXPECT_NEAR(b->currentTime(), 1.0, 1e-6) << "the new one plays at the player's rate";
    const std::size_t shown = layer->view()->framesShown();
    advance(0.6);
    EXPECT_GT(layer->view()->framesShown(), shown) << "the layer shows the new item";
    // The new item stands at 1.6 s of its 2 s, so this takes it past its end, while the old one
    // stays at 1.0 s of 4 and posts no end.
    advance(2.0);
    // The new item's end stops the player and is told as a rate change; the old one's is not heard.
    EXPECT_EQ(posted_[std::string(AVPlayerItemDidPlayToEndTimeNotification)], 1);
    EXPECT_EQ(p->rate(), 0.0f);
    // Play gives the 1 and the end gives the 0; replacing the item in between must not be told as
    // a change of rate.
    EXPECT_EQ(rates, (std::vector<float>{1.0f, 0.0f}));
    p->replaceCurrentItemWithPlayerItem(nullptr);
    EXPECT_EQ(itemChanges, 2);
    EXPECT_EQ(p->currentTime(), 0.0);
    // Both observers write to locals of this test, so they are removed while those still exist.
    rateObs.dispose();
    itemObs.dispose();
}

}  // namespace
}  // namespace qvt
