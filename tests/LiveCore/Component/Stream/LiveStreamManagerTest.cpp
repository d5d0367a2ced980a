/*
 * Exercises the live stream manager against fake back-ends on a manual clock. A test calls the
 * manager, then plays the engine's part by calling joined, left, deviceError or sideInfo on the
 * fake, and compares the outcome. That outcome is read from recorders for room statuses, manager
 * events, view model resets and reports, and from the call list kept by the fake. Managers made in
 * one test share the fixture's view models and recorders, so these lists keep growing unless a
 * test clears them. Retries and line changes finish only after the main queue is polled and the
 * clock moved, which is what settle does.
 */
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "Platform/Media/AVCaptureDevice.h"

#include "LiveCore/ViewModel/Stream/StreamFakes.h"
#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qvt {
namespace {

using testing::FakeLiveStream;
using testing::StreamReportRecorder;

// Keeps the statuses in arrival order. Tests compare the whole sequence, so a repeated or swapped
// status fails as well as a wrong one.
struct StatusRecorder : QVTRoomVMDelegate {
    std::vector<std::uint64_t> statuses;
    void onUpdateLiveStreamStatus(std::uint64_t status) override { statuses.push_back(status); }
};

// Flattens different callbacks into one list of strings, so their order relative to each other can
// be checked. A failed join with code 7 is stored as "join-error 7", a successful one as "joined".
struct ManagerRecorder : QVTLiveStreamManagerDelegate {
    std::vector<std::string> events;
    void onLeaveChannelSuccess() override { events.push_back("left"); }
    void onJoinChannel(const std::optional<QVTError>& error) override {
        events.push_back(error ? "join-error " + std::to_string(error->code()) : "joined");
    }
    void onChangeLiveStreamTypeFrom(std::uint64_t from, std::uint64_t to) override {
        events.push_back("change " + std::to_string(from) + "->" + std::to_string(to));
    }
    void onRecvMediaSideInfoWithData(const std::string& data, const std::string& stream) override {
        events.push_back("side " + data + " @" + stream);
    }
};

// One object is the delegate of both view models, so the single list also shows which of the two
// was reset first.
struct ResetRecorder : QVTRecordingVMDelegate, QVTPlayingVMDelegate {
    std::vector<std::string> events;
    void recordingVMWillReset() override { events.push_back("recording reset"); }
    void recordingVMDidReset() override { events.push_back("recording back"); }
    void playingVMWillReset() override { events.push_back("playing reset"); }
    void playingVMDidReset() override { events.push_back("playing back"); }
};

// Each mode has its own size, frame rate and bit rate, so settings taken from the wrong mode show
// up in the play mode test. Sizes are "width*height" strings that the manager has to parse.
QVTClassCloudConfig classConfig() {
    QVTClassCloudConfig c;
    c.seatResolution = "320*240";
    c.seatFps = 15;
    c.seatCaptureBitrate = 200000;
    c.previewResolution = "640*480";
    c.previewCaptureFps = 20;
    c.previewCaptureBitrate = 500000;
    c.highQualityResolution = "1280*720";
    c.highQualityCaptureFps = 25;
    c.highQualityCaptureBitrate = 1500000;
    // Odd on both sides: the play mode test expects 162 by 122, each side rounded up to an even
    // number.
    c.gatherEncodedResolution = "161*121";
    c.gatherCaptureFps = 10;
    c.gatherCaptureBitrate = 100000;
    return c;
}

class LiveStreamManagerTest : public testing::ClockTest {
public:
    LiveStreamManagerTest() {
        // Must come before a manager joins, so that the join gets a fake. The registration is
        // static and outlives the fixture, hence the matching call in the destructor.
        FakeLiveStream::registerForLines();
        // Both permissions are granted by default, because a device error without permission takes
        // a different path in the manager.
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        auto teacher = QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2);
        info_ = QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 2, 15);
        streamUser_ = QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("S1", "tok", "Lin", "", 1));
        // Both view models hold the same stream user as the fixture, so a stream id set by a join
        // can be read back through streamUser_.
        recordingVM_ = QVTRecordingVM::initWithRoomInfo(info_, streamUser_, testing::processServices());
        playingVM_ = QVTPlayingVM::initWithRoomInfo(info_, streamUser_, testing::processServices());
        recordingVM_->setDelegate(resets_);
        playingVM_->setDelegate(resets_);
        roomVM_ = QVTRoomVM::initWithRoom(nullptr, nullptr, testing::processServices());
        roomVM_->setRoomType(2);
        roomVM_->setDelegate(statuses_);
    }
    ~LiveStreamManagerTest() override {
        FakeLiveStream::unregisterForLines();
        AVCaptureDevice::reset();
    }

    // Builds a manager on the shared view models without joining. The stream config is a fresh
    // default one, so any frame rate or size found in it later was put there by the manager.
    std::shared_ptr<QVTLiveStreamManager> make(std::uint64_t type) {
        auto m = QVTLiveStreamManager::initWithLiveStreamType(type, std::make_shared<QVTLiveStreamConfig>(),
                                                              std::make_shared<QVTClassCloudConfig>(classConfig()),
                                                              recordingVM_, playingVM_, roomVM_, nullptr, nullptr, testing::processServices());
        m->setDelegate(events_);
        m->setReporting(reports_);
        return m;
    }
    // Starts a join and returns the newest fake. No error here means only that the join was
    // accepted; its result comes when the test calls joined on the fake. If the manager made no
    // back-end, last() would still give whatever was made before.
    std::shared_ptr<FakeLiveStream> join(QVTLiveStreamManager& m, bool enterRoom = true) {
        EXPECT_FALSE(m.joinChannel("R1", "S1", "Lin", enterRoom));
        return FakeLiveStream::last();
    }
    // The first poll runs work already queued, so timers it sets are on the clock before time
    // moves; the second runs what the expired timers posted. With zero seconds this carries out a
    // retry that has no delay.
    void settle(TimeInterval seconds = 0) {
        MainQueue::shared()->poll();
        advance(seconds);
        MainQueue::shared()->poll();
    }
    // Counts exact matches, so "startPublish S1_1" is not counted when the publish used another
    // stream id.
    static int count(const std::vector<std::string>& calls, const std::string& what) {
        return static_cast<int>(std::count(calls.begin(), calls.end(), what));
    }

    QVTRoomInfo info_;
    std::shared_ptr<QVTLiveStreamUser> streamUser_;
    std::shared_ptr<QVTRecordingVM> recordingVM_;
    std::shared_ptr<QVTPlayingVM> playingVM_;
    std::shared_ptr<QVTRoomVM> roomVM_;
    std::shared_ptr<StatusRecorder> statuses_ = std::make_shared<StatusRecorder>();
    std::shared_ptr<ManagerRecorder> events_ = std::make_shared<ManagerRecorder>();
    std::shared_ptr<ResetRecorder> resets_ = std::make_shared<ResetRecorder>();
    std::shared_ptr<StreamReportRecorder> reports_ = std::make_shared<StreamReportRecorder>();
};

// Follows one join in two halves: what happens before the engine answers, and what its success
// adds.
TEST_F(LiveStreamManagerTest, JoinSetsUpReportsAndHandsTheBackEndOver) {
    auto manager = make(2);
    auto stream = join(*manager);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->calls, (std::vector<std::string>{"join R1 S1"}));
    EXPECT_EQ(statuses_->statuses, (std::vector<std::uint64_t>{1, 2}));
    // The view models get the back-end only after the join succeeds; until then they have nothing
    // to publish or play on.
    EXPECT_FALSE(recordingVM_->liveStream());

    stream->joined();
    EXPECT_EQ(statuses_->statuses, (std::vector<std::uint64_t>{1, 2, 6}));
    EXPECT_EQ(events_->events, (std::vector<std::string>{"joined"}));
    EXPECT_EQ(recordingVM_->liveStream(), stream);
    EXPECT_EQ(playingVM_->liveStream(), stream);
    EXPECT_EQ(streamUser_->streamId, "S1_1");
    EXPECT_EQ(reports_->events, (std::vector<std::string>{"av_join", "av_init", "av_init_ret", "av_join_ret"}));
    // Mode 1 marks the first join; the retry test expects mode 2 for a join that succeeds after
    // failures.
    EXPECT_EQ(reports_->eventJSON[0].at("mode"), 1);
    EXPECT_EQ(reports_->eventJSON[0].at("sdk_type"), "trtc");
    EXPECT_EQ(reports_->eventJSON[2].at("status"), 0);
    EXPECT_EQ(reports_->catonCalls, (std::vector<std::string>{"start S1"}));
}

TEST_F(LiveStreamManagerTest, JoinIsRefusedWithItsErrors) {
    auto manager = make(2);
    const struct {
        const char* channel;
        // Whitespace counts as blank: a single space or a tab is refused just like an empty
        // string.
        const char* user;
    } blanks[] = {{"", "S1"}, {" ", "S1"}, {"R1", ""}, {"R1", "\t"}};
    for (const auto& b : blanks) {
        auto error = manager->joinChannel(b.channel, b.user, "Lin", true);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "com.nimbo.QVTLiveCore.LiveStreamManager");
        EXPECT_EQ(error->code(), 1);
    }
    EXPECT_FALSE(manager->liveStream());
    join(*manager)->joined();
    auto again = manager->joinChannel("R1", "S1", "Lin", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code(), 2);
    EXPECT_EQ(again->localizedDescription(), "已经在channel中，请先离开频道");
    // The refused second join made no further back-end.
    EXPECT_EQ(FakeLiveStream::made().size(), 1u);

    // No back-end for a line without a kit: set-up fails, nothing else happens.
    auto none = make(0);
    // The new manager writes to the same recorders, so entries of the first one must go before
    // whole lists are compared.
    statuses_->statuses.clear();
    reports_->events.clear();
    reports_->eventJSON.clear();
    // A set-up failure is not returned as an error. It shows in the missing back-end, in the
    // status that stops at 1 and in the av_init_ret report with status 1.
    EXPECT_FALSE(none->joinChannel("R1", "S1", "Lin", true));
    EXPECT_FALSE(none->liveStream());
    EXPECT_EQ(statuses_->statuses, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(reports_->events, (std::vector<std::string>{"av_join", "av_init", "av_init_ret"}));
    EXPECT_EQ(reports_->eventJSON[2].at("status"), 1);
}

// The wait doubles from one second and is capped at eight: after seven failures in a row the
// measured delays are 0, 1, 2, 4, 8, 8 and 8.
TEST_F(LiveStreamManagerTest, FailedJoinsAreRetriedWithAGrowingDelayOnTheClock) {
    auto manager = make(2);
    auto stream = join(*manager);
    std::vector<TimeInterval> delays;
    for (int i = 0; i < 7; ++i) {
        // Taken before the failure is reported, so a retry without delay is also noticed.
        const int before = stream->joins;
        stream->joined(QVTError("engine", 7));
        TimeInterval waited = 0;
        settle();
        // Moves in half-second steps until the fake sees another join; the third failure takes
        // four steps, giving 2. The limit of 60 ends the loop if no retry comes.
        while (stream->joins == before && waited < 60) {
            settle(0.5);
            waited += 0.5;
        }
        delays.push_back(waited);
        EXPECT_EQ(statuses_->statuses.back(), 3u);
    }
    EXPECT_EQ(delays, (std::vector<TimeInterval>{0, 1, 2, 4, 8, 8, 8}));
    stream->joined();
    EXPECT_EQ(statuses_->statuses.back(), 6u);
    // Seven errors and one success: each failed try is passed on to the delegate, not just the
    // last result.
    EXPECT_EQ(events_->events.size(), 8u);
    EXPECT_EQ(events_->events.back(), "joined");
    EXPECT_EQ(reports_->events.back(), "av_join_ret");
    EXPECT_EQ(reports_->eventJSON.back().at("mode"), 2);
    EXPECT_EQ(recordingVM_->liveStream(), stream);
}

TEST_F(LiveStreamManagerTest, LeaveAndDestructionDropAWaitingRejoin) {
    auto manager = make(2);
    auto stream = join(*manager);
    // The first failure is retried at once, so a second one is needed to have a timer waiting.
    stream->joined(QVTError("engine", 7));
    settle();
    stream->joined(QVTError("engine", 7));  // the next try waits a second
    ASSERT_TRUE(manager->hasPendingJoin());
    manager->leaveChannel();
    EXPECT_FALSE(manager->hasPendingJoin());
    // Well past the longest back-off of eight seconds, so a retry that survived the leave would
    // have run.
    settle(30);
    EXPECT_EQ(stream->joins, 2);
    EXPECT_EQ(stream->calls.back(), "leave");
    stream->left();
    EXPECT_EQ(events_->events.back(), "left");
    // The back-end is let go only after it confirms with left, not when leave is called.
    EXPECT_FALSE(manager->liveStream());

    auto second = make(2);
    auto other = join(*second);
    other->joined(QVTError("engine", 7));
    settle();
    other->joined(QVTError("engine", 7));
    const std::size_t waiting = clock_->pendingTimers();
    // The weak pointer shows that the waiting timer does not keep the manager alive, and the timer
    // count that its destruction takes the timer off the clock.
    std::weak_ptr<QVTLiveStreamManager> gone = second;
    second.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(clock_->pendingTimers(), waiting - 1);
}

TEST_F(LiveStreamManagerTest, LineChangeResetsLeavesAndJoinsTheNewLine) {
    auto manager = make(2);
    auto old = join(*manager);
    // One failure before the success raises the back-off, so the check for 0 at the end proves
    // that the line change reset it.
    old->joined(QVTError("engine", 7));
    settle();
    old->joined();
    statuses_->statuses.clear();
    auto config = std::make_shared<QVTZundraLiveStreamConfig>();
    manager->changeLiveStreamType(3, config);
    // The change is announced and both view models are reset while the old line is still being
    // left.
    EXPECT_EQ(events_->events.back(), "change 2->3");
    EXPECT_EQ(resets_->events, (std::vector<std::string>{"playing reset", "recording reset"}));
    EXPECT_EQ(old->calls.back(), "leave");
    EXPECT_EQ(reports_->events.back(), "useropt/live_change_line");
    EXPECT_EQ(reports_->eventJSON.back().at("fromline"), "trtc");
    EXPECT_EQ(reports_->eventJSON.back().at("toline"), "zundra");
    EXPECT_FALSE(recordingVM_->liveStream());

    old->left();
    EXPECT_EQ(events_->events.back(), "left");
    // Leaving and joining do not overlap: the new back-end is made neither by the change nor
    // directly by left, but after a short wait on the clock.
    EXPECT_EQ(FakeLiveStream::made().size(), 1u);
    settle(0.1);
    auto next = FakeLiveStream::last();
    ASSERT_EQ(FakeLiveStream::made().size(), 2u);
    EXPECT_EQ(next->liveStreamType(), 3u);
    EXPECT_EQ(next->config(), config);
    next->joined();
    // 4 and 5 belong to the change; 1, 2 and 6 are the same sequence as for a first join.
    EXPECT_EQ(statuses_->statuses, (std::vector<std::uint64_t>{4, 5, 1, 2, 6}));
    EXPECT_EQ(recordingVM_->liveStream(), next);
    EXPECT_EQ(resets_->events.back(), "playing back");
    EXPECT_EQ(streamUser_->streamId, "_R1_S1_1");
    // The back-off starts again on the new line.
    EXPECT_EQ(manager->nextRejoinInterval(), 0);

    // A change to the target line is no change.
    manager->changeLiveStreamType(3, nullptr);
    // The null config passed with the current line must not replace the one in use.
    EXPECT_EQ(manager->streamConfig(), config);
}

// The old line is not in the channel here, so there is no left to wait for: the new back-end
// exists and has joined before the clock moves.
TEST_F(LiveStreamManagerTest, LineChangeWhileTheOldLineFailsJoinsTheNewLineAtOnce) {
    auto manager = make(2);
    auto old = join(*manager);
    old->joined(QVTError("engine", 7));
    settle();
    old->joined(QVTError("engine", 7));
    ASSERT_TRUE(manager->hasPendingJoin());
    manager->changeLiveStreamType(1, std::make_shared<QVTZegoLiveStreamConfig>());
    auto next = FakeLiveStream::last();
    ASSERT_NE(next, old);
    EXPECT_EQ(next->liveStreamType(), 1u);
    EXPECT_EQ(next->calls, (std::vector<std::string>{"join R1 S1"}));
    settle(30);
    // Still the first join and its immediate retry: the change dropped the retry waiting for the
    // old line.
    EXPECT_EQ(old->joins, 2);
    next->joined();
    EXPECT_EQ(recordingVM_->liveStream(), next);
    EXPECT_EQ(streamUser_->streamId, "_R1_S1_1");
}

// A change during a join cannot stop that join. When it succeeds the manager must leave again,
// since handing over a back-end of the old line would have the view models publish on the wrong
// one.
TEST_F(LiveStreamManagerTest, AJoinThatLandsOnTheOldLineMovesToTheTargetLine) {
    auto manager = make(2);
    auto old = join(*manager);
    manager->changeLiveStreamType(3, std::make_shared<QVTZundraLiveStreamConfig>());
    EXPECT_EQ(old->calls.size(), 1u);  // not in the channel yet: nothing to leave
    old->joined();
    EXPECT_FALSE(recordingVM_->liveStream());
    EXPECT_EQ(old->calls.back(), "leave");
    old->left();
    settle(0.1);
    auto next = FakeLiveStream::last();
    ASSERT_NE(next, old);
    EXPECT_EQ(next->liveStreamType(), 3u);
    next->joined();
    EXPECT_EQ(recordingVM_->liveStream(), next);
    EXPECT_EQ(statuses_->statuses.back(), 6u);
}

TEST_F(LiveStreamManagerTest, LargeClassHandsTheBackEndOverAtItsFirstSuccessfulJoin) {
    roomVM_->setRoomType(5);
    // Asked for before any back-end exists. The view model keeps the wish and carries it out at
    // the hand-over.
    recordingVM_->startPublish();
    auto manager = make(2);
    auto stream = join(*manager, false);
    // Without entering the room the back-end is joined in its "prepare" form.
    EXPECT_EQ(stream->calls, (std::vector<std::string>{"join R1 S1 prepare"}));
    stream->joined(QVTError("engine", 7));  // the first result fails
    settle();
    stream->joined();
    EXPECT_EQ(recordingVM_->liveStream(), stream);
    // The failed first result must not use up the hand-over, and the success must start the
    // publish exactly once.
    EXPECT_EQ(count(stream->calls, "startPublish S1_1"), 1);

    // Off stage and on again: the RTC room is left and entered; the back-end stays.
    manager->leaveRoomForLargeClass();
    stream->left();
    // Unlike after leaveChannel, left does not drop the back-end here, so the return to the stage
    // goes through the same object and starts no second publish.
    EXPECT_EQ(manager->liveStream(), stream);
    EXPECT_EQ(events_->events.back(), "left");
    manager->joinRoomForLargeClass();
    stream->joined();
    EXPECT_EQ(count(stream->calls, "startPublish S1_1"), 1);
    EXPECT_EQ(stream->calls.back(), "joinRoomForLargeClass");
}

TEST_F(LiveStreamManagerTest, DeviceErrorsRejoinOnlyWhenRecoverableAndOnlyAFewTimes) {
    auto manager = make(2);
    auto stream = join(*manager);
    stream->joined();

    // Without permission, leaving cannot help: only the status changes.
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Denied);
    stream->deviceError(QVTLiveStreamDeviceKindCamera);
    settle(30);
    // The last call is still the join, so no leave was issued even after 30 seconds.
    EXPECT_EQ(stream->calls.back(), "join R1 S1");
    EXPECT_EQ(streamUser_->videoDeviceStatus, QVTLiveStreamDeviceStatusNoPermission);
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);

    std::vector<TimeInterval> delays;
    // Each round fails the engine, confirms the leave and lets the new join succeed. The successes
    // reset neither the delay nor the count, otherwise the delays would not grow as 0, 1, 2 and
    // the limit would not be reached.
    for (int i = 0; i < manager->kDeviceRejoinLimit; ++i) {
        auto current = FakeLiveStream::last();
        current->deviceError(QVTLiveStreamDeviceKindEngine);
        ASSERT_EQ(current->calls.back(), "leave");
        current->left();
        // A rejoin after a device error makes a new back-end, so the loop watches the number of
        // fakes rather than the joins of one.
        const std::size_t made = FakeLiveStream::made().size();
        TimeInterval waited = 0;
        settle();
        while (FakeLiveStream::made().size() == made && waited < 60) {
            settle(0.5);
            waited += 0.5;
        }
        delays.push_back(waited);
        FakeLiveStream::last()->joined();
    }
    EXPECT_EQ(delays, (std::vector<TimeInterval>{0, 1, 2}));
    auto last = FakeLiveStream::last();
    last->deviceError(QVTLiveStreamDeviceKindMicrophone);
    // The limit is used up: the manager stays in the channel with its back-end and just records
    // the failed device.
    settle(30);
    EXPECT_EQ(last->calls.back(), "join R1 S1");
    EXPECT_EQ(streamUser_->audioDeviceStatus, QVTLiveStreamDeviceStatusFailed);
    EXPECT_EQ(manager->liveStream(), last);
}

TEST_F(LiveStreamManagerTest, ALostChannelIsJoinedAgainOnTheSameLine) {
    auto manager = make(2);
    auto stream = join(*manager);
    stream->joined();
    stream->left();  // nobody asked
    // No "left" is reported, because the app did not ask to leave; the loss shows up as view model
    // resets instead.
    EXPECT_EQ(events_->events, (std::vector<std::string>{"joined"}));
    EXPECT_EQ(resets_->events, (std::vector<std::string>{"playing reset", "recording reset"}));
    settle();
    // The rejoin uses a new back-end and comes without delay, as settle() moved the clock by
    // nothing.
    ASSERT_EQ(FakeLiveStream::made().size(), 2u);
    auto next = FakeLiveStream::last();
    EXPECT_EQ(next->liveStreamType(), 2u);
    next->joined();
    EXPECT_EQ(recordingVM_->liveStream(), next);
}

// One row of the table: the mode asked for, the line type, and the values expected in the stream
// config afterwards.
struct PlayModeCase {
    std::uint64_t mode;
    std::uint64_t type;
    CGSize size;
    std::uint64_t fps;
    std::uint64_t bitRate;
};

TEST_F(LiveStreamManagerTest, PlayModeTakesTheClassSettingsOfThatMode) {
    const std::vector<PlayModeCase> cases = {
        {1, 2, {1280, 720}, 25, 1500},   {1, 1, {1280, 720}, 25, 1500000}, {3, 3, {640, 480}, 20, 500},
        {3, 1, {640, 480}, 20, 500000},  {4, 2, {162, 122}, 10, 100},      {4, 1, {162, 122}, 10, 100000},
        {9, 3, {320, 240}, 15, 200},     {9, 1, {320, 240}, 15, 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " type " + std::to_string(c.type));
        // A new manager for each row, since asking for the mode already in use does nothing.
        auto manager = make(c.type);
        auto stream = join(*manager);
        stream->joined();
        manager->changeRecordStreamPlayMode(c.mode);
        const auto& config = *manager->streamConfig();
        EXPECT_EQ(config.captureResolution, c.size);
        EXPECT_EQ(config.encodeResolution, c.size);
        EXPECT_EQ(config.fps, c.fps);
        EXPECT_EQ(config.bitRate, c.bitRate);
        // The back-end holds the very config object the manager changed, not a copy with equal
        // values.
        EXPECT_EQ(stream->config(), manager->streamConfig());
        EXPECT_EQ(count(stream->calls, "switchPublishConfig"), 1);
        manager->changeRecordStreamPlayMode(c.mode);  // the current mode: nothing
        EXPECT_EQ(count(stream->calls, "switchPublishConfig"), 1);
    }
    // The first mode is the seat mode: asking for it changes nothing.
    auto manager = make(2);
    manager->changeRecordStreamPlayMode(2);
    // The seat frame rate is 15, so 0 shows that the default config was left untouched.
    EXPECT_EQ(manager->streamConfig()->fps, 0u);
}

// The sender is read from the stream id, whose form differs between lines: "_R1_T1_1",
// "A1_R1_A1_T1_1" and "T1_1" all name teacher T1 and pass. Ids of S2, a bare "T1" without its
// suffix and an empty id are dropped.
TEST_F(LiveStreamManagerTest, OnlyTheTeachersStreamMayCarrySideInformation) {
    auto manager = make(1);
    auto stream = join(*manager);
    stream->joined();
    stream->sideInfo("t", "_R1_T1_1");
    stream->sideInfo("app", "A1_R1_A1_T1_1");
    stream->sideInfo("student", "_R1_S2_1");
    stream->sideInfo("trtc", "T1_1");
    stream->sideInfo("other", "S2_1");
    stream->sideInfo("short", "T1");
    stream->sideInfo("blank", "");
    EXPECT_EQ(events_->events, (std::vector<std::string>{"joined", "side t @_R1_T1_1", "side app @A1_R1_A1_T1_1",
                                                         "side trtc @T1_1"}));
}

}  // namespace
}  // namespace qvt
