// The Zundra back-end over its Quellon stand-in and the real local media service: a Node participant
// plays the teacher, the service injects the faults, the report tick runs on the manual clock.

#include "LiveStreamSDK/Zundra/QVTZundraLiveStream.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/Zego/ZegoMediaLink.h"

#include "support/MediaServiceProcess.h"
#include "support/TestSupport.h"

#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qvt {
namespace {

using Code = std::optional<std::int64_t>;

// Checks the back-end from outside, by what its delegate hears and by what its engine, channel and
// stream table show afterwards. Heard keeps the reports in order of arrival, with errors reduced
// to their codes, and the fixture makes clients that each have their own Heard. Two kinds of
// progress run side by side: real messages arrive while runUntil waits, but timers move only when
// a test advances the clock, so tests that need both use stepUntil or advance inside the wait.
// Faults come either from commands to the service or from results and events forced on the channel
// and engine.
struct Heard final : QVTLiveStreamDelegate {
    std::vector<Code> joins;
    int leaves = 0;
    std::vector<std::string> playOk, publishOk;
    std::vector<std::pair<std::string, Code>> playStops, publishStops;
    std::vector<std::pair<std::int64_t, std::int64_t>> deviceErrors;
    std::vector<std::pair<std::string, double>> videoStalls;
    std::vector<std::pair<std::string, std::uint64_t>> playVolumes;
    std::vector<std::pair<std::string, QVTLiveStreamNetworkInfo>> playStats;
    std::vector<std::uint64_t> publishVolumes;
    std::vector<QVTLiveStreamNetworkInfo> publishStats;
    std::function<void()> onError;

    static Code code(const std::optional<QVTError>& e) { return e ? Code(e->code()) : std::nullopt; }
    void onJoinChannel(const std::string&, const std::optional<QVTError>& e) override {
        EXPECT_TRUE(isMainThread());
        joins.push_back(code(e));
    }
    void onLeaveChannel(const std::string&) override { ++leaves; }
    void onPlayStreamSuccess(const std::string& id, const std::string&) override {
        EXPECT_TRUE(isMainThread());
        playOk.push_back(id);
    }
    void onPublishStreamSuccess(const std::string& id, const std::string&) override { publishOk.push_back(id); }
    void onPlayStreamStop(const std::string& id, const std::string&, const std::optional<QVTError>& e) override {
        playStops.emplace_back(id, code(e));
    }
    void onPublishStreamStop(const std::string& id, const std::string&, const std::optional<QVTError>& e) override {
        publishStops.emplace_back(id, code(e));
    }
    void onDeviceError(std::int64_t kind, const QVTError& e) override {
        deviceErrors.emplace_back(kind, e.code());
        if (onError) onError();
    }
    void onVideoStopBuffer(const std::string& id, TimeInterval start, TimeInterval end) override {
        videoStalls.emplace_back(id, end - start);
    }
    void onUpdatePlayStreamAudioVolume(const std::string& id, std::uint64_t v) override { playVolumes.emplace_back(id, v); }
    void onUpdatePlayStream(const std::string& id, const QVTLiveStreamNetworkInfo& info) override {
        playStats.emplace_back(id, info);
    }
    void onUpdatePublishAudioVolume(std::uint64_t v) override { publishVolumes.push_back(v); }
    void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) override { publishStats.push_back(info); }
};

// Each call makes a fresh record, so a test may change it before initWithConfig without touching
// another client. The user id is built into the stream id, for example app_room_2_1 for user 2,
// and the back-end reads it back from there.
std::shared_ptr<QVTZundraLiveStreamConfig> zundraConfig(const std::string& user) {
    auto c = std::make_shared<QVTZundraLiveStreamConfig>();
    c->appId = "app";
    c->roomId = "room-1";
    c->userId = user;
    c->streamId = "app_room_" + user + "_1";
    c->encodeResolution = c->captureResolution = {64, 48};
    c->fps = 10;
    c->bitRate = 200;
    c->rtmpRecordUrl = "rtmp://record.local/live";
    return c;
}

class ZundraLiveStreamTest : public testing::ClockTest {
protected:
    ZundraLiveStreamTest() {
        ZegoMediaLink::setMaker(nullptr);
        MediaServiceEndpoint::setDefault(service_.endpoint());
        ZundraRtcLiveEngine::setTokenProvider([this](const std::string&, const std::string&, const std::string& user) {
            // Read when the provider is called, so an entry must be in tokens_ before the join.
            // Asking contains first keeps operator[] from adding an empty token for a user without
            // an entry.
            return tokens_.contains(user) ? tokens_[user] : service_.token(user);
        });
    }
    ~ZundraLiveStreamTest() override {
        // Has to happen before tokens_ and service_ are destroyed, since the provider reads both.
        ZundraRtcLiveEngine::setTokenProvider(nullptr);
        MediaServiceEndpoint::setDefault({});
    }

    struct Client {
        std::shared_ptr<QVTZundraLiveStream> stream;
        std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    };
    // The token goes into the config before the stream is made from it, and the delegate is set
    // before the client is handed out, so no report of a later join is missed.
    Client client(const std::string& user, const std::string& joinToken = {}) {
        Client c;
        auto config = zundraConfig(user);
        config->joinToken = joinToken;
        c.stream = QVTZundraLiveStream::initWithConfig(config);
        c.stream->setDelegate(c.heard);
        return c;
    }
    // The ASSERT macros leave only this helper: after a failed join the test is marked as failed,
    // but the caller carries on.
    void join(Client& c, const std::string& user) {
        c.stream->joinChannel("room-1", user, "Student " + user, true);
        ASSERT_TRUE(runUntil([&] { return !c.heard->joins.empty(); }));
        ASSERT_EQ(c.heard->joins[0], std::nullopt);
        ASSERT_TRUE(c.stream->isInChannel());
    }
    void teacherPublishes() {
        // The participant has to exist before it can publish. Its 160 by 120 picture is what the
        // play test looks for in the frame and in the statistics.
        service_.command({{"cmd", "peerStart"}, {"room", "room-1"}, {"userId", "1"}, {"userName", "Teacher"},
                          {"fps", 15}, {"width", 160}, {"height", 120}});
        service_.command({{"cmd", "peerPublish"}, {"userId", "1"}, {"streamId", "app_room_1_1"}, {"kind", 1}});
    }
    // Moves the clock in small steps, running what each step makes due.
    void step(TimeInterval seconds) {
        // The small margin absorbs rounding: ten additions of 0.1 come to slightly less than 1.0,
        // so a plain t < 1.0 would run an eleventh step.
        for (TimeInterval t = 0; t < seconds - 1e-9; t += 0.1) {
            advance(0.1);
            MainQueue::shared()->poll();
        }
    }
    // Moves the clock in small steps while real frames arrive, until `done`.
    bool stepUntil(const std::function<bool()>& done, TimeInterval limit = 30) {
        // The limit counts time on the manual clock: 30 s are about 300 steps, and each gives real
        // traffic up to 0.02 to meet the condition.
        for (TimeInterval t = 0; t < limit && !done(); t += 0.1) {
            advance(0.1);
            runUntil(done, 0.02);
        }
        return done();
    }

    testing::MediaServiceProcess service_;
    std::map<std::string, std::string> tokens_;
};

TEST_F(ZundraLiveStreamTest, APlayAskedBeforeTheAnnouncementStartsWhenTheTeacherPublishes) {
    auto student = client("2");
    join(student, "2");
    auto tile = std::make_shared<UIView>();
    auto badge = std::make_shared<UIView>();  // the screen's own content in the tile
    tile->addSubview(badge);
    EXPECT_FALSE(student.stream->startPlayStream("app_room_1_1", tile, 0));
    // A request without a view is refused too. The wait below shows that it neither withdraws the
    // first request nor adds a second start: there is one success report, and the render view
    // lands in the first tile.
    EXPECT_FALSE(student.stream->startPlayStream("app_room_1_1", nullptr, 0));

    teacherPublishes();
    ASSERT_TRUE(runUntil([&] { return student.heard->playOk.size() == 1 && tile->subviews().size() == 2; }));
    EXPECT_EQ(student.heard->playOk[0], "app_room_1_1");
    // The badge was there first and keeps index 0, so the render view is expected behind it at
    // index 1.
    auto render = std::dynamic_pointer_cast<VideoFrameView>(tile->subviews()[1]);
    ASSERT_TRUE(runUntil([&] { return render && render->currentFrame(); }));
    EXPECT_EQ(render->currentFrame()->pixelWidth(), 160);

    // Volumes every 0.5 s, statistics from the 13th tick on, all from what arrived.
    ASSERT_TRUE(stepUntil([&] {
        // Early reports may have counted no frames yet, so the wait goes on until the latest one
        // has a frame rate. The 13th tick comes after 6.5 s, well within the limit of 30 s.
        return !student.heard->playVolumes.empty() && !student.heard->playStats.empty() &&
               student.heard->playStats.back().second.vfps > 0;
    }));
    ASSERT_FALSE(student.heard->playVolumes.empty());
    EXPECT_GT(student.heard->playVolumes.back().second, 0u);
    ASSERT_FALSE(student.heard->playStats.empty());
    // This refers to an element of the vector, so it may be used only until the next callback
    // appends a report and possibly moves the storage.
    const auto& stats = student.heard->playStats.back().second;
    EXPECT_GT(stats.vfps, 0);
    EXPECT_EQ(stats.resolution, (CGSize{160, 120}));
    EXPECT_EQ(stats.bitrate, stats.vkbps + stats.akbps);
    // Grade 0 is what the conversion gives for unknown grades, so at least 1 means that a real
    // grade came in.
    EXPECT_GE(stats.netQuality, 1u);
    EXPECT_TRUE(student.heard->publishVolumes.empty());  // nothing published yet

    // A stall of the teacher's stream, measured on the engine's clock. Frames relayed before the freeze
    // may still be on their way: a stream announced after it travels the same connection behind them,
    // so once the screen knows that stream every earlier frame (and any stall it ended) has been seen.
    service_.command({{"cmd", "mediaFreeze"}, {"streamId", "app_room_1_1"}, {"on", true}});
    service_.command({{"cmd", "peerStart"}, {"room", "room-1"}, {"userId", "9"}, {"userName", "Marker"},
                      {"fps", 1}, {"width", 16}, {"height", 16}});
    service_.command({{"cmd", "peerPublish"}, {"userId", "9"}, {"streamId", "app_room_9_1"}, {"kind", 1}});
    ASSERT_TRUE(runUntil([&] {
        // The lookup creates an entry for any well-formed id, so a model alone proves nothing. The
        // wait is for zundraStreamId, which is set once the stream has been announced.
        auto* m = student.stream->streamModelWithStreamId("app_room_9_1");
        return m && m->zundraStreamId;
    }));
    const auto stallsBefore = student.heard->videoStalls.size();
    // Nothing of the frozen stream can arrive now: the stall opens 0.5 s after its last frame at the
    // latest and stays open while the clock runs on.
    step(1.5);
    service_.command({{"cmd", "mediaFreeze"}, {"streamId", "app_room_1_1"}, {"on", false}});
    // The clock stands still until the next frame ends the stall (the marker's own stream may stall too).
    std::optional<double> stall;
    ASSERT_TRUE(runUntil([&] {
        // Starting at stallsBefore leaves out stalls from before the freeze, and testing !stall
        // ends the search at the first match, so a later stall cannot replace the value.
        for (auto i = stallsBefore; i < student.heard->videoStalls.size() && !stall; ++i)
            if (student.heard->videoStalls[i].first == "app_room_1_1") stall = student.heard->videoStalls[i].second;
        return stall.has_value();
    }));
    // At most 0.5 s of the 1.5 s pass before the stall opens, so it lasts about 1.0 s or more. The
    // bound of 0.7 leaves room for the 0.1 s steps.
    EXPECT_GT(*stall, 0.7);

    // Stopping takes out the engine's render view only.
    student.stream->stopPlayStream("app_room_1_1");
    ASSERT_EQ(tile->subviews().size(), 1u);
    EXPECT_EQ(tile->subviews()[0], badge);
}

TEST_F(ZundraLiveStreamTest, AStopBeforeTheAnnouncementWithdrawsThePlay) {
    auto student = client("2");
    join(student, "2");
    auto tile = std::make_shared<UIView>();
    EXPECT_FALSE(student.stream->startPlayStream("app_room_1_1", tile, 0));
    // Must come before teacherPublishes, while the request is still waiting; otherwise this would
    // test the end of a running play.
    student.stream->stopPlayStream("app_room_1_1");
    teacherPublishes();
    // The announcement reached the back-end: its try found nothing to start.
    ASSERT_TRUE(runUntil([&] {
        auto* m = student.stream->streamModelWithStreamId("app_room_1_1");
        return m && m->zundraStreamId;
    }));
    EXPECT_EQ(student.stream->streamModelWithStreamId("app_room_1_1")->pullState, 0);
    // A play that had started would have put a render view here and reported success. Finding
    // neither means something only because the wait above has seen the announcement.
    EXPECT_TRUE(tile->subviews().empty());
    EXPECT_TRUE(student.heard->playOk.empty());
}

TEST_F(ZundraLiveStreamTest, PublishingReachesOthersAndAStopBeforeTheConfirmationStopsTheMedia) {
    auto student = client("2");
    join(student, "2");
    ASSERT_TRUE(student.stream->startPublish("app_room_2_1"));
    // Stopped at once, before the channel confirmed: the stream goes off the service.
    student.stream->stopPublish();
    // No wait is needed: the stop is reported before stopPublish returns, and nullopt marks it as
    // a stop without an error.
    ASSERT_EQ(student.heard->publishStops.size(), 1u);
    EXPECT_EQ(student.heard->publishStops[0].second, std::nullopt);
    ASSERT_TRUE(runUntil([&] {
        // Asks the service itself, since the client's own state would not show whether media still
        // flows. The room is looked up with contains first because at fails on a missing key.
        auto state = service_.command({{"cmd", "mediaState"}});
        const auto& rooms = state.at("rooms").as_object();
        return rooms.contains("room-1") && rooms.at("room-1").at("streams").as_array().empty();
    }));
    EXPECT_FALSE(student.stream->isPublishing());

    // Publishes the same id again, so the withdrawn start must leave nothing behind that blocks a
    // new one.
    ASSERT_TRUE(student.stream->startPublish("app_room_2_1"));
    ASSERT_TRUE(runUntil([&] { return !student.heard->publishOk.empty() && student.stream->isPublishing(); }));
    auto classmate = client("3");
    join(classmate, "3");
    auto tile = std::make_shared<UIView>();
    // Either answer is fine here: the announcement may or may not have reached the classmate yet,
    // and the play starts in both cases.
    classmate.stream->startPlayStream("app_room_2_1", tile, 1);
    ASSERT_TRUE(runUntil([&] {
        advance(0.1);
        return !classmate.heard->playOk.empty();
    }));
    // Volumes and statistics come from the report timer, which stands still unless the clock is
    // moved, so runUntil alone would never see them.
    ASSERT_TRUE(stepUntil([&] { return !student.heard->publishVolumes.empty() && !student.heard->publishStats.empty(); }));
    EXPECT_FALSE(student.heard->publishVolumes.empty());
    ASSERT_FALSE(student.heard->publishStats.empty());
    EXPECT_EQ(student.heard->publishStats.back().resolution, (CGSize{64, 48}));
}

TEST_F(ZundraLiveStreamTest, RefusedAndExpiredTokensAreChannelErrorsAndTheServiceComesBack) {
    tokens_["5"] = service_.token("5", -1);
    auto late = client("5");
    late.stream->joinChannel("room-1", "5", "Late", true);
    ASSERT_TRUE(runUntil([&] { return !late.heard->deviceErrors.empty(); }));
    // A token the service refuses arrives as a device error of kind 0 with code 2, and
    // onJoinChannel is not called at all. A join that the channel call itself refuses is reported
    // the other way, through onJoinChannel with code 15.
    EXPECT_EQ(late.heard->deviceErrors[0], (std::pair<std::int64_t, std::int64_t>{0, 2}));
    EXPECT_TRUE(late.heard->joins.empty());

    teacherPublishes();
    auto student = client("2");
    join(student, "2");
    ASSERT_TRUE(student.stream->startPublish("app_room_2_1"));
    ASSERT_TRUE(runUntil([&] { return !student.heard->publishOk.empty(); }));
    // Answered NO while the channel has not announced the stream yet; it starts once it does.
    student.stream->startPlayStream("app_room_1_1", std::make_shared<UIView>(), 0);
    ASSERT_TRUE(runUntil([&] { return student.heard->playOk.size() == 1; }));

    // The service dies and comes back: the channel joins again and the streams flow again.
    const auto published = student.heard->publishOk.size();
    service_.command({{"cmd", "mediaKill"}});
    service_.command({{"cmd", "mediaRestart"}});
    // Only the teacher is started again by hand. The student gets no further call, so its second
    // playOk and its new publishOk must come from its own rejoining.
    teacherPublishes();
    ASSERT_TRUE(runUntil([&] {
        // Moves the clock on every poll so that whatever the client has scheduled for its return
        // comes due.
        advance(0.25);
        return student.heard->playOk.size() >= 2 && student.heard->publishOk.size() > published;
    }));

    // The token runs out: a channel error the owner hears, out of the channel.
    service_.command({{"cmd", "mediaExpire"}, {"userId", "2"}});
    ASSERT_TRUE(runUntil([&] { return !student.heard->deviceErrors.empty(); }));
    EXPECT_EQ(student.heard->deviceErrors.back(), (std::pair<std::int64_t, std::int64_t>{0, 2}));
    // An expired token ends the membership, unlike the restart above, after which the client came
    // back by itself.
    EXPECT_FALSE(student.stream->isInChannel());
}

TEST_F(ZundraLiveStreamTest, ALeaveAskedInsideAnEngineCallbackHappensOnTheNextTurn) {
    auto student = client("2");
    join(student, "2");
    bool leftInside = false;
    // Captured by reference on purpose: the hook is stored in student.heard, and a copy of the
    // client inside it would keep that object alive through itself.
    student.heard->onError = [&] {
        student.stream->leaveChannel();
        // Had the leave run at once, leaves would be 1 already. A finished leave drops the engine,
        // as the last checks show, so it must not happen while that engine is still inside its own
        // callback.
        leftInside = student.heard->leaves > 0;
    };
    auto engine = student.stream->engine();
    engine->simulateError(6);
    ASSERT_TRUE(runUntil([&] { return student.heard->leaves == 1; }));
    EXPECT_FALSE(leftInside);
    // Engine error 6 is reported as kind 1 with code 5, so the delegate sees the kit's own code
    // and not the engine's.
    EXPECT_EQ(student.heard->deviceErrors[0], (std::pair<std::int64_t, std::int64_t>{1, 5}));
    EXPECT_EQ(student.stream->engine(), nullptr);
    EXPECT_EQ(student.stream->channel(), nullptr);
}

TEST_F(ZundraLiveStreamTest, TheRelayKeepsItsAddressAndRetriesATakenOneWithAPause) {
    auto student = client("2");
    join(student, "2");
    auto channel = student.stream->channel();
    ASSERT_TRUE(student.stream->startServerRecordWithStreamId("rec1"));
    ASSERT_TRUE(runUntil([&] { return !student.stream->userStreamModel().isRemovedRTMPPublished; }));
    // Starting again with the same id must not append it a second time: the address stays at
    // live/rec1, and the configured base address stays without any id.
    ASSERT_TRUE(student.stream->startServerRecordWithStreamId("rec1"));
    EXPECT_EQ(student.stream->relayUrl(), "rtmp://record.local/live/rec1");
    EXPECT_EQ(student.stream->streamConfig()->rtmpRecordUrl, "rtmp://record.local/live");
    student.stream->stopServerRecord();
    ASSERT_TRUE(runUntil([&] { return student.stream->userStreamModel().isRemovedRTMPPublished; }));

    // From here on the channel answers relay requests with 151, the refusal this test expects to
    // be retried.
    channel->setRelayAnswer(151);
    const auto count = [&](const char* what) {
        // Kept in a local so that begin and end belong to the same container. Searching backwards
        // from position 0 matches only at the start of the text, and the blank in "add " and
        // "remove " ends the word.
        const auto calls = channel->relayCalls();
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(what, 0) == 0; });
    };
    const auto adds = [&] { return count("add "); };
    // The refusal was taken back and its removal reported: the next try is scheduled.
    const auto refusalsHandled = [&](long n) {
        // Both conditions are needed before the clock may move: if it advanced before the retry
        // was scheduled, the pause would be measured from the wrong moment.
        return runUntil([&] { return count("remove ") == n && student.stream->userStreamModel().isRemovedRTMPPublished; });
    };
    // The rec1 relay has already left calls in the list, so the counts below are relative to these
    // two numbers.
    const auto before = adds();
    const auto removes = count("remove ");
    ASSERT_TRUE(student.stream->startServerRecordWithStreamId("rec2"));
    // Each refusal is retried after 1, 2, 4, 8, 8 s, then no more.
    long refusals = 0;
    for (const double pause : {1.0, 2.0, 4.0, 8.0, 8.0}) {
        ASSERT_TRUE(refusalsHandled(removes + ++refusals));
        const auto now = adds();
        // Brackets each pause from both sides: for 4.0 nothing may have been added at 3.95 s, and
        // exactly one request must follow once 4.0 s are reached.
        advance(pause - 0.05);
        EXPECT_EQ(adds(), now);
        advance(0.05);
        ASSERT_TRUE(runUntil([&] { return adds() == now + 1; })) << pause;
    }
    ASSERT_TRUE(refusalsHandled(removes + ++refusals));
    // Far longer than the longest pause of 8 s, so a further retry would show. The first request
    // and five retries make the six adds.
    advance(60);
    EXPECT_EQ(adds(), before + 6);
}

TEST_F(ZundraLiveStreamTest, RefusedJoinAndStopAreReportedWithTheirOwnCodes) {
    auto student = client("2");
    // The forced result has to be set before the call it is meant for. The delegate then hears 15
    // and not the raw -3.
    student.stream->channel()->setResult("joinChannel", -3);
    student.stream->joinChannel("room-1", "2", " ", true);
    ASSERT_EQ(student.heard->joins.size(), 1u);
    EXPECT_EQ(student.heard->joins[0], 15);  // 加入channel出错
    // The timer runs even though the join was refused, so it must not be taken as a sign of being
    // in the channel.
    EXPECT_TRUE(student.stream->hasStatisticsTimer());

    auto other = client("3");
    join(other, "3");
    ASSERT_TRUE(other.stream->startPublish("app_room_3_1"));
    other.stream->channel()->setResult("muteLocalVideo", -5);
    other.stream->stopPublish();
    ASSERT_EQ(other.heard->publishStops.size(), 1u);
    EXPECT_EQ(other.heard->publishStops[0].second, 14);  // 本地停止推流出错
    // The publish state is cleared even when the stop fails, so the error report and the state
    // have to be read separately.
    EXPECT_FALSE(other.stream->userStreamModel().isStartPublished);
}

TEST_F(ZundraLiveStreamTest, EachStreamKeepsItsOwnStallOnTheEnginesClock) {
    auto student = client("2");
    join(student, "2");
    auto channel = student.stream->channel();
    struct Report { std::uint64_t uid; std::uint64_t state; std::int64_t t; std::string stream; };
    // State 0 opens a stall and 1 ends it, with times in milliseconds. Streams 7 and 8 overlap:
    // 1800 - 1000 and 2000 - 1200 both give 800, while a single shared start would give 600 for
    // stream 7. The lone end at 2100 and the client's own stream produce no report, and the end at
    // 2500 before its start at 3000 counts as 0, not as a negative length.
    const Report reports[] = {
        {7, 0, 1000, "app_room_7_1"},  // two overlapping stalls of two publishers
        {8, 0, 1200, "app_room_8_1"},
        {7, 1, 1800, "app_room_7_1"},
        {8, 1, 2000, "app_room_8_1"},
        {7, 1, 2100, "app_room_7_1"},  // an end without a start
        {2, 0, 2200, "app_room_2_1"},  // our own stream
        {2, 1, 2900, "app_room_2_1"},
        {9, 0, 3000, "app_room_9_1"},  // an end stamped before its start
        {9, 1, 2500, "app_room_9_1"},
    };
    for (const auto& r : reports) channel->simulateVideoBuffering(r.uid, r.state, r.t, r.stream);
    // Audio keeps a total of its own: 5300 - 5000 adds 300 to audioTotalBlockTime and leaves the
    // video stalls alone.
    channel->simulateAudioBuffering(7, 0, 5000);
    channel->simulateAudioBuffering(7, 1, 5300);
    ASSERT_TRUE(runUntil([&] { return student.heard->videoStalls.size() == 3; }));
    ASSERT_TRUE(runUntil([&] { return student.stream->streamsWithUid(7) &&
                                      student.stream->streamsWithUid(7)->streams.begin()->second.streamStateInfo->audioTotalBlockTime == 300; }));
    const std::vector<std::pair<std::string, double>> expected = {
        {"app_room_7_1", 0.8}, {"app_room_8_1", 0.8}, {"app_room_9_1", 0.0}};
    // Checked again after the wait for the audio total, so that an extra video report arriving
    // meanwhile is noticed.
    ASSERT_EQ(student.heard->videoStalls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(student.heard->videoStalls[i].first, expected[i].first);
        EXPECT_NEAR(student.heard->videoStalls[i].second, expected[i].second, 1e-9);
    }
    // The total is in milliseconds while the delegate gets seconds. It stays at 800, so the end
    // without a start added nothing.
    EXPECT_EQ(student.stream->streamModelWithStreamId("app_room_7_1")->streamStateInfo->videoTotalBlockTime, 800u);
}

TEST_F(ZundraLiveStreamTest, ConversionsAndTheTableKeys) {
    EXPECT_EQ(QVTZundraLiveStream::castRenderModeWithContentMode(0), 2);
    EXPECT_EQ(QVTZundraLiveStream::castRenderModeWithContentMode(1), 1);
    // An unknown content mode such as 7 gets the same engine mode as 1.
    EXPECT_EQ(QVTZundraLiveStream::castRenderModeWithContentMode(7), 1);
    // Grades 1 to 6 pass unchanged, and anything outside that range becomes 0.
    const std::pair<std::int64_t, std::uint64_t> grades[] = {{0, 0}, {1, 1}, {6, 6}, {7, 0}, {-1, 0}};
    for (auto [engine, ours] : grades) EXPECT_EQ(QVTZundraLiveStream::castRTCNetQuality2QVTNetQuality(engine), ours);
    // Scales 0 to 255 down to 0 to 100 without the fraction: 128 * 100 / 255 is 50.2 and gives 50.
    // Negative input gives 0.
    const std::pair<std::int64_t, std::uint64_t> volumes[] = {{0, 0}, {128, 50}, {255, 100}, {-3, 0}};
    for (auto [engine, ours] : volumes) EXPECT_EQ(QVTZundraLiveStream::scaledVolume(engine), ours);

    auto stream = QVTZundraLiveStream::initWithConfig(zundraConfig("2"));
    auto* bare = stream->streamModelWithStreamId("app_room_1001_1");
    auto* keyed = stream->streamModelWithStreamId("1001:app_room_1001_1");
    // Compares addresses: both spellings must lead to one entry, or the state of a stream would be
    // split in two.
    EXPECT_EQ(bare, keyed);
    EXPECT_EQ(bare->streamId, "app_room_1001_1");
    // An id without a user part, or a blank one, gets no entry, so callers must be ready for null.
    EXPECT_EQ(stream->streamModelWithStreamId("app_room__1"), nullptr);
    EXPECT_EQ(stream->streamModelWithStreamId(" "), nullptr);
    ASSERT_NE(stream->streamsWithUid(1001), nullptr);
    EXPECT_EQ(stream->streamsWithUid(1001)->streams.size(), 1u);

    // No app id, room or user: no channel, and a join is only logged.
    auto config = zundraConfig("2");
    config->roomId = "";
    auto inert = QVTZundraLiveStream::initWithConfig(config);
    // The engine exists even without a channel, so having an engine does not mean that a join can
    // work.
    EXPECT_NE(inert->engine(), nullptr);
    EXPECT_EQ(inert->channel(), nullptr);
    // Zero sizes and rates are filled in the caller's own record.
    auto zero = zundraConfig("2");
    zero->encodeResolution = {};
    zero->fps = 0;
    zero->bitRate = 0;
    auto filled = QVTZundraLiveStream::initWithConfig(zero);
    EXPECT_EQ(zero->encodeResolution, (CGSize{320, 240}));
    EXPECT_EQ(zero->fps, 15u);
    EXPECT_EQ(zero->bitRate, 200u);
    EXPECT_EQ(filled->engine()->settings().width, 320);

    // Mirroring: preview and capture flags to the engine's four modes.
    struct Mirror { bool preview, capture; std::int64_t mode; };
    // The mode is the sum of 1 for preview and 2 for capture, so both flags give 3. Each setter
    // must therefore keep the other flag as it was.
    for (const Mirror m : {Mirror{true, true, 3}, Mirror{true, false, 1}, Mirror{false, true, 2}, Mirror{false, false, 0}}) {
        stream->setPreviewMirrorMode(m.preview);
        stream->setCaptureMirrorMode(m.capture);
        EXPECT_EQ(stream->engine()->settings().mirrorMode, m.mode);
        EXPECT_EQ(stream->streamConfig()->enablePreviewMirror, m.preview);
        EXPECT_EQ(stream->streamConfig()->enableCaptureMirror, m.capture);
    }
    // A publish configuration without a frame rate changes nothing; a whole one is applied and kept.
    QVTLiveStreamConfig next;
    next.encodeResolution = next.captureResolution = {128, 96};
    next.bitRate = 300;
    // Passes a copy, so the frame rate set on next further down cannot reach the record handed
    // over here.
    stream->switchPublishConfig(std::make_shared<QVTLiveStreamConfig>(next));
    // The new size and bit rate are held back as well, not just the missing frame rate: a
    // configuration is taken whole or not at all.
    EXPECT_EQ(stream->engine()->settings().width, 64);
    EXPECT_EQ(stream->streamConfig()->encodeResolution, (CGSize{64, 48}));
    next.fps = 12;
    stream->switchPublishConfig(std::make_shared<QVTLiveStreamConfig>(next));
    EXPECT_EQ(stream->engine()->settings().width, 128);
    EXPECT_EQ(stream->engine()->settings().fps, 12);
    EXPECT_EQ(stream->streamConfig()->fps, 12u);
    EXPECT_EQ(stream->streamConfig()->bitRate, 300u);
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

TEST_F(ZundraLiveStreamTest, TheStreamsOwnTokenWinsAndReachesNoLogLine) {
    const std::string token = service_.token("2");
    // The kit-wide provider's token would be refused: the join below succeeds only with the stream's own.
    tokens_["2"] = service_.token("2", -1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        // The inner block destroys the client while output is still being captured, so lines
        // logged during its teardown are searched too.
        auto student = client("2", token);
        join(student, "2");
        ASSERT_TRUE(student.stream->startPublish("app_room_2_1"));
        ASSERT_TRUE(runUntil([&] { return !student.heard->publishOk.empty(); }));
        student.stream->leaveChannel();
        // Outside an engine callback the leave is complete when leaveChannel returns, so no wait
        // is needed.
        ASSERT_EQ(student.heard->leaves, 1);
    }
    // Polling comes first because queued work may still write log lines; the flush then brings
    // them into the files before these are read.
    MainQueue::shared()->poll();
    QVTLogger::sharedLogger()->flush();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::string files;
    for (const auto& f : QVTLiveStreamLogger::getLogFilePaths()) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files += s.str();
    }
    // Proves that the log was really written and found. With empty files the search for the token
    // would succeed without showing anything.
    ASSERT_NE(files.find("QVTZundraLiveStream joinChannel"), std::string::npos);
    // The token's signature part, which no other text carries.
    const std::string signature = token.substr(token.rfind('.') + 1);
    // A very short piece could turn up in the logs by chance and an empty one is found in every
    // text, so the search needs a long signature.
    ASSERT_GE(signature.size(), 16u);
    for (const std::string& text : {files, out, err}) EXPECT_EQ(text.find(signature), std::string::npos);
}

}  // namespace
}  // namespace qvt
