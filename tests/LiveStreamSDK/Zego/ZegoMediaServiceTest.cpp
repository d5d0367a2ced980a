// The Zego back-end over its kit stand-in and the real local media service: a Node participant plays
// the teacher (test cards, side information), the service injects the faults.

#include "LiveStreamSDK/Zego/QVTZegoLiveStream.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/Zego/ZegoMediaLink.h"
#include "Platform/Zego/ZegoServiceLink.h"

#include "support/MediaServiceProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvt {
namespace {

struct Heard final : QVTLiveStreamDelegate, QVTLiveStreamSideMsgDelegate {
    std::vector<std::optional<std::int64_t>> joins;
    std::vector<std::string> playOk, publishOk;
    std::vector<std::optional<std::int64_t>> playStops;
    std::vector<std::string> sideInfo;
    int videoStalls = 0;
    void onJoinChannel(const std::string&, const std::optional<QVTError>& e) override {
        joins.push_back(e ? std::optional<std::int64_t>(e->code()) : std::nullopt);
    }
    void onPlayStreamSuccess(const std::string& id, const std::string&) override { playOk.push_back(id); }
    void onPublishStreamSuccess(const std::string& id, const std::string&) override { publishOk.push_back(id); }
    void onPlayStreamStop(const std::string&, const std::string&, const std::optional<QVTError>& e) override {
        playStops.push_back(e ? std::optional<std::int64_t>(e->code()) : std::nullopt);
    }
    void onVideoStopBuffer(const std::string&, TimeInterval, TimeInterval) override { ++videoStalls; }
    void onRecvMediaSideInfoWithData(const std::string& data, const std::string&) override { sideInfo.push_back(data); }
};

// The background colour the service's test cards paint for a publisher's name (tools/media/testcard.js).
UIImage::Pixel cardColourOf(const std::string& name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return {static_cast<std::uint8_t>(60 + (h & 0x7F)), static_cast<std::uint8_t>(60 + ((h >> 8) & 0x7F)),
            static_cast<std::uint8_t>(60 + ((h >> 16) & 0x7F)), 255};
}

class ZegoMediaServiceTest : public testing::ClockTest {
protected:
    ZegoMediaServiceTest() {
        ZegoMediaLink::setMaker(nullptr);
        MediaServiceEndpoint::setDefault(service_.endpoint());
    }
    ~ZegoMediaServiceTest() override { MediaServiceEndpoint::setDefault({}); }

    struct Client {
        std::shared_ptr<QVTZegoPlayer> holder = QVTZegoPlayer::make();
        std::shared_ptr<QVTZegoLiveStream> stream;
        std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    };
    // A back-end whose signature is the service's token for `user` (its text is used as is).
    Client client(const std::string& user, long long ttl = 3600) {
        Client c;
        auto config = std::make_shared<QVTZegoLiveStreamConfig>();
        config->appId = "1234";
        config->appSignKey = service_.token(user, ttl);
        config->encodeResolution = config->captureResolution = {64, 48};
        config->fps = 10;
        c.stream = QVTZegoLiveStream::initWithConfig(config, c.holder);
        c.stream->setDelegate(c.heard);
        c.stream->setMediaSideMsgDelegate(c.heard);
        return c;
    }
    void teacherPublishes() {
        service_.command({{"cmd", "peerStart"}, {"room", "room-1"}, {"userId", "1"}, {"userName", "Teacher"},
                          {"fps", 15}, {"width", 160}, {"height", 120}});
        service_.command({{"cmd", "peerPublish"}, {"userId", "1"}, {"streamId", "app_room_1_1"}, {"kind", 1}});
    }
    // Moves the clock in small steps, running what each step makes due.
    void step(TimeInterval seconds) {
        for (TimeInterval t = 0; t < seconds - 1e-9; t += 0.1) {
            advance(0.1);
            MainQueue::shared()->poll();
        }
    }

    testing::MediaServiceProcess service_;
};

TEST_F(ZegoMediaServiceTest, PlaysTheTeachersCardsWithSideInformationAndStallsFromTheService) {
    teacherPublishes();
    auto student = client("2");
    student.stream->joinChannel("room-1", "2", "Student", true);
    ASSERT_TRUE(runUntil([&] { return !student.heard->joins.empty(); }));
    ASSERT_EQ(student.heard->joins[0], std::nullopt);

    auto tile = std::make_shared<UIView>();
    tile->setFrame({0, 0, 160, 120});
    ASSERT_TRUE(student.stream->startPlayStream("app_room_1_1", tile, 0));
    ASSERT_TRUE(runUntil([&] { return !student.heard->playOk.empty() && tile->subviews().size() == 1; }));
    auto render = std::dynamic_pointer_cast<VideoFrameView>(tile->subviews()[0]);
    ASSERT_TRUE(render);
    ASSERT_TRUE(runUntil([&] { return render->currentFrame() != nullptr; }));
    EXPECT_EQ(render->currentFrame()->pixelWidth(), 160);
    // The picture is the teacher's card as sent (I420): its background, clear of the name and the bar.
    const auto shown = render->currentFrame()->pixelAt(150, 60), card = cardColourOf("Teacher");
    EXPECT_NEAR(shown.r, card.r, 4);
    EXPECT_NEAR(shown.g, card.g, 4);
    EXPECT_NEAR(shown.b, card.b, 4);

    service_.command({{"cmd", "peerSide"}, {"userId", "1"}, {"text", R"({"api":"addStream","streamUrl":"t_1"})"}});
    service_.command({{"cmd", "peerSide"}, {"userId", "1"}, {"text", "not a message"}});
    service_.command({{"cmd", "peerSide"}, {"userId", "1"}, {"text", R"({"api":"removeStream","streamUrl":"t_1"})"}});
    ASSERT_TRUE(runUntil([&] { return student.heard->sideInfo.size() == 2; }));
    EXPECT_EQ(student.heard->sideInfo[1], R"({"api":"removeStream","streamUrl":"t_1"})");

    // The teacher's stream freezes at the service: a stall, measured once frames flow again.
    step(0.3);
    service_.command({{"cmd", "mediaFreeze"}, {"streamId", "app_room_1_1"}, {"on", true}});
    step(1.5);
    service_.command({{"cmd", "mediaFreeze"}, {"streamId", "app_room_1_1"}, {"on", false}});
    // The next frame ends the stall; the clock stands still meanwhile so no new one can open. Frames
    // that were late when the freeze began may have ended an earlier stall already.
    ASSERT_TRUE(runUntil([&] { return student.heard->videoStalls >= 1; }));

    // Publishing through the service: another Zego client sees the student's cards.
    ASSERT_TRUE(student.stream->startPublish("app_room_2_1"));
    ASSERT_TRUE(runUntil([&] { return student.heard->publishOk.size() == 1; }));
    auto classmate = client("3");
    classmate.stream->joinChannel("room-1", "3", "Classmate", true);
    ASSERT_TRUE(runUntil([&] { return !classmate.heard->joins.empty(); }));
    auto seat = std::make_shared<UIView>();
    ASSERT_TRUE(classmate.stream->startPlayStream("app_room_2_1", seat, 1));
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        return !classmate.heard->playOk.empty();
    }));
}

TEST_F(ZegoMediaServiceTest, RefusedJoinExpiredTokenAndTheServiceKilledAndBack) {
    auto refused = client("5", -1);
    refused.stream->joinChannel("room-1", "5", "Late", true);
    ASSERT_TRUE(runUntil([&] { return !refused.heard->joins.empty(); }));
    EXPECT_EQ(refused.heard->joins[0], 16);  // the kit's signature error
    EXPECT_FALSE(refused.stream->isInChannel());

    teacherPublishes();
    auto student = client("2");
    student.stream->joinChannel("room-1", "2", "Student", true);
    ASSERT_TRUE(runUntil([&] { return !student.heard->joins.empty(); }));
    ASSERT_TRUE(student.stream->startPlayStream("app_room_1_1", std::make_shared<UIView>(), 0));
    ASSERT_TRUE(runUntil([&] { return student.heard->playOk.size() == 1; }));

    // The service dies: the play stops (media server unreachable) and comes back once it does.
    service_.command({{"cmd", "mediaKill"}});
    ASSERT_TRUE(runUntil([&] { return student.heard->playStops.size() == 1; }));
    EXPECT_EQ(student.heard->playStops[0], 8);
    service_.command({{"cmd", "mediaRestart"}});
    service_.command({{"cmd", "peerStart"}, {"room", "room-1"}, {"userId", "1"}, {"userName", "Teacher"}, {"fps", 15},
                      {"width", 160}, {"height", 120}});
    service_.command({{"cmd", "peerPublish"}, {"userId", "1"}, {"streamId", "app_room_1_1"}, {"kind", 1}});
    ASSERT_TRUE(runUntil([&] {
        advance(0.25);
        return student.heard->playOk.size() >= 2;
    }));

    // The student's token runs out: the service puts it out, and the play stops without a loop of retries.
    const auto stops = student.heard->playStops.size();
    service_.command({{"cmd", "mediaExpire"}, {"userId", "2"}});
    ASSERT_TRUE(runUntil([&] { return student.heard->playStops.size() == stops + 1; }));
    const auto plays = student.heard->playOk.size();
    advance(20);
    ASSERT_TRUE(runUntil([&] { return clock_->pendingTimers() > 0; }));
    EXPECT_EQ(student.heard->playOk.size(), plays);
}

// A listener that hears only what a test overrides.
struct QuietLinkListener : ZegoMediaLinkListener {
    void linkPublished(const std::string&, int) override {}
    void linkPlayAnswered(const std::string&, int) override {}
    void linkStreamEnded(const std::string&) override {}
    void linkDeviceState(const std::string&, bool, bool) override {}
    void linkVideo(const ZegoMediaVideoFrame&) override {}
    void linkAudio(const ZegoMediaAudioFrame&) override {}
    void linkLost(int) override {}
};

// Holds the link's connection thread inside a stream announcement until the room is joined again
// from another thread, then lets it go on to the link's own state.
struct HeldAnnouncement final : QuietLinkListener {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, rejoining = false;
    std::atomic<int> joins{0};
    void linkJoined(int code) override {
        if (code == 0) ++joins;
    }
    void linkRejoined() override { ++joins; }
    void linkStreamAdded(const std::string&, const std::string&, int, bool, bool) override {
        std::unique_lock lock(mutex);
        if (entered) return;
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return rejoining; });
        lock.unlock();
        // Room for the other thread to be inside its join when this handler goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

// A join replaces the connection while the old one's thread is in a handler that goes on to the
// link's state: the old connection is closed outside the link's lock, or the two wait for each other.
TEST_F(ZegoMediaServiceTest, JoiningAgainWhileTheOldConnectionIsInAHandlerGoesOn) {
    auto heard = std::make_shared<HeldAnnouncement>();
    auto link = ZegoServiceLink::make(heard, service_.endpoint());
    const auto token = service_.token("2", 3600);
    link->join("room-1", "2", "Student", token);
    ASSERT_TRUE(runUntil([&] { return heard->joins.load() == 1; }));
    teacherPublishes();
    {
        std::unique_lock lock(heard->mutex);
        heard->changed.wait(lock, [&] { return heard->entered; });
        heard->rejoining = true;
        heard->changed.notify_all();
    }
    link->join("room-1", "2", "Student", token);
    EXPECT_TRUE(runUntil([&] { return heard->joins.load() == 2; }));
}

// Answers every join, and joins once more from the first answer, as a kit's owner retrying at once does.
struct JoinsAgainFromTheAnswer final : QuietLinkListener {
    std::weak_ptr<ZegoServiceLink> link;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> answers;
    void linkJoined(int code) override {
        bool again;
        {
            std::lock_guard lock(mutex);
            answers.push_back(code);
            again = answers.size() == 1;
        }
        if (again)
            if (auto l = link.lock()) l->join("room-1", "2", "Student", "token");
        changed.notify_all();
    }
};

// Nothing to reach: the failed answer comes outside the link's lock, so the listener may join again
// from it (under the lock the second join would wait for itself for good).
TEST(ZegoServiceLinkTest, JoiningAgainFromTheUnreachableAnswerIsAnsweredAgain) {
    auto heard = std::make_shared<JoinsAgainFromTheAnswer>();
    auto link = ZegoServiceLink::make(heard, MediaServiceEndpoint{});
    heard->link = link;
    std::thread joining([link] { link->join("room-1", "2", "Student", "token"); });
    std::unique_lock lock(heard->mutex);
    const bool answered =
        heard->changed.wait_for(lock, std::chrono::seconds(60), [&] { return heard->answers.size() == 2; });
    if (!answered) {
        // The joining thread hangs holding the link's lock: both stay (ending the link would wait for
        // the lock too), so the failure is reported.
        joining.detach();
        static const auto* kept = new std::shared_ptr<ZegoServiceLink>(link);
        (void)kept;
        FAIL() << "the second join was never answered";
    }
    EXPECT_EQ(heard->answers, (std::vector<int>{1042, 1042}));
    lock.unlock();
    joining.join();
}

}  // namespace
}  // namespace qvt
