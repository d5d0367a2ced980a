// The audio/video and picture kinds: their load, failure and retry paths on the manual clock.

#include "CourseWareSDK/AVCourseWare/QVTAVCourseWare.h"
#include "CourseWareSDK/AVCourseWare/QVTCourseWareClockPlayer.h"
#include "CourseWareSDK/ImageCourseWare/QVTImageCourseWare.h"

#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"
#include "support/WebTestServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qvt {
namespace {

using testing::ClockTest;

// Load reports and status reports go into one list, so their order relative to each other can be
// checked.
struct Events : QVTCourseWareDelegate, QVTAVCourseWareDelegate {
    std::vector<std::string> lines;
    void courseWareWillLoad(QVTCourseWare&) override { lines.push_back("will"); }
    void courseWareDidLoad(QVTCourseWare&, const std::optional<QVTError>& error) override {
        lines.push_back(error ? "fail " + std::to_string(error->code()) : "did");
    }
    void avCourseWareStatusChange(QVTAVCourseWare&, std::uint64_t status) override {
        lines.push_back("status " + std::to_string(status));
    }
};

// A player whose answers the test gives.
struct ScriptedPlayer : QVTCourseWarePlayer {
    // Calls in the order the courseware made them; tests clear the list to look at one step alone.
    std::vector<std::string> calls;
    std::weak_ptr<QVTCourseWarePlayerDelegate> delegate;
    std::optional<QVTError> lastError;
    // In milliseconds, like the seek target; a retry reads it to return to the same place.
    double position = 0;
    void create(const UIViewPtr& view) override { calls.push_back(view ? "create view" : "create none"); }
    void loadURL(const std::optional<std::string>& url) override { calls.push_back("load " + url.value_or("-")); }
    void play() override { calls.push_back("play"); }
    void pause() override { calls.push_back("pause"); }
    void stop() override { calls.push_back("stop"); }
    // The cast drops the fraction, so 42000.0 is recorded as "seek 42000".
    void seekToTime(double ms) override { calls.push_back("seek " + std::to_string(static_cast<long>(ms))); }
    double currentTime() const override { return position; }
    double totalTime() const override { return 60000; }
    double bufferDuration() const override { return 0; }
    float rate() const override { return 1; }
    void setRate(float) override {}
    void destory() override { calls.push_back("destory"); }
    std::optional<QVTError> error() const override { return lastError; }
    void setDelegate(std::weak_ptr<QVTCourseWarePlayerDelegate> d) override { delegate = std::move(d); }
    // Plays the part of the player reporting a status. The courseware must still exist, because
    // the delegate is held weakly and is used here without a check.
    void tell(std::uint64_t status) { delegate.lock()->playerStatusChange(*this, status); }
};

class AVCourseWareTest : public ClockTest {
protected:
    void SetUp() override {
        // The courseware gets its player from this function, and being given the fixture's own
        // player lets the test both script the answers and read the calls.
        cw = QVTAVCourseWare::initWithScalingMode(1, [this](std::uint64_t sdk, std::uint64_t mode) {
            EXPECT_EQ(sdk, 1u);
            EXPECT_EQ(mode, 0u);
            return player;
        });
        cw->setDelegate(events);
        cw->setAvCourseWareDelegate(events);
        cw->setUrl("http://main/v.mp4");
        cw->setBackUpUrls({"http://b1/v.mp4"});
    }
    std::shared_ptr<ScriptedPlayer> player = std::make_shared<ScriptedPlayer>();
    std::shared_ptr<Events> events = std::make_shared<Events>();
    QVTAVCourseWarePtr cw;
};

TEST_F(AVCourseWareTest, StatusesMapAndFailuresRetryOnTheNextAddress) {
    // An empty or blank address is refused through the return value with code 1, before the
    // delegate hears "will".
    EXPECT_EQ(cw->loadURL(std::nullopt, 1)->code(), 1);
    EXPECT_EQ(cw->loadURL(" ", 1)->code(), 1);
    EXPECT_TRUE(events->lines.empty());

    ASSERT_FALSE(cw->loadURL(cw->url(), 1));
    // The player accepting the address is what produces "did"; the four statuses after it arrive
    // as 1 to 4.
    player->tell(QVTCourseWarePlayerStatusURLTaken);
    for (auto s : {QVTCourseWarePlayerStatusReady, QVTCourseWarePlayerStatusBuffering, QVTCourseWarePlayerStatusSeekFinished, QVTCourseWarePlayerStatusEnded})
        player->tell(s);
    EXPECT_EQ(events->lines, (std::vector<std::string>{"will", "did", "status 1", "status 2", "status 3", "status 4"}));
    EXPECT_TRUE(cw->isPlayable());
    EXPECT_EQ(player->calls, (std::vector<std::string>{"create view", "load http://main/v.mp4"}));

    // Failures: state error (code 1) is reported without a retry; another retries after 0, then 1 s.
    player->lastError = QVTError("QVTAVPlayerErrorDomain", 1, {});
    player->tell(QVTCourseWarePlayerStatusFailed);
    EXPECT_FALSE(cw->hasPendingRetry());
    // Any error but the state error starts the rotation. The error stays set, so the second
    // failure below reports it again.
    player->lastError = QVTError("NSURLErrorDomain", -1004, {});
    player->tell(QVTCourseWarePlayerStatusFailed);
    EXPECT_EQ(cw->status(), QVTAVCourseWareStatusFailed);
    EXPECT_FALSE(cw->isPlayable());
    EXPECT_EQ(cw->error()->code(), -1004);
    // Cleared so that the comparison holds only what the retry does.
    player->calls.clear();
    advance(0);
    EXPECT_EQ(player->calls, (std::vector<std::string>{"stop", "load http://b1/v.mp4"}));  // paused: no play
    player->tell(QVTCourseWarePlayerStatusFailed);
    // The second delay is 1 s: at 0.99 s the list still holds the two calls of the first retry,
    // and the last 0.01 s starts the next. With a single backup the ring is back at main by then.
    advance(0.99);
    EXPECT_EQ(player->calls.size(), 2u);
    advance(0.01);
    EXPECT_EQ(player->calls.back(), "load http://main/v.mp4");
}

// Both cases run on the same courseware, so they depend on their order: the first failure moves
// from main to b1, the second from b1 back to main.
TEST_F(AVCourseWareTest, RetryResumesOnlyWhenPlayingAndAtItsPosition) {
    struct Case {
        bool playing;
        std::vector<std::string> after;
    } cases[] = {
        {true, {"stop", "load http://b1/v.mp4", "seek 42000", "play"}},
        {false, {"stop", "load http://main/v.mp4", "seek 42000"}},
    };
    ASSERT_FALSE(cw->loadURL(cw->url(), 0));
    // Load type 0 creates the player without a view, where type 1 passes one.
    EXPECT_EQ(player->calls.front(), "create none");
    for (const auto& c : cases) {
        c.playing ? cw->play() : cw->pause();
        player->position = 42000;
        player->lastError = QVTError("NSURLErrorDomain", -1001, {});
        player->tell(QVTCourseWarePlayerStatusFailed);
        // Cleared after the failure, so the play or pause call above does not show up among the
        // retry's calls.
        player->calls.clear();
        // Jumps to whichever delay is due, as it differs between the two cases (0, then 1 s).
        ASSERT_TRUE(clock_->advanceToNextTimer());
        EXPECT_EQ(player->calls, c.after);
    }
}

// The limit is exclusive: from 5000 ms a seek to 6000 is dropped, while 6001 and 3999, both 1001
// ms away, go through. An unknown position cannot be compared, so the seek is made; an unknown
// target is ignored.
TEST_F(AVCourseWareTest, SeeksFartherThanASecondOnly) {
    struct Case {
        double position, target;
        bool seeks;
    } cases[] = {{5000, 6000, false}, {5000, 6001, true}, {5000, 3999, true},
                 {std::numeric_limits<double>::quiet_NaN(), 10, true}, {0, std::numeric_limits<double>::quiet_NaN(), false}};
    for (const auto& c : cases) {
        player->calls.clear();
        player->position = c.position;
        cw->seekToTime(c.target);
        EXPECT_EQ(!player->calls.empty(), c.seeks) << c.position << " -> " << c.target;
    }
}

// The fixture keeps its own reference to the player, so the calls can still be read after the
// courseware is gone. Stop has to come before destory.
TEST_F(AVCourseWareTest, DestructionStopsAndDestroysThePlayer) {
    ASSERT_FALSE(cw->loadURL(cw->url(), 2));
    EXPECT_EQ(player->calls, (std::vector<std::string>{"load http://main/v.mp4"}));  // type 2: no view prepared
    cw.reset();
    EXPECT_EQ(player->calls, (std::vector<std::string>{"load http://main/v.mp4", "stop", "destory"}));
}

class ClockPlayerTest : public ClockTest {
protected:
    testing::WebTestServer server;
};

TEST_F(ClockPlayerTest, LeastPlayerChecksTheAddressAndRunsOnTheClock) {
    // The body is no video on purpose: this player becomes ready once the address answers, without
    // decoding anything.
    server.setPage("/v.mp4", {200, "video/mp4", "not really a video"});
    auto events = std::make_shared<Events>();
    const QVTCourseWarePlayerMaker clockPlayer = [](std::uint64_t, std::uint64_t) {
        return std::make_shared<QVTCourseWareClockPlayer>();
    };
    auto cw = QVTAVCourseWare::initWithScalingMode(0, clockPlayer);
    cw->setDelegate(events);
    cw->setAvCourseWareDelegate(events);
    cw->setUrl(server.url("/missing.mp4"));
    cw->setBackUpUrls({server.url("/v.mp4")});
    ASSERT_FALSE(cw->loadURL(cw->url(), 1));
    cw->play();
    // The server's answer comes in real time, so the test waits for it, whereas the retry delay is
    // on the manual clock and has to be moved by hand.
    ASSERT_TRUE(runUntil([&] { return cw->status() == QVTAVCourseWareStatusFailed; }));
    ASSERT_TRUE(clock_->advanceToNextTimer());
    ASSERT_TRUE(runUntil([&] { return cw->status() == QVTAVCourseWareStatusReady; }));
    // The retry adds a second "did" but no second "will": for this kind only the first load is
    // announced.
    EXPECT_EQ(events->lines, (std::vector<std::string>{"will", "did", "status 5", "did", "status 1"}));
    // Playback goes on after the retry because play() was called before the failure, so 2.5 s on
    // the clock are 2500 ms of position.
    advance(2.5);
    EXPECT_NEAR(cw->currentTime(), 2500, 1);

    // A missing offline file is refused at once and retried.
    auto offline = QVTAVCourseWare::initWithScalingMode(0, clockPlayer);
    auto offlineEvents = std::make_shared<Events>();
    offline->setDelegate(offlineEvents);
    offline->setAvCourseWareDelegate(offlineEvents);
    offline->setUsingOfflineUrl(true);
    ASSERT_FALSE(offline->loadURL("file:///nonexistent/dir/v.mp4", 1));
    // The refusal arrives through the delegate while loadURL is still running, so nothing has to
    // be waited for. There is no "did", as the player never took the address.
    EXPECT_EQ(offlineEvents->lines, (std::vector<std::string>{"will", "status 5"}));
    EXPECT_EQ(offline->error()->code(), 2);
    EXPECT_TRUE(offline->hasPendingRetry());
}

// ---- Pictures ----

class ImageCourseWareTest : public ClockTest {
protected:
    // A real 4 by 4 picture is rendered to PNG so that one page decodes. The broken page has the
    // same status and type, so it can only fail once its bytes are read.
    void SetUp() override {
        auto square = std::make_shared<UIView>(CGRectMake(0, 0, 4, 4));
        square->setBackgroundColor(UIColor::whiteColor());
        const ImageData png = renderViewToPNGData(*square, 1);
        server.setPage("/p.png", {200, "image/png", std::string(png.begin(), png.end())});
        server.setPage("/broken.png", {200, "image/png", "not a picture"});
        cw = QVTImageCourseWare::make();
        cw->setDelegate(events);
    }
    // Counts all lines since the start, not new ones. An attempt writes two, its "will" and its
    // result, so 2, 4 and 6 mark the ends of three attempts.
    bool waitForLines(std::size_t n) {
        return runUntil([&] { return events->lines.size() >= n; });
    }
    testing::WebTestServer server;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    QVTImageCourseWarePtr cw;
};

// Unlike the audio/video kind, each picture attempt is announced again. The unserved address gives
// 404, the undecodable one -1016, and the second backup loads.
TEST_F(ImageCourseWareTest, FailuresRotateThroughBackupsEachAnnouncedBeforeLoading) {
    cw->setUrl(server.url("/gone.png"));
    cw->setBackUpUrls({server.url("/broken.png"), server.url("/p.png")});
    ASSERT_FALSE(cw->loadImageWithURL(cw->url()));
    ASSERT_TRUE(waitForLines(2));
    // The first retry has no delay but still sits on the clock, so it runs only when the clock is
    // polled.
    advance(0);
    ASSERT_TRUE(waitForLines(4));
    advance(0.99);
    EXPECT_EQ(events->lines.size(), 4u);  // the second delay is 1 s
    advance(0.01);
    ASSERT_TRUE(waitForLines(6));
    EXPECT_EQ(events->lines, (std::vector<std::string>{"will", "fail 404", "will", "fail -1016", "will", "did"}));
    ASSERT_TRUE(cw->imageView()->image());
    EXPECT_EQ(cw->view(), cw->imageView());
}

TEST_F(ImageCourseWareTest, NoAddressLeftEndsTheRetriesWithAnError) {
    EXPECT_EQ(cw->loadImageWithURL(std::nullopt)->code(), 1);
    // A file address is accepted only while the offline flag is set, as the same scheme further
    // down shows.
    EXPECT_EQ(cw->loadImageWithURL("file:///etc/passwd")->code(), 1);  // not the offline copy
    EXPECT_TRUE(events->lines.empty());

    cw->setUsingOfflineUrl(true);
    ASSERT_FALSE(cw->loadImageWithURL("file:///nonexistent/p.png"));
    ASSERT_TRUE(waitForLines(2));
    advance(0);  // the retry finds no main URL and no backup
    // The final error comes without a "will", because no attempt was started for it.
    EXPECT_EQ(events->lines, (std::vector<std::string>{"will", "fail -1100", "fail 1"}));
    EXPECT_FALSE(cw->hasPendingRetry());
}

}  // namespace
}  // namespace qvt

#include "LiveCore/Component/Room/ClassroomService.h"

namespace qvt {
namespace {

// The player module's recorded-video player behind the courseware, on the local service's test card.
class RecordedVideoCourseWareTest : public ClockTest {
protected:
    testing::ClassroomService service;
};

TEST_F(RecordedVideoCourseWareTest, MissingMediaFailsAndTheBackupPlays) {
    auto events = std::make_shared<Events>();
    // No maker is passed here, so the courseware uses its default player instead of a scripted
    // one.
    auto cw = QVTAVCourseWare::initWithScalingMode(0);
    cw->setDelegate(events);
    cw->setAvCourseWareDelegate(events);
    cw->setUrl(service.url() + "/media/missing.mp4");
    cw->setBackUpUrls({service.url() + "/media/testcard.mp4"});
    cw->view()->setFrame(CGRectMake(0, 0, 320, 240));
    ASSERT_FALSE(cw->loadURL(cw->url(), 1));
    cw->play();
    // A real player needs real time to fail or get ready, hence the larger limit passed to both
    // waits.
    ASSERT_TRUE(runUntil([&] { return cw->status() == QVTAVCourseWareStatusFailed; }, 60));
    ASSERT_TRUE(cw->hasPendingRetry());
    advance(0);
    ASSERT_TRUE(runUntil([&] { return cw->isPlayable(); }, 60));
    EXPECT_EQ(events->lines.front(), "will");
    // Only the presence of the failed status is checked, not its place among the other reports.
    EXPECT_NE(std::find(events->lines.begin(), events->lines.end(), "status 5"), events->lines.end());
    // The total is in milliseconds: about 10 s, with half a second allowed either way.
    EXPECT_NEAR(cw->totalTime(), 10000, 500);
}

}  // namespace
}  // namespace qvt
