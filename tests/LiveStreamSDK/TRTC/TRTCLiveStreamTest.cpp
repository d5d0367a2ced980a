/*
 * Runs the TRTC back-end against a media service process and checks what its delegate hears and
 * what the kit was told to do. The fixture builds a kit and a stream on a manual clock; tests join
 * a room, publish or play, then move the clock or wait until the service's messages have arrived.
 * A remote participant is either a second kit in this process or a peer played by the service.
 * Results are read from the recorder, from the kit's facts and from the service's own account of
 * its media. The kit must exist before the stream that uses it, and most tests need a completed
 * join before they go on.
 */
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"

#include "Base/Logging/LogText.h"
#include "Platform/Foundation/AppFolders.h"

#include "Base/Logging/Log.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "support/MediaServiceProcess.h"
#include "support/TRTCTestKit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace qvt {
namespace {

constexpr const char* kRoom = "room-uuid";

// Every back-end event, in order, checked to arrive on the main queue.
class Recorder : public QVTLiveStreamDelegate, public QVTLiveStreamAudioDataDelegate {
public:
    // A successful join is stored as 0, so joins holds one number per report and a test can
    // compare it directly with a kit code.
    void onJoinChannel(const std::string& channel, const std::optional<QVTError>& error) override {
        mark();
        joins.push_back(error ? error->code() : 0);
        channels.push_back(channel);
        if (error) joinErrorText = error->localizedDescription();
    }
    void onLeaveChannel(const std::string&) override { mark(), ++leaves; }
    void onPublishStreamSuccess(const std::string& streamId, const std::string&) override {
        mark();
        events.push_back("publish " + streamId);
    }
    // The code is appended just when there is an error: a time-out reads "publish-stop s_1 -1", a
    // stop that was asked for reads "publish-stop s_1".
    void onPublishStreamStop(const std::string& streamId, const std::string&, const std::optional<QVTError>& error) override {
        mark();
        events.push_back("publish-stop " + streamId + (error ? " " + std::to_string(error->code()) : ""));
    }
    void onPlayStreamSuccess(const std::string& streamId, const std::string&) override {
        mark();
        events.push_back("play " + streamId);
    }
    void onPlayStreamStop(const std::string& streamId, const std::string&, const std::optional<QVTError>&) override {
        mark();
        events.push_back("play-stop " + streamId);
    }
    void onUpdatePlayStream(const std::string& streamId, const QVTLiveStreamNetworkInfo& info) override {
        mark();
        playInfos.emplace_back(streamId, info);
    }
    void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) override {
        mark();
        publishInfos.push_back(info);
    }
    void onUpdatePlayStreamAudioVolume(const std::string& streamId, std::uint64_t volume) override {
        mark();
        volumes.emplace_back(streamId, volume);
    }
    void onVideoStopBuffer(const std::string& streamId, TimeInterval start, TimeInterval end) override {
        mark();
        videoStalls.push_back({streamId, start, end});
    }
    void onAudioRecord(const std::string& data, std::int32_t rate, std::int32_t channels, std::int32_t bits) override {
        mark();
        audio.push_back({data.size(), rate, channels, bits});
    }

    // For tests that wait for one event while others may come before or after it; tests that care
    // about order compare the whole events list.
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

    struct Stall {
        std::string streamId;
        TimeInterval start, end;
    };
    struct Audio {
        std::size_t bytes;
        std::int32_t rate, channels, bits;
    };
    std::vector<std::int64_t> joins;
    std::vector<std::string> channels;
    std::string joinErrorText;
    int leaves = 0;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, QVTLiveStreamNetworkInfo>> playInfos;
    std::vector<QVTLiveStreamNetworkInfo> publishInfos;
    std::vector<std::pair<std::string, std::uint64_t>> volumes;
    std::vector<Stall> videoStalls;
    std::vector<Audio> audio;
    // Callbacks that arrived off the main queue. They are counted rather than asserted on the
    // spot, so a test checks the sum once at its end.
    int offMain = 0;

private:
    void mark() {
        if (!MainQueue::shared()->isCurrent()) ++offMain;
    }
};

// Listens to the second kit directly, without a back-end in between. The optional keeps "no answer
// yet" apart from any result value the kit may report, including 0.
class KitRecorder : public TRTCCloudDelegate {
public:
    void onEnterRoom(std::int64_t result) override { entered = result; }
    std::optional<std::int64_t> entered;
};

// Holds one back-end under test with its kit, recorder and service. Tests reach the kit through
// kit_, which is the same object the stream was given, so its facts show what the stream asked
// for.
class TRTCLiveStreamTest : public testing::ClockTest {
protected:
    // Runs before the members are destroyed, so the stream no longer reports to the recorder while
    // it and the kit are being taken down.
    ~TRTCLiveStreamTest() override {
        if (stream_) stream_->setDelegate({});
    }

    // Shared by the kits in these tests, so that they run on one manual clock, deliver to one main
    // queue and meet in the same service.
    TRTCCloud::Options kitOptions() {
        TRTCCloud::Options o;
        o.clock = clock_;
        o.main = MainQueue::shared();
        o.endpoint = service_.endpoint().text();
        return o;
    }

    // Makes the kit and the stream but does not join. An empty sig stands for a valid token of
    // userId from the service; a test passes its own when it needs to know the exact string. A
    // second call replaces kit_ and stream_.
    std::shared_ptr<QVTTRTCLiveStream> makeStream(const std::string& userId, std::string sig = {}) {
        auto config = std::make_shared<QVTTRTCLiveStreamConfig>();
        config->appId = "1400000001";
        config->appSignKey = sig.empty() ? service_.token(userId) : sig;
        // The interface test at the end expects these same numbers back from the kit: 160 wide, 15
        // frames a second, bit rate 300.
        config->encodeResolution = {160, 120};
        config->fps = 15;
        config->bitRate = 300;
        kit_ = TRTCCloud::make(kitOptions());
        stream_ = QVTTRTCLiveStream::initWithConfig(config, {kit_, clock_, MainQueue::shared()});
        stream_->setDelegate(recorder_);
        return stream_;
    }

    // Returns once the join has been reported as a success. ASSERT macros leave the function with
    // a plain return, so a helper that uses them must be void; startPublisher returns a kit and
    // therefore uses EXPECT.
    void join(const std::string& userId) {
        makeStream(userId);
        // The last argument true enters the kit's room now; with false the back-end just prepares,
        // as the last test shows.
        stream_->joinChannel(kRoom, userId, "Student " + userId, true);
        ASSERT_TRUE(runUntil([&] { return !recorder_->joins.empty(); }));
        ASSERT_EQ(recorder_->joins.front(), 0);
    }

    // A second participant in this process, publishing its camera (test cards on the manual clock).
    std::shared_ptr<TRTCCloud> startPublisher(const std::string& userId) {
        auto kit = TRTCCloud::make(kitOptions());
        // The recorder is shared and entered is not cleared, so the wait below is meaningful for
        // the first publisher of a test.
        kit->setDelegate(publisherEvents_);
        const auto p = testing::mediaRoomParams(userId, service_.token(userId), kRoom);
        // A small picture keeps the frames cheap. The statistics test relies on exactly these
        // values: 64 by 48 at 15 frames a second.
        kit->callExperimentalAPI(R"({"api":"setVideoEncodeParamEx","params":{"videoWidth":64,"videoHeight":48,"videoFps":15}})");
        kit->enterRoom(p, 0);
        EXPECT_TRUE(runUntil([&] { return publisherEvents_->entered.has_value(); }));
        kit->startLocalPreview(true, std::make_shared<UIView>(CGRect{0, 0, 64, 48}));
        kit->startLocalAudio();
        return kit;
    }

    // Moves the clock in steps, letting what the publisher sent in each step arrive before the next.
    void flow(const std::shared_ptr<TRTCCloud>& publisher, double seconds, double step = 0.5) {
        // The small margin absorbs rounding in the sum of steps: ten steps of 0.1 add up to
        // slightly less than 1.0, and without it an eleventh would run.
        for (double t = 0; t < seconds - 1e-9; t += step) {
            // Both counters are read before the step, so the wait compares what this step sent
            // with what arrived since. At 15 frames a second a step of 0.5 s sends 7 or 8 frames.
            // Without the wait the manual clock would run ahead of the real connection, and late
            // arrivals would look like stalls.
            const auto sent0 = publisher->facts().framesSent;
            const auto got0 = kit_->framesReceived();
            advance(step);
            const auto sent = publisher->facts().framesSent - sent0;
            ASSERT_TRUE(runUntil([&] { return kit_->framesReceived() - got0 >= sent; }))
                << "sent " << sent << " got " << kit_->framesReceived() - got0 << " at " << t << " dropped "
                << publisher->framesDropped() << " "
                << boost::json::serialize(service_.command({{"cmd", "mediaState"}}));
        }
    }
    // The service relays the user's stream to this back-end's kit.
    void awaitPlaying(const std::string& publisherId) {
        // The service lists the stream as the publisher's id with "_main" added, not under the
        // name the test plays, such as "2002_1". The player is fixed as "1001", so the test must
        // have joined as that user.
        ASSERT_TRUE(runUntil([&] { return service_.hasMedia("play", {{"userId", "1001"}, {"streamId", publisherId + "_main"}}); }));
    }

    // Declared first and so destroyed last: the stream and the kits that talk to the service go
    // before it does.
    testing::MediaServiceProcess service_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::shared_ptr<KitRecorder> publisherEvents_ = std::make_shared<KitRecorder>();
    std::shared_ptr<TRTCCloud> kit_;
    std::shared_ptr<QVTTRTCLiveStream> stream_;
};

TEST_F(TRTCLiveStreamTest, JoinsTheRoomWithItsSignatureAndAFailedEntryReportsTheKitsCodeThenTheExit) {
    join("1001");
    EXPECT_TRUE(stream_->isInChannel());
    EXPECT_EQ(recorder_->channels.front(), kRoom);
    // This is the largest 32-bit unsigned number, whatever the channel is called; the channel's
    // name travels in bussInfo instead.
    EXPECT_EQ(stream_->tRTCParams().roomId, 4294967295u);
    EXPECT_EQ(stream_->tRTCParams().bussInfo, "{  \"strGroupId\" : \"room-uuid\"}");
    EXPECT_FALSE(kit_->facts().sendingVideo || kit_->facts().sendingAudio);  // nothing before a publish
    ASSERT_TRUE(service_.waitForMedia("joined", {{"room", kRoom}, {"userId", "1001"}}));

    // Another user's signature is refused by the service: the kit's code and text, then the exit.
    auto recorder = std::make_shared<Recorder>();
    // Built by hand rather than with makeStream, which would replace the kit and stream that have
    // already joined. The signature belongs to "someone-else" while the join below is made as
    // "1002".
    auto other = QVTTRTCLiveStream::initWithConfig(
        [&] {
            auto c = std::make_shared<QVTTRTCLiveStreamConfig>();
            c->appId = "1400000001";
            c->appSignKey = service_.token("someone-else");
            return c;
        }(),
        {TRTCCloud::make(kitOptions()), clock_, MainQueue::shared()});
    other->setDelegate(recorder);
    other->joinChannel(kRoom, "1002", "Other", true);
    // The exit is reported after the join error, so once it is here the error has been recorded
    // too, and the exact comparison below also shows that it came once.
    ASSERT_TRUE(runUntil([&] { return recorder->leaves > 0; }));
    EXPECT_EQ(recorder->joins, std::vector<std::int64_t>{-3320});
    EXPECT_EQ(recorder->joinErrorText, "进房参数 userSig 不正确");
    EXPECT_FALSE(other->isInChannel());
    EXPECT_EQ(recorder_->offMain + recorder->offMain, 0);
}

TEST_F(TRTCLiveStreamTest, PublishingSucceedsOnTheFirstLocalFrameNotBefore) {
    join("1001");
    stream_->startPreview(std::make_shared<UIView>(CGRect{0, 0, 160, 120}), 1);
    ASSERT_TRUE(stream_->startPublish("_room_1001_1"));
    // Runs whatever already waits on the main queue, so a success reported too early would show up
    // in the checks below.
    MainQueue::shared()->poll();
    EXPECT_FALSE(stream_->isPublishing());
    EXPECT_TRUE(recorder_->events.empty());
    // At 15 frames a second a frame is due about every 0.067 s, so 0.1 s is enough for the first
    // one.
    advance(0.1);  // the camera's first frame goes out
    EXPECT_TRUE(stream_->isPublishing());
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"publish _room_1001_1"});
    ASSERT_TRUE(service_.waitForMedia("published", {{"userId", "1001"}}));

    // Leaving ends publishing with the channel.
    stream_->leaveChannel();
    // The exit is reported asynchronously, so the flags are read after it has come.
    ASSERT_TRUE(runUntil([&] { return recorder_->leaves == 1; }));
    EXPECT_FALSE(stream_->isPublishing());
    EXPECT_FALSE(stream_->isInChannel());
}

TEST_F(TRTCLiveStreamTest, APublishWithoutFramesFailsAtItsTimeOutAndAStoppedOneNeverSucceedsLater) {
    join("1001");
    // Preview and publishing start normally, but the stalled camera gives no frame.
    kit_->setCameraStalled(true);
    stream_->startPreview(std::make_shared<UIView>(), 0);
    ASSERT_TRUE(stream_->startPublish("s_1"));
    stream_->enableMicrophone(false);  // no audio frame either
    // Stops 0.1 s short of the limit; the next step ends 0.1 s past it. The pair pins the time-out
    // from both sides.
    advance(QVTTRTCLiveStream::kPublishTimeout - 0.1);
    EXPECT_TRUE(recorder_->events.empty());
    advance(0.2);
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"publish-stop s_1 -1"});
    EXPECT_FALSE(stream_->isPublishing());

    // The second half publishes the same id again, so the list starts empty and the old failure
    // cannot be taken for a new one.
    recorder_->events.clear();
    kit_->setCameraStalled(false);
    stream_->enableMicrophone(true);
    ASSERT_TRUE(stream_->startPublish("s_1"));
    stream_->stopPublish();  // before any frame went out
    // Goes past the full time-out with camera and microphone working, so a late success or a
    // time-out left over from the stopped publish would both add an event.
    advance(QVTTRTCLiveStream::kPublishTimeout + 1);
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"publish-stop s_1"});
    EXPECT_FALSE(stream_->isPublishing());
}

TEST_F(TRTCLiveStreamTest, ACameraThatFailsBeforeTheFirstFrameFailsThePublishWithTheKitsCode) {
    join("1001");
    // An audio frame would count as a first local frame and complete the publish before the camera
    // fails.
    stream_->enableMicrophone(false);
    stream_->startPreview(std::make_shared<UIView>(), 0);
    ASSERT_TRUE(stream_->startPublish("s_1"));
    // The event is expected straight after the call, with no step of the clock; -1301 is the
    // number behind this constant.
    kit_->failCamera(TRTC_ERR_CAMERA_START_FAIL);
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"publish-stop s_1 -1301"});
    advance(QVTTRTCLiveStream::kPublishTimeout + 1);  // no second report from the time-out
    EXPECT_EQ(recorder_->events.size(), 1u);
    EXPECT_FALSE(stream_->isPublishing());
}

TEST_F(TRTCLiveStreamTest, TheTeachersCameraPlaysIntoTheViewFirstFrameAndVolumesFollow) {
    join("1001");
    // The service plays the teacher itself, so no second kit is needed and its frames do not
    // depend on the manual clock being moved.
    service_.command({{"cmd", "peerStart"}, {"room", kRoom}, {"userId", "teacher"}, {"width", 64}, {"height", 48}});
    service_.command({{"cmd", "peerPublish"}, {"userId", "teacher"}, {"streamId", "_room_teacher_1"}, {"kind", 1}});
    auto view = std::make_shared<UIView>(CGRect{0, 0, 160, 120});
    // The stream id starts with an underscore, so the user is its second to last part, "teacher".
    // That is the name under which the kit's remote facts are asked for below.
    ASSERT_TRUE(stream_->startPlayStream("_room_teacher_1", view, 0));
    stream_->setStreamAudioMute("_room_teacher_1", false);
    ASSERT_TRUE(runUntil([&] { return recorder_->has("play _room_teacher_1"); }));
    // The kit may not know the user yet, in which case the count is 0 rather than a failure.
    auto shown = [&] {
        auto f = kit_->remoteFacts("teacher");
        return f ? f->framesShown : 0;
    };
    ASSERT_TRUE(runUntil([&] { return shown() >= 2; }));
    ASSERT_EQ(view->subviews().size(), 1u);
    // The kit puts its own view inside the one it was given; the picture has to be read from that
    // child.
    auto frameView = std::dynamic_pointer_cast<VideoFrameView>(view->subviews().front());
    ASSERT_TRUE(frameView && frameView->currentFrame());
    EXPECT_EQ(frameView->currentFrame()->pixelWidth(), 64);
    EXPECT_EQ(kit_->remoteFacts("teacher")->fillMode, TRTCVideoFillMode_Fit);

    // Sound levels: the kit's evaluation reaches the record, the half-second tick reports it.
    ASSERT_TRUE(runUntil([&] {
        // The condition itself moves the clock: each check adds half a second, so a volume tick
        // falls due while the wait also lets new sound data arrive. Early ticks may still report
        // 0, hence the search for a value above it.
        advance(0.5);
        for (auto& [id, v] : recorder_->volumes)
            if (id == "_room_teacher_1" && v > 0) return true;
        return false;
    }));

    // Stopping is expected to remove the kit's view and the stream's record at once, without a
    // wait.
    stream_->stopPlayStream("_room_teacher_1");
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_TRUE(stream_->streamModels().empty());
    EXPECT_EQ(recorder_->offMain, 0);
}

// While a display is attached, its frames read the connection as they start (the connection's thread
// does not wake per arrival): frames still reach the view and the stream's events the main queue; once
// the display goes, frames come by themselves again.
TEST_F(TRTCLiveStreamTest, WithADisplayAttachedItsFramesReadTheTeachersFramesIn) {
    join("1001");
    service_.command({{"cmd", "peerStart"}, {"room", kRoom}, {"userId", "teacher"}, {"width", 64}, {"height", 48}});
    service_.command({{"cmd", "peerPublish"}, {"userId", "teacher"}, {"streamId", "_room_teacher_1"}, {"kind", 1}});
    auto view = std::make_shared<UIView>(CGRect{0, 0, 160, 120});
    ASSERT_TRUE(stream_->startPlayStream("_room_teacher_1", view, 0));
    ASSERT_TRUE(runUntil([&] { return recorder_->has("play _room_teacher_1"); }));
    auto shown = [&] {
        auto f = kit_->remoteFacts("teacher");
        return f ? f->framesShown : 0;
    };
    // Playing must already work without a display, so a later failure can be put down to the
    // attached one.
    ASSERT_TRUE(runUntil([&] { return shown() >= 1; }));

    VideoFramePacing::attachDisplay();
    const auto before = shown();
    // The result is kept instead of asserted here, because the display must be detached first: the
    // attachment is made through static functions, and an early return would leave it in place for
    // the tests that follow.
    const bool drawn = runUntil([&] {
        // Stands in for the display's regular callback. While a display is attached, waiting
        // frames are read in here.
        VideoFramePacing::deliverWaiting();  // a display frame
        return shown() >= before + 4;
    });
    VideoFramePacing::detachDisplay();
    ASSERT_TRUE(drawn);
    auto frameView = std::dynamic_pointer_cast<VideoFrameView>(view->subviews().front());
    ASSERT_TRUE(frameView && frameView->currentFrame());
    EXPECT_EQ(frameView->currentFrame()->pixelWidth(), 64);

    // A fresh count, so frames drawn during the attached phase do not satisfy the wait.
    const auto after = shown();
    ASSERT_TRUE(runUntil([&] { return shown() >= after + 2; })) << "frames come without a display again";
    EXPECT_EQ(recorder_->offMain, 0);
}

TEST_F(TRTCLiveStreamTest, StatisticsTicksAverageWhatArrivedAndAPeriodWithoutSamplesSaysMinusOne) {
    join("1001");
    auto publisher = startPublisher("2002");
    auto view = std::make_shared<UIView>(), otherView = std::make_shared<UIView>();
    ASSERT_TRUE(stream_->startPlayStream("2002_1", view, 0));
    // Gives the second stream a record and a view but no media, to compare a period with samples
    // and one without in the same run.
    ASSERT_TRUE(stream_->startPlayStream("3003_1", otherView, 0));  // nobody publishes it
    awaitPlaying("2002");
    // Thirty seconds make 60 steps and about 450 frames, enough for at least one report on each of
    // the two streams.
    flow(publisher, 30.0);
    MainQueue::shared()->poll();
    ASSERT_GE(recorder_->playInfos.size(), 2u);
    std::map<std::string, QVTLiveStreamNetworkInfo> last;
    // Later reports overwrite earlier ones, so the check uses the last period, when playing had
    // settled.
    for (auto& [id, info] : recorder_->playInfos) last[id] = info;
    EXPECT_NEAR(last["2002_1"].vfps, 15.0, 0.6);
    EXPECT_NEAR(last["2002_1"].fps, 15.0, 0.6);
    EXPECT_GT(last["2002_1"].vkbps, 0);
    EXPECT_EQ(last["2002_1"].resolution, (CGSize{64, 48}));
    // Minus one says that nothing was measured, which differs from a measured rate of 0.
    EXPECT_EQ(last["3003_1"].vfps, -1);
    EXPECT_EQ(last["3003_1"].fps, -1);
    EXPECT_TRUE(recorder_->publishInfos.empty());  // nothing published here
}

TEST_F(TRTCLiveStreamTest, APublisherThatStopsSendingIsReportedAsOneVideoStallOfItsLength) {
    join("1001");
    auto publisher = startPublisher("2002");
    auto view = std::make_shared<UIView>();
    ASSERT_TRUE(stream_->startPlayStream("2002_1", view, 1));
    stream_->setStreamVideoMute("2002_1", false);
    awaitPlaying("2002");
    // Frames must have arrived before the stall, since it is measured from one arrival to the
    // next.
    flow(publisher, 2.0);
    publisher->setCameraStalled(true);
    advance(3.0);
    publisher->setCameraStalled(false);
    // The first new frame ends the stall and makes its length known; the remaining seconds would
    // reveal a second report if the gap were split.
    flow(publisher, 4.0);
    ASSERT_EQ(recorder_->videoStalls.size(), 1u);
    const auto& stall = recorder_->videoStalls.front();
    EXPECT_EQ(stall.streamId, "2002_1");
    // The gap runs from the last frame before the pause to the first one after it, so it can
    // differ from 3 s by a frame interval of about 0.067 s or so.
    EXPECT_NEAR(stall.end - stall.start, 3.0, 0.2);
}

TEST_F(TRTCLiveStreamTest, AfterTheServiceIsKilledAndBackFramesFlowAgainAndTheOutageIsAStall) {
    join("1001");
    auto publisher = startPublisher("2002");
    auto view = std::make_shared<UIView>(CGRect{0, 0, 64, 48});
    ASSERT_TRUE(stream_->startPlayStream("2002_1", view, 1));
    stream_->setStreamVideoMute("2002_1", false);
    awaitPlaying("2002");
    flow(publisher, 1.0);
    // The count runs on across the outage, so the wait below asks for more than five frames beyond
    // it.
    const auto before = kit_->framesReceived();
    ASSERT_GT(before, 0u);

    service_.command({{"cmd", "mediaKill"}});
    // The service stays down for half a second of clock time, which is the least length the stall
    // must have.
    advance(0.5);
    service_.command({{"cmd", "mediaRestart"}});
    // Both kits come back by themselves; frames from the publisher reach the view again.
    ASSERT_TRUE(runUntil([&] {
        // Reconnecting needs both clock time and real messages, so each check moves the clock a
        // little and then lets the connection work.
        advance(0.25);
        return kit_->framesReceived() > before + 5;
    }));
    flow(publisher, 2.0);
    ASSERT_FALSE(recorder_->videoStalls.empty());
    // The last stall is taken because coming back may produce more than one.
    EXPECT_GE(recorder_->videoStalls.back().end - recorder_->videoStalls.back().start, 0.5);
    EXPECT_TRUE(stream_->isInChannel());
}

TEST_F(TRTCLiveStreamTest, CapturedAudioIsMovedToTheMainQueueWithABitDepthOfZero) {
    join("1001");
    stream_->setAudioDataDelegate(recorder_);
    stream_->startAudioRecordWithSampleRate(16000, 1);
    // Starts the microphone on the kit directly; captured sound is expected without a publish.
    kit_->startLocalAudio();
    advance(0.3);
    ASSERT_TRUE(runUntil([&] { return recorder_->audio.size() >= 2; }));
    EXPECT_EQ(recorder_->audio.front().bits, 0);
    // The 16000 asked for above does not change what is delivered: the data comes at 48000.
    EXPECT_EQ(recorder_->audio.front().rate, 48000);
    EXPECT_EQ(recorder_->offMain, 0);
}

TEST_F(TRTCLiveStreamTest, TheUserSignatureReachesNoLogLine) {
    // Taken before the stream is made, so the test holds the exact string it will search for.
    const std::string token = service_.token("1001");
    makeStream("1001", token);
    stream_->joinChannel(kRoom, "1001", "Student", true);
    ASSERT_TRUE(runUntil([&] { return !recorder_->joins.empty(); }));
    stream_->startPreview(std::make_shared<UIView>(), 0);
    stream_->startPublish("_room_1001_1");
    advance(0.2);
    // Logs the whole configuration on purpose, since its description is a likely way for the
    // signature to reach a log.
    QVT_LOG_INFO(stream_->logger(), "QVTTRTCLiveStream config {}", stream_->config()->description());
    // Lines may still be waiting to be written, and the files are read next.
    QVTLogger::sharedLogger()->flush();
    std::string all;
    // The log lines are stored enciphered, so they are read back with the cipher's key; searching
    // the raw files for the token would prove nothing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(AppFolders::caches()))
        if (entry.is_regular_file()) all += testing::logFileText(entry.path(), QVTLogLineCipher::shared()->key());
    // Shows that the right files were found and read, without which the two searches below would
    // pass on empty text.
    ASSERT_NE(all.find("QVTTRTCLiveStream joinChannel:room-uuid"), std::string::npos) << "the back-end's log was not found";
    EXPECT_EQ(all.find(token), std::string::npos);
    // Also looks for the last 16 characters, in case a line carries a shortened form.
    EXPECT_EQ(all.find(token.substr(token.size() - 16)), std::string::npos);
    EXPECT_EQ(kit_->facts().lastUserSig, token);  // it went to the kit, and only there
}

// Kit operations each interface operation makes, with the mapped values.
TEST_F(TRTCLiveStreamTest, InterfaceValuesMapOntoTheKitsOwn) {
    // No join is made here: the calls go to the kit, and its recorded facts are compared.
    makeStream("1001");
    struct Case {
        std::int64_t orientation;
        std::int64_t sent;
    };
    // 1 and 4 go through unchanged, while 5 and 6 lie outside the kit's range and become 0.
    for (const Case c : {Case{1, 1}, Case{4, 4}, Case{0, 0}, Case{5, 0}, Case{6, 0}}) {
        EXPECT_TRUE(stream_->rotateCaptureWithOrientation(c.orientation));
        EXPECT_EQ(kit_->facts().orientation, c.sent) << c.orientation;
    }
    stream_->startPreview(std::make_shared<UIView>(), 0);
    EXPECT_EQ(kit_->facts().localFillMode, TRTCVideoFillMode_Fit);
    EXPECT_TRUE(stream_->isFrontCamera());
    EXPECT_TRUE(stream_->setCameraPosition(0));
    // Asking for the position the camera already has still returns true and must not flip it: 0 is
    // the front camera, 1 the back.
    EXPECT_TRUE(stream_->setCameraPosition(0));
    EXPECT_TRUE(kit_->facts().frontCamera);
    EXPECT_TRUE(stream_->setCameraPosition(1));
    EXPECT_FALSE(kit_->facts().frontCamera);
    stream_->setPreviewMirrorMode(true);
    EXPECT_EQ(kit_->facts().localMirror, TRTCVideoMirrorType_Enable);
    stream_->setPreviewMirrorMode(false);
    stream_->setCaptureMirrorMode(true);
    // Mirroring the capture reaches the encoder's setting and leaves the local preview as it was
    // set a line earlier.
    EXPECT_EQ(kit_->facts().localMirror, TRTCVideoMirrorType_Disable);
    EXPECT_TRUE(kit_->facts().encoderMirror);
    EXPECT_EQ(kit_->facts().encodeWidth, 160);
    EXPECT_EQ(kit_->facts().encodeFps, 15);
    EXPECT_EQ(kit_->facts().encodeBitrate, 300);
    EXPECT_EQ(kit_->facts().audioQuality, 1);
    EXPECT_FALSE(kit_->facts().autoRecvAudio || kit_->facts().autoRecvVideo);
    // A large class prepares only: in the channel at once, no event, no kit room until asked.
    stream_->joinChannel(kRoom, "1001", "n", false);
    EXPECT_TRUE(stream_->isInChannel());
    EXPECT_FALSE(kit_->facts().inRoom);
    EXPECT_TRUE(stream_->startPlayStream("_room_teacher_1", nullptr, 0));
    // The user is again "teacher", the second to last part of the id.
    EXPECT_TRUE(kit_->remoteFacts("teacher")->videoMuted);  // no view: audio only
    EXPECT_FALSE(kit_->remoteFacts("teacher")->audioMuted);
    // Lets a join event that was queued by mistake arrive before the list is checked for being
    // empty.
    MainQueue::shared()->poll();
    EXPECT_TRUE(recorder_->joins.empty());
}

}  // namespace
}  // namespace qvt
