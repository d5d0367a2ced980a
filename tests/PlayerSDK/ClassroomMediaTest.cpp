// The players against the recorded media of the local classroom service (an MP4 and an HLS playlist,
// both made by the service with ffmpeg and served over loopback HTTP).

#include "LiveCore/Component/Room/ClassroomService.h"
#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"
#include "PlayerSDK/QVTTXVodPlayer/QVTTXVodPlayer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvt {
namespace {

// Keeps each status in order of arrival, so a test can ask for the first, the last or the number
// of a kind.
struct Statuses : QVTPlayerDelegate {
    std::vector<unsigned> seen;
    void playerStatusChange(QVTPlayer&, unsigned status) override { seen.push_back(status); }
    int count(unsigned s) const { return static_cast<int>(std::count(seen.begin(), seen.end(), s)); }
};

class ClassroomMediaTest : public testing::ClockTest {
protected:
    // Made once for the whole suite, so both tests share one service and its media.
    static void SetUpTestSuite() { service_ = new testing::ClassroomService(); }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    static testing::ClassroomService* service_;
};
testing::ClassroomService* ClassroomMediaTest::service_ = nullptr;

TEST_F(ClassroomMediaTest, TheSystemPlayerPlaysTheServicesMP4AndPlaylistToTheEnd) {
    for (const char* path : {"/media/testcard.mp4", "/media/testcard.m3u8"}) {
        SCOPED_TRACE(path);
        auto statuses = std::make_shared<Statuses>();
        auto view = std::make_shared<UIView>(CGRect{{0, 0}, {320, 240}});
        auto p = std::static_pointer_cast<QVTAVPlayer>(QVTPlayer::initWithPlayerSdk(QVTPlayerSdkSystem, 1));
        p->setDelegate(statuses);
        p->create(view);
        p->loadURL(service_->url() + path);
        p->play();
        // The test for a positive total is needed because before the duration is known both values
        // may be 0, and 0 >= 0 - 0.001 would end the wait at once.
        ASSERT_TRUE(runUntil([&] { return p->bufferDuration() >= p->totalTime() - 1e-3 && p->totalTime() > 0; }, 60));
        EXPECT_NEAR(p->totalTime(), 10000, 200);
        EXPECT_EQ(p->playerItem()->videoWidth(), 320);
        p->seekToTime(4200);
        // Status 4 marks a finished seek, so the position is not read before it arrives.
        ASSERT_TRUE(runUntil([&] { return statuses->count(4) == 1; }));
        EXPECT_NEAR(p->currentTime(), 4200, 1e-3);
        advance(1.0);
        EXPECT_NEAR(p->currentTime(), 5200, 1e-3);
        ASSERT_TRUE(p->playerLayer()->view()->currentFrame());
        // From 5200 ms another 6 s leads to 11200 ms, past the end of a clip of at most 10200 ms,
        // so the last status must be 5.
        advance(6.0);
        EXPECT_EQ(statuses->seen.back(), 5u);
        EXPECT_EQ(statuses->count(6), 0);
        p->destory();
    }
}

TEST_F(ClassroomMediaTest, TheVodPlayerPlaysTheServicesMP4AndReportsAMissingOne) {
    auto statuses = std::make_shared<Statuses>();
    auto view = std::make_shared<UIView>(CGRect{{0, 0}, {320, 240}});
    auto p = QVTPlayer::initWithPlayerSdk(QVTPlayerSdkTencentVod, 0);
    p->setDelegate(statuses);
    p->create(view);
    p->loadURL(service_->url() + "/media/testcard.mp4");
    ASSERT_TRUE(runUntil([&] { return p->bufferDuration() >= p->totalTime() - 1e-3 && p->totalTime() > 0; }, 60));
    EXPECT_EQ(statuses->seen.front(), 1u);
    // No play() is needed: loading alone starts this player, and 11 s outlast the clip of about 10
    // s.
    advance(11.0);
    EXPECT_EQ(statuses->seen.back(), 5u);
    p->loadURL(service_->url() + "/media/none.mp4");
    // Loaded into the same player after a finished clip, so a failure is still reported on reuse.
    ASSERT_TRUE(runUntil([&] { return statuses->count(6) == 1; }));
}

}  // namespace
}  // namespace qvt
