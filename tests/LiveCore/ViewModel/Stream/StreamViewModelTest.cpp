/*
 * Exercises the recording and playing view models, the permission watcher and the quality report
 * texts against fakes. A test builds a view model through the fixture, gives it a back-end with
 * its event hub, then feeds it control messages, back-end reports, system notifications or clock
 * time. What comes out lands in four logs: screen events, back-end calls, sent messages and
 * reports. take() and sentOps() empty the log they return, so an expectation covers only what
 * happened since the last such call. Messages that arrive before a back-end is set up are mostly
 * held, so set-up usually comes first.
 */
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/ViewModel/Stream/QVTAuthorizeManager.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/UIView.h"
#include "FakeMessageCenter.h"
#include "StreamFakes.h"

#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

using testing::expectSent;
using testing::FakeLiveStream;
using testing::FakeMessageCenter;
using testing::StreamReportRecorder;

// The teacher is T1, so messages sent by T1 count as the teacher's. Each id in groupUsers gets
// addressed copies beside the broadcasts. Room type 5 serves as the large class further down.
QVTRoomInfo classInfo(std::vector<std::string> groupUsers = {}, std::uint64_t roomType = 2) {
    auto teacher = QVTUser::initWithUIDToken("T1", "", "Teacher", "", 2);
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, roomType, 2, 15);
    info.setGroupUsersUid(std::move(groupUsers));
    return info;
}

std::shared_ptr<QVTLiveStreamUser> student() {
    return QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("S1", "tok", "Lin", "", 1));
}

struct Events {
    std::vector<std::string> list;
    void add(std::string e) { list.push_back(std::move(e)); }
    // Hands over the list and leaves an empty one behind, so the next expectation starts from
    // nothing.
    std::vector<std::string> take() { return std::exchange(list, {}); }
};

// Turns each callback into a short text so that order and arguments can be compared at once.
// Status and second argument are joined by a slash: status 2 with 1 for the video gives "video
// 2/1".
struct RecordingEvents : QVTRecordingVMDelegate, Events {
    void didPublishSuccess() override { add("published"); }
    void didPublishStop(const std::optional<QVTError>& e) override {
        // A dash stands for a stop without an error, which keeps it apart from any error code.
        add("stopped " + (e ? std::to_string(e->code()) : std::string("-")));
    }
    void recordingVMWillReset() override { add("will reset"); }
    void recordingVMDidReset() override { add("did reset"); }
    void onUpdateVideoStatus(std::uint64_t s, std::uint64_t r) override {
        add("video " + std::to_string(s) + "/" + std::to_string(r));
    }
    void onUpdateAudioStatus(std::uint64_t s, std::uint64_t r) override {
        add("audio " + std::to_string(s) + "/" + std::to_string(r));
    }
    void onUpdatePlayMode(std::uint64_t m) override { add("play mode " + std::to_string(m)); }
};

struct PlayingEvents : QVTPlayingVMDelegate, Events {
    // The view model may pass a null user for a stream it cannot match; that shows as "nil"
    // instead of crashing the test.
    static std::string uid(const User& u) { return u ? u->user.uid() : std::string("nil"); }
    void didPlayingUserSuccess(const User& u) override { add("playing " + uid(u)); }
    // The error is left out of the text, so a test cannot tell a failed stop from a plain one
    // through this log.
    void onPlayingStop(const User& u, const std::optional<QVTError>&) override { add("stopped " + uid(u)); }
    void onAddPlayingUser(const User& u, std::uint64_t k) override { add("add " + uid(u) + " " + std::to_string(k)); }
    void onRemovePlayingUser(const User& u, std::uint64_t k) override {
        add("remove " + uid(u) + " " + std::to_string(k));
    }
    void onUpdatePlayingUserVideoStatus(const User& u, std::uint64_t s) override {
        add("video " + uid(u) + " " + std::to_string(s));
    }
    void onUpdatePlayingUserAudioStatus(const User& u, std::uint64_t s) override {
        add("audio " + uid(u) + " " + std::to_string(s));
    }
    void onUpdatePlayingUserPlayMode(const User& u, std::uint64_t m) override {
        add("play mode " + uid(u) + " " + std::to_string(m));
    }
    void onUpdatePlayingUserDownNetworkInfo(const User& u, const QVTLiveStreamNetworkInfo&) override {
        add("down " + uid(u));
    }
    void onScreenShareWithCmd(const std::string& cmd) override { add("screen " + cmd); }
    void onSubCameraAddStream(const User& u, std::uint64_t k) override {
        add("sub camera " + uid(u) + " " + std::to_string(k));
    }
};

// A back-end already wired to its hub. Both go to setUpLiveStream, and a test can speak through
// the stream's report methods or call the hub directly.
struct BackEnd {
    std::shared_ptr<FakeLiveStream> stream;
    std::shared_ptr<QVTLiveStreamEventHub> hub = std::make_shared<QVTLiveStreamEventHub>();
    explicit BackEnd(std::uint64_t type) : stream(std::make_shared<FakeLiveStream>(type, nullptr)) {
        stream->setDelegate(hub);
    }
};

class StreamVMTest : public testing::ClockTest {
protected:
    StreamVMTest() {
        // Permissions are granted before any view model exists; without them the devices would
        // show the no-permission status instead of on or off.
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
    }
    // The permission statuses are static and outlive the test, so they are put back for the next
    // one.
    ~StreamVMTest() override { AVCaptureDevice::reset(); }

    std::shared_ptr<QVTRecordingVM> recording(QVTRoomInfo info = classInfo()) {
        // The view model comes first because the message center is built with its user.
        auto vm = QVTRecordingVM::initWithRoomInfo(info, student(), testing::processServices());
        // Replaces the fixture's center, so after a second call receive() and sentOps() deal with
        // the newest view model only. The event and report logs stay shared between them.
        center_ = std::make_shared<FakeMessageCenter>(info, vm->recordUser()->user, testing::processServices());
        vm->setUpMessageCenter(center_);
        vm->setDelegate(recEvents_);
        vm->setReporting(reports_);
        return vm;
    }
    std::shared_ptr<QVTPlayingVM> playing(QVTRoomInfo info = classInfo()) {
        auto vm = QVTPlayingVM::initWithRoomInfo(info, student(), testing::processServices());
        // As in recording(), the newest view model owns the center that receive() and sentOps()
        // use.
        center_ = std::make_shared<FakeMessageCenter>(info, vm->currentUser(), testing::processServices());
        vm->setUpMessageCenter(center_);
        vm->setDelegate(playEvents_);
        vm->setReporting(reports_);
        return vm;
    }
    // A message as the control channel hands it over, from `sender`.
    void receive(const std::string& json, const std::string& sender) {
        // The sender travels apart from the JSON. A command can therefore name S1 as its actor and
        // still come from T1 or from a classmate, which is what the permission cases vary.
        center_->handleStreamTypeMessage(std::string_view(json), sender);
    }
    std::vector<std::string> sentOps() {
        std::vector<std::string> ops;
        // A message with a recipient reads "sendAddStream G1", a broadcast just
        // "broadcastAddStream". A test that needs the JSON must read center_->sent before calling
        // this, since the list is cleared.
        for (const auto& s : center_->sent) ops.push_back(s.op + (s.to ? " " + *s.to : std::string()));
        center_->sent.clear();
        return ops;
    }

    std::shared_ptr<FakeMessageCenter> center_;
    std::shared_ptr<RecordingEvents> recEvents_ = std::make_shared<RecordingEvents>();
    std::shared_ptr<PlayingEvents> playEvents_ = std::make_shared<PlayingEvents>();
    std::shared_ptr<StreamReportRecorder> reports_ = std::make_shared<StreamReportRecorder>();
};

// MARK: - Recording view model

TEST_F(StreamVMTest, WishesWaitForTheBackEndAndTheDeviceSwitchesComeFirst) {
    auto vm = recording();
    // False means not carried out yet, not refused: the view and mode are remembered and show up
    // as "startPreview 1" after the set-up.
    EXPECT_FALSE(vm->startPreview(nullptr, 1));
    EXPECT_FALSE(vm->startPublish());
    vm->setRecordAudio(false);
    vm->setRecordVideo(false);
    EXPECT_FALSE(vm->startServerRecordWithStreamId("rec1"));
    // The wished device state can be read back at once, while server recording counts as running
    // only after a back-end has taken the request.
    EXPECT_TRUE(vm->isAudioMute());
    EXPECT_TRUE(vm->isVideoMute());
    EXPECT_FALSE(vm->isServerRecording());
    EXPECT_TRUE(reports_->events.empty());

    BackEnd b(1);
    vm->setUpLiveStream(b.stream, b.hub);
    // The publish switches the back-end's devices on; the wishes switch them off again at once.
    EXPECT_EQ(b.stream->calls, (std::vector<std::string>{"microphone 0", "camera 0", "startPreview 1",
                                                         "startPublish _R1_S1_1", "microphone 0", "camera 0",
                                                         "startServerRecord rec1"}));
    EXPECT_FALSE(b.stream->micOn);
    EXPECT_FALSE(b.stream->cameraOn);
    EXPECT_EQ(reports_->events, (std::vector<std::string>{"av_event/start_publish", "start_record", "start_record_ret"}));
    EXPECT_EQ(reports_->eventJSON[0].at("streamid"), "_R1_S1_1");
    EXPECT_EQ(reports_->eventJSON[0].at("sdk_type"), "zego");
    // The fake accepts server recording by default, and the result event then carries status 0.
    EXPECT_EQ(reports_->eventJSON[2].at("status"), 0);
    EXPECT_TRUE(vm->isAudioMute());
    EXPECT_TRUE(vm->isVideoMute());
    EXPECT_TRUE(vm->isServerRecording());
    vm->setRecordAudio(true);
    EXPECT_FALSE(vm->isAudioMute());
    EXPECT_TRUE(vm->isVideoMute());
    // In the user's record 1 means the device is on and 2 that it is off; the same numbers come
    // first in the event texts.
    EXPECT_EQ(vm->recordUser()->audioDeviceStatus, 1u);
    EXPECT_EQ(vm->recordUser()->videoDeviceStatus, 2u);

    // A wish taken back before the set-up is not carried out.
    auto other = recording();
    other->startPreview(nullptr, 0);
    other->stopPreview();
    BackEnd c(2);
    other->setUpLiveStream(c.stream, c.hub);
    // Not even a stopPreview reaches the back-end, and there are no device calls either, as
    // nothing was switched off.
    EXPECT_TRUE(c.stream->calls.empty());
    EXPECT_FALSE(other->isAudioMute());
}

TEST_F(StreamVMTest, CaptureFollowsTheDeviceAtSetUpAndTheStatusBarAtPreviewAndOnEachChange) {
    std::int64_t device = 1, statusBar = 4;
    auto vm = recording();
    // The sources capture the two locals by reference, so changing statusBar later changes what
    // the view model reads. They are declared before vm and so outlive it.
    vm->setOrientationSource({[&] { return device; }, [&] { return statusBar; }});
    vm->startPreview(nullptr, 0);
    BackEnd b(1);
    vm->setUpLiveStream(b.stream, b.hub);
    // The device as held, then the preview's status-bar orientation.
    EXPECT_EQ(b.stream->rotations, (std::vector<std::int64_t>{1, 4}));
    // Only status-bar orientation 4 gives capture 4; the other values tried, 0 included, give 3.
    for (const auto& [bar, capture] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {4, 4}, {3, 3}, {2, 3}, {0, 3}}) {
        SCOPED_TRACE(bar);
        statusBar = bar;
        // Cleared for each pair, so the check also proves that one notification turns the capture
        // exactly once.
        b.stream->rotations.clear();
        NotificationCenter::defaultCenter().postNotificationName(UIApplicationDidChangeStatusBarFrameNotification);
        EXPECT_EQ(b.stream->rotations, (std::vector<std::int64_t>{capture}));
    }
}

// A class joined in progress marks the own microphone off while the microphone itself is on: asking for
// it on (as a stage does before publishing) makes the record say so, and the publish reports it on.
TEST_F(StreamVMTest, AMicrophoneWishedOnIsRecordedOnEvenWhenItWasAlreadyOn) {
    auto vm = recording();
    // Sets up the disagreement: the record says off while the fake's micOn is still true.
    vm->recordUser()->audioDeviceStatus = QVTLiveStreamDeviceStatusOff;
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    recEvents_->take();
    vm->setRecordAudio(true);
    EXPECT_EQ(vm->recordUser()->audioDeviceStatus, 1u);
    // The event comes although the back-end's switch had nothing to change, because the record
    // went from 2 to 1.
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"audio 1/2"}));
    vm->startPublish();
    b.stream->published();
    // Once the publish is confirmed both statuses are told again, now with 0 as the second number.
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"published", "audio 1/0", "video 1/0"}));
    // The same wish again tells nothing new.
    vm->setRecordAudio(true);
    EXPECT_TRUE(recEvents_->take().empty());
}

TEST_F(StreamVMTest, PublishOutcomesAreAnnouncedAndReported) {
    // With one group user, each broadcast below is paired with a message addressed to G1.
    auto vm = recording(classInfo({"G1"}));
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    vm->startPublish();
    // startPublish only asks for the stream; this confirmation is what triggers the announcements.
    b.stream->published();
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"published", "audio 1/0", "video 1/0"}));
    // One pair announces the stream, then each of the two devices gets a status pair, which makes
    // six messages.
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"sendAddStream G1", "broadcastAddStream",
                                                   "broadcastUpdateStreamStatus", "sendUpdateStreamStatus G1",
                                                   "broadcastUpdateStreamStatus", "sendUpdateStreamStatus G1"}));

    // A classmate joining is answered while the stream is published.
    receive(R"({"api":"join","actorId":"S2","actorType":"student"})", "S2");
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"sendAddStream S2"}));

    b.stream->publishStopped(QVTError("kit", 5));
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"stopped 5"}));
    ASSERT_TRUE(vm->recordUser()->error);
    // The first message is the copy for G1, so the broadcast sits at index 1. The reference points
    // into the sent list and must not be used after sentOps() clears it.
    const auto& announce = center_->sent[1];
    EXPECT_EQ(announce.op, "broadcastAddStream");
    // The code given to publishStopped as the number 5 travels as text.
    EXPECT_EQ(announce.json.at("errorCode"), "5");
    EXPECT_EQ(reports_->events.back(), "av_event/fail_publish");
    // Keys are matched exactly: the failed publish uses "streamId", while start_publish above used
    // "streamid".
    EXPECT_EQ(reports_->eventJSON.back().at("streamId"), "S1_1");
    sentOps();

    // No longer published: a join gets no announcement; a stop without error only tells the screen.
    receive(R"({"api":"join","actorId":"S3","actorType":"student"})", "S3");
    // An error with code 0 is treated as no error, hence the dash and the lack of an announcement.
    b.stream->publishStopped(QVTError("kit", 0));
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"stopped -"}));
    EXPECT_TRUE(sentOps().empty());
}

TEST_F(StreamVMTest, ResetStopsWhatRunsAndTheNextSetUpRestartsItOnTheNewLine) {
    auto vm = recording();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    vm->startPublish();
    b.stream->published();
    sentOps();
    recEvents_->take();
    // Stops the preview as well, though none was started here, and takes the stream back from the
    // others with one broadcast.
    vm->resetVM();
    EXPECT_EQ(b.stream->calls, (std::vector<std::string>{"startPublish S1_1", "stopPreview", "stopPublish"}));
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"broadcastRemoveStream"}));
    EXPECT_EQ(reports_->events.back(), "av_event/stop_publish");
    EXPECT_FALSE(vm->isAvaliable());
    // Returns false with no back-end, but the wish is kept and explains the "startPreview 0" on
    // the next line. The publish returns by itself because it was running at the reset.
    EXPECT_FALSE(vm->startPreview(nullptr, 0));

    BackEnd next(3);
    vm->setUpLiveStream(next.stream, next.hub);
    EXPECT_EQ(next.stream->calls, (std::vector<std::string>{"startPreview 0", "startPublish _R1_S1_1"}));
    // The list was last emptied before resetVM(), so this covers the reset and the new set-up
    // together.
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"will reset", "did reset"}));
    ASSERT_EQ(reports_->media.size(), 1u);
    EXPECT_EQ(reports_->media[0].sdkType, 3u);
    // Events of the old back-end no longer count.
    b.stream->published();
    EXPECT_TRUE(recEvents_->take().empty());
}

// One row of the command tables for both view models. The sender is the one the channel names,
// whatever the JSON says, and an empty event list means the command must be ignored.
struct CommandCase {
    const char* name;
    const char* json;
    const char* sender;
    std::vector<std::string> events;
};

TEST_F(StreamVMTest, TeacherCommandsReachTheScreenOnlyFromTheTeachersSide) {
    // Scope differs by command. A forAll audio mute aimed at S2 leaves S1 alone, while a video
    // mute with allUser reaches S1 even though it names S9. The number after the slash also
    // differs: 3 for the audio mute for all, 1 for commands to one user.
    const CommandCase cases[] = {
        {"mute all", R"({"api":"muteAudio","actorId":"S1","muted":true,"forAll":true})", "T1", {"audio 2/3"}},
        {"mute from a classmate", R"({"api":"muteAudio","actorId":"S1","muted":true,"forAll":true})", "S2", {}},
        {"mute for another student", R"({"api":"muteAudio","actorId":"S2","muted":true,"forAll":true})", "T1", {}},
        {"video off for all", R"({"api":"muteVideo","actorId":"S9","muted":true,"allUser":true})", "T1",
         {"video 2/1"}},
        {"video off from a classmate", R"({"api":"muteVideo","actorId":"S1","muted":true})", "S2", {}},
        {"microphone on", R"({"api":"muteAudioForUser","actorId":"S1","muted":false})", "T1", {"audio 1/1"}},
        {"on stage", R"({"api":"changeStream","streamUrl":"S1_1","playMode":3})", "T1", {"play mode 3"}},
        {"on stage from a classmate", R"({"api":"changeStream","streamUrl":"S1_1","playMode":1})", "S2", {}},
        {"another stream", R"({"api":"changeStream","streamUrl":"S2_1","playMode":1})", "T1", {}},
        {"float to preview", R"({"api":"onlineDoc","command":{"cmd":"changeFloatToPreview","actor":"S1","muteAudio":"true"}})",
         "T1", {"audio 2/1"}},
        {"float from a classmate", R"({"api":"onlineDoc","command":{"cmd":"changeFloatToPreview","actor":"S1","muteAudio":"true"}})",
         "S2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message filter is a shared instance, so it is emptied to keep one case from
        // depending on messages of another.
        QVTFilterMsgModel::shareInstance()->clearAll();
        // A fresh view model per case, so no status left by one command hides the effect of the
        // next. The take() below drops whatever the set-up told.
        auto vm = recording();
        BackEnd b(2);
        vm->setUpLiveStream(b.stream, b.hub);
        recEvents_->take();
        receive(c.json, c.sender);
        EXPECT_EQ(recEvents_->take(), c.events);
    }
}

TEST_F(StreamVMTest, OwnPlayModeFromTheTeachersAnnouncementCountsPreviewAsOnStage) {
    auto vm = recording();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    QVTLRAddStreamMessage m;
    m.streamUrl = "S1_1";
    m.playMode = 3;
    // Called directly, past the message center, so no sender is involved and only the play mode
    // handling is tested.
    vm->handleAddStreamMessage(m);
    EXPECT_EQ(vm->recordUser()->playMode, 2u);
    vm->handleAddStreamMessage(m);  // stored 2 differs from 3: told again
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"play mode 3", "play mode 3"}));
    // Both announcements of mode 3 were reported, not just the first, matching the two screen
    // events.
    ASSERT_EQ(reports_->events.size(), 2u);
    EXPECT_EQ(reports_->events[0], "onstage");
    // The guest is the student whose stream is shown, the owner the teacher of the class.
    EXPECT_EQ(reports_->eventJSON[0].at("guestid"), "S1");
    EXPECT_EQ(reports_->eventJSON[0].at("ownerid"), "T1");
    m.playMode = 2;
    vm->handleAddStreamMessage(m);
    EXPECT_TRUE(recEvents_->take().empty());  // already 2
    m.playMode = 4;
    vm->handleAddStreamMessage(m);
    // Mode 4 takes the stream off the stage and is reported as such.
    EXPECT_EQ(reports_->events.back(), "offstage");
}

TEST_F(StreamVMTest, MessagesBeforeTheBackEndWaitAndPlayInOrder) {
    auto vm = recording();
    receive(R"({"api":"join","actorId":"S2","actorType":"student"})", "S2");
    receive(R"({"api":"muteVideo","actorId":"S1","muted":true})", "T1");
    receive(R"({"api":"onlineRead","command":{"cmd":"start","id":1}})", "T1");  // needs a back-end: lost
    // Of three messages two are held. The reading command is dropped rather than kept for later.
    EXPECT_EQ(vm->cachedMessageCount(), 2u);
    EXPECT_TRUE(recEvents_->take().empty());
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    EXPECT_EQ(vm->cachedMessageCount(), 0u);
    // The held mute takes effect during the set-up, with the same text as if it had arrived
    // afterwards.
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"video 2/1"}));
    EXPECT_TRUE(sentOps().empty());  // not published: the join is not answered
    receive(R"({"api":"onlineRead","command":{"cmd":"start","id":2}})", "T1");
    // The same kind of command works once there is a back-end to record with; back() looks at the
    // last call alone.
    EXPECT_EQ(b.stream->calls.back(), "audioRecord 16000 1");
}

TEST_F(StreamVMTest, DeviceStatusesWaitForTheTeachersFirstMuteCommand) {
    auto vm = recording();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    // With the teacher in the room, what keeps the statuses from being sent below is the mute
    // command that has not come yet.
    vm->setTeacherIsInRoom(true);
    auto& notices = NotificationCenter::defaultCenter();
    notices.postNotificationName(UIApplicationDidEnterBackgroundNotification);
    // In the background the video gets status 6 while the audio keeps 1.
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"video 6/2", "audio 1/2"}));
    EXPECT_TRUE(sentOps().empty());
    receive(R"({"api":"muteAudio","actorId":"S1","muted":false})", "T1");
    // An ordinary command to S1 that mutes nothing is enough; it needs no forAll.
    EXPECT_TRUE(vm->hasReceiveForAllMsg());
    recEvents_->take();
    notices.postNotificationName(UIApplicationWillEnterForegroundNotification);
    // Back in the foreground only the video changed, so the audio is not told again.
    EXPECT_EQ(recEvents_->take(), (std::vector<std::string>{"video 1/2"}));
    // One change now gives one message. Status and stream type are sent as text, with stream type
    // "1" for the video.
    ASSERT_EQ(center_->sent.size(), 1u);
    EXPECT_EQ(center_->sent[0].json.at("status"), "1");
    EXPECT_EQ(center_->sent[0].json.at("streamType"), "1");
    EXPECT_EQ(center_->sent[0].json.at("roomId"), "R1");
    sentOps();

    // A large class shows the change but tells no one.
    auto large = recording(classInfo({}, 5));
    // center_ now belongs to the large class, so the check below sees only its messages, while the
    // first view model is still alive and shares the event log.
    recEvents_->take();
    notices.postNotificationName(UIApplicationDidEnterBackgroundNotification);
    notices.postNotificationName(UIApplicationWillEnterForegroundNotification);
    EXPECT_TRUE(sentOps().empty());
}

TEST_F(StreamVMTest, TerminationRemovesTheStreamOnlyWhenRegisteredAndPublishing) {
    auto vm = recording();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    auto& notices = NotificationCenter::defaultCenter();
    // The request alone counts as publishing here; the back-end never confirms it in this test.
    vm->startPublish();
    notices.postNotificationName(UIApplicationWillTerminateNotification);
    EXPECT_TRUE(sentOps().empty());
    vm->registerWillTerminate();
    // The same notification that had no effect a moment ago now withdraws the stream, so the
    // registration makes the difference.
    notices.postNotificationName(UIApplicationWillTerminateNotification);
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"broadcastRemoveStream"}));
    vm->stopPublish();
    // Throws away what stopping sent, so the last check sees only the effect of the notification.
    sentOps();
    notices.postNotificationName(UIApplicationWillTerminateNotification);
    EXPECT_TRUE(sentOps().empty());
}

TEST_F(StreamVMTest, UnacknowledgedMessagesAreSentOnceMore) {
    auto vm = recording();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    // Every send is now answered with a result other than success.
    center_->callbackResult = 1;
    vm->sendRemoveStreamMessage();
    vm->sendUpdateStreamAudioAndVidoeWithUserId("T1");
    // Each message goes out twice and then is given up. The removal makes two entries; the update
    // sends one status per device, so it makes four.
    EXPECT_EQ(sentOps(), (std::vector<std::string>{"broadcastRemoveStream", "broadcastRemoveStream",
                                                   "sendUpdateStreamStatus T1", "sendUpdateStreamStatus T1",
                                                   "sendUpdateStreamStatus T1", "sendUpdateStreamStatus T1"}));
}

// A row gives the permissions at the start, what is done to the watcher, and the exact list of
// events, order included.
struct WatcherCase {
    const char* name;
    AVAuthorizationStatus camera;
    AVAuthorizationStatus microphone;
    std::function<void(QVTAuthorizeManager&)> act;
    std::vector<std::string> told;
};

TEST_F(StreamVMTest, PermissionWatcherTellsOnlyChangesOfTheEffectiveStatus) {
    using A = AVAuthorizationStatus;
    // The expected numbers are 1 for on, 2 for off, 5 for no permission, whether denied or never
    // asked, and 6 for video in the background. Wishes change nothing while permission is missing.
    const WatcherCase cases[] = {
        {"background", A::Authorized, A::Authorized, [](QVTAuthorizeManager& m) { m.setInBackground(true); },
         {"video 6", "audio 1"}},
        {"back again", A::Authorized, A::Authorized,
         [](QVTAuthorizeManager& m) {
             m.setInBackground(true);
             m.setInBackground(false);
         },
         {"video 6", "audio 1", "video 1"}},
        {"same wish twice", A::Authorized, A::Authorized, [](QVTAuthorizeManager& m) { m.setRecordAudio(true); }, {}},
        {"no microphone permission", A::Authorized, A::Denied,
         [](QVTAuthorizeManager& m) {
             // Three wishes give one event, because without permission each of them comes to the
             // same status 5.
             m.setRecordAudio(false);
             m.setRecordAudio(true);
             m.setRecordAudio(false);
         },
         {"audio 5"}},
        {"camera never asked", A::NotDetermined, A::Authorized, [](QVTAuthorizeManager& m) { m.setRecordVideo(false); },
         {"video 5"}},
        {"permission granted in the settings", A::Denied, A::Authorized,
         [](QVTAuthorizeManager& m) {
             // No call to the watcher follows the grant, so the change of permission itself must
             // lead to the second event. It reads 2 and not 1 because the video is still wished
             // off.
             m.setRecordVideo(false);
             AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
         },
         {"video 5", "video 2"}},
    };
    struct Told : QVTAuthorizeManagerDelegate, Events {
        void authorizeManagerVideoStatusChange(QVTAuthorizeManager&, std::uint64_t s) override {
            add("video " + std::to_string(s));
        }
        void authorizeManagerAudioStatusChange(QVTAuthorizeManager&, std::uint64_t s) override {
            add("audio " + std::to_string(s));
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AVCaptureDevice::reset();
        // Set before the watcher is created, so that it starts from the permissions of this case
        // and not from those the previous one left.
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, c.camera);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, c.microphone);
        auto watcher = QVTAuthorizeManager::init(QVTLiveServices::defaultLogger(), QVTLiveServices::defaults().notificationCenter,
                                                 QVTLiveServices::defaults().device.authorizationStatus);
        // Each case has its own listener, so its list needs no clearing.
        auto told = std::make_shared<Told>();
        watcher->setDelegate(told);
        c.act(*watcher);
        EXPECT_EQ(told->list, c.told);
    }
}

// The fractions are deliberate: 15.7 and 320.9 show whether a text rounds or cuts off.
QVTLiveStreamNetworkInfo sample(double bitrate, std::int64_t loss, double vkbps = -1) {
    QVTLiveStreamNetworkInfo i;
    i.bitrate = bitrate;
    i.lostRate = loss;
    // A negative loss stands for a value that was not reported, and the delay is then unknown too;
    // otherwise it is 40.
    i.delay = loss < 0 ? -1 : 40;
    i.vkbps = vkbps;
    i.vfps = 15.7;
    i.netQuality = 3;
    i.resolution = {320.9, 240};
    return i;
}

struct TextsCase {
    const char* name;
    std::vector<QVTLiveStreamNetworkInfo> infos;
    // The rows fill this by position: bitrate, loss, delay, video and audio rates with their frame
    // counts, the two states, then the resolution. Reordering the fields would shift the
    // expectations.
    QVTStreamQualityTexts texts;
};

TEST(StreamQualityTextsTest, EachStatisticIsCopiedByItsRule) {
    // Apart from the audio state this is a default sample, so its row shows what the texts look
    // like before anything was measured.
    QVTLiveStreamNetworkInfo quiet;
    quiet.audioState = false;
    // The bitrate is rounded to one decimal, 480.26 to "480.3", while 300.9 and 15.7 are cut to
    // "300" and "15". A negative video rate becomes 0, but loss and delay keep their -1. As a dash
    // also separates samples, losses of 3, -1 and 0 read "3--1-0".
    const TextsCase cases[] = {
        {"one sample, no dashes", {sample(512.34, 3, 300.9)},
         {"512.3", "3", "40", "300", "15", "0", "0", "1", "1", "320x240"}},
        {"never reported values", {quiet}, {"-1.0", "-1", "-1", "0", "0", "0", "0", "0", "1", "0x0"}},
        {"three samples in order", {sample(512.34, 3), sample(600, -1), sample(480.26, 0)},
         {"512.3-600.0-480.3", "3--1-0", "40--1-40", "0-0-0", "15-15-15", "0-0-0", "0-0-0", "1-1-1", "1-1-1",
          "320x240-320x240-320x240"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = QVTStreamQualityTexts::fromInfos(c.infos);
        EXPECT_EQ(t.bitrate, c.texts.bitrate);
        EXPECT_EQ(t.lostrate, c.texts.lostrate);
        EXPECT_EQ(t.delay, c.texts.delay);
        EXPECT_EQ(t.vkbps, c.texts.vkbps);
        EXPECT_EQ(t.vfps, c.texts.vfps);
        EXPECT_EQ(t.akbps, c.texts.akbps);
        EXPECT_EQ(t.afps, c.texts.afps);
        EXPECT_EQ(t.audioState, c.texts.audioState);
        EXPECT_EQ(t.videoState, c.texts.videoState);
        EXPECT_EQ(t.resolution, c.texts.resolution);
    }
    const auto report = QVTStreamQualityReport::make("mediaupqos", "S1_1", "S1", 2, {sample(1, 2)}, false).toJSON();
    EXPECT_EQ(report.at("sdk_type"), "trtc");
    // The quality stays a number in the JSON, while the states beside it are sent as text. The
    // final false passed to make() becomes lesson state "0".
    EXPECT_EQ(report.at("quality"), 3);
    EXPECT_EQ(report.at("lesson_state"), "0");
    EXPECT_EQ(report.at("audio_state"), "1");
}

TEST_F(StreamVMTest, PublishQualityIsReportedEveryThirtySecondsOnTheClock) {
    auto vm = recording();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    // Goes straight to the hub, as the fake stream has no report method for statistics.
    b.hub->onUpdatePublishNetWorkInfo(sample(512.34, -1));
    b.hub->onUpdatePublishNetWorkInfo(sample(600, 2));
    // The user's record keeps just the latest sample; the report below still needs both, so they
    // are collected separately.
    EXPECT_EQ(vm->recordUser()->latestStreamInfo->bitrate, 600);
    // Stops just short of the interval; the next 0.1 seconds complete the 30 and must bring the
    // report.
    advance(29.9);
    EXPECT_TRUE(reports_->qualities.empty());
    advance(0.1);
    ASSERT_EQ(reports_->qualities.size(), 1u);
    const auto& q = reports_->qualities[0];
    EXPECT_EQ(q.type, "mediaupqos");
    EXPECT_EQ(q.streamid, "S1_1");
    EXPECT_EQ(q.texts.bitrate, "512.3-600.0");
    // Samples are joined in order of arrival: -1 first, then 2.
    EXPECT_EQ(q.texts.lostrate, "-1-2");
    EXPECT_TRUE(q.lessonState);
    advance(30);  // nothing new: nothing sent
    EXPECT_EQ(reports_->qualities.size(), 1u);
}

// MARK: - Playing view model

std::string addStream(const std::string& actor, const std::string& url, int kinds = 1, const char* extra = "") {
    // The parts are pasted in without escaping, and extra goes right before the closing brace, so
    // it must begin with a comma, as in ,"newScreenShare":1. Stream type and play mode are sent as
    // text.
    return R"({"api":"addStream","actorId":")" + actor + R"(","actorName":"N","actorType":"student","streamUrl":")" +
           url + R"(","streamType":")" + std::to_string(kinds) + R"(","playMode":"2")" + extra + "}";
}

TEST_F(StreamVMTest, AnnouncementsAndRemovalsKeepOneUserWhileAnyStreamIsLeft) {
    auto vm = playing();
    receive(addStream("S2", "S2_1"), "S2");
    // Held until there is a back-end; the user is told to the screen only at the set-up.
    EXPECT_EQ(vm->cachedMessageCount(), 1u);
    EXPECT_TRUE(playEvents_->take().empty());
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    EXPECT_EQ(playEvents_->take(), (std::vector<std::string>{"add S2 1"}));

    // A screen share beside the camera.
    receive(addStream("S2", "S2_4", 4, R"(,"newScreenShare":1)"), "S2");
    ASSERT_EQ(vm->users().size(), 1u);
    auto user = vm->userWithUid("S2");
    // Stream kinds add up as bits: camera 1 and screen share 4 make 5. The newScreenShare flag is
    // what lets the two stand side by side.
    EXPECT_EQ(user->streamType, 5u);
    EXPECT_EQ(user->screenStreamId, "S2_4");
    receive(R"({"api":"removeStream","streamUrl":"S2_4"})", "S2");
    // Compares pointers: the same user object must survive, with just the share removed from it.
    EXPECT_EQ(vm->userWithUid("S2"), user);
    EXPECT_EQ(user->streamType, 1u);
    receive(R"({"api":"removeStream","streamUrl":"S2_1"})", "S2");
    EXPECT_FALSE(vm->userWithUid("S2"));
    // The user's second stream is told as an addition of kind 4, and each removal names the kind
    // that went.
    EXPECT_EQ(playEvents_->take(),
              (std::vector<std::string>{"add S2 4", "remove S2 4", "remove S2 1"}));

    // A screen share that takes the camera's place.
    receive(addStream("S3", "S3_1"), "S3");
    receive(addStream("S3", "S3_4", 4), "S3");
    // Without the flag the share replaces the camera, giving 4 and not 5. Removing it therefore
    // leaves no stream, and the user goes too.
    EXPECT_EQ(vm->userWithUid("S3")->streamType, 4u);
    receive(R"({"api":"removeStream","streamUrl":"S3_4"})", "S3");
    EXPECT_FALSE(vm->userWithUid("S3"));
}

TEST_F(StreamVMTest, AnAnnouncementForAnotherLineWaitsAloneAndExpires) {
    auto vm = playing();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    receive(addStream("S2", "S2_1"), "S2");
    receive(addStream("S3", "S3_1", 1, R"(,"streamService":"zego")"), "S3");
    EXPECT_EQ(vm->parkedMessageCount(), 1u);
    // Later messages are not held behind it.
    receive(R"({"api":"updateStreamDeviceStatus","actorId":"S2","streamUrl":"S2_1","streamType":"1","status":"2"})",
            "S2");
    EXPECT_EQ(playEvents_->take(), (std::vector<std::string>{"add S2 1", "video S2 2"}));
    // Advancing by exactly the timeout is enough to drop the announcement.
    advance(QVTPlayingVM::kOtherLineAnnouncementTimeout);
    EXPECT_EQ(vm->parkedMessageCount(), 0u);

    // One that is still waiting when its line comes is taken in.
    receive(addStream("S4", "S4_1", 1, R"(,"streamService":"zego")"), "S4");
    // The waiting announcement must outlive the reset, since its line only comes with the next
    // set-up.
    vm->resetVM();
    BackEnd zego(1);
    vm->setUpLiveStream(zego.stream, zego.hub);
    EXPECT_EQ(vm->parkedMessageCount(), 0u);
    EXPECT_TRUE(vm->userWithUid("S4"));
}

TEST_F(StreamVMTest, AReplayedClassPlaysTheRecordedVideosThroughTheSameOperations) {
    // Records which calls arrive. The player is addressed by user id, not by stream id as a
    // back-end is.
    struct Videos : QVTPlaybackVideoManaging {
        std::vector<std::string> calls;
        void startPlayWithRemoteView(const std::shared_ptr<UIView>& view, const std::string& uid) override {
            calls.push_back("start " + uid + (view ? " view" : ""));
        }
        void stopPlayWithUid(const std::string& uid) override { calls.push_back("stop " + uid); }
    };
    auto vm = playing();
    // Held while nothing plays, then taken in, whatever line it names: there is no back-end to match.
    receive(addStream("S2", "S2_1", 1, R"(,"streamService":"zego")"), "S2");
    EXPECT_EQ(vm->cachedMessageCount(), 1u);
    auto videos = std::make_shared<Videos>();
    // Takes the place of a back-end: it releases the held messages just as setUpLiveStream does.
    vm->setUpVideoManager(videos);
    EXPECT_EQ(playEvents_->take(), (std::vector<std::string>{"add S2 1"}));
    receive(addStream("S3", "S3_1", 1, R"(,"streamService":"zundra")"), "S3");
    EXPECT_EQ(vm->parkedMessageCount(), 0u);
    auto user = vm->userWithUid("S2");
    vm->startPlaying(user, std::make_shared<UIView>(CGRect{0, 0, 16, 9}), 0, QVTLiveStreamKindCamera);
    vm->stopPlaying(user, QVTLiveStreamKindCamera);
    EXPECT_EQ(videos->calls, (std::vector<std::string>{"start S2 view", "stop S2"}));
    // There is no back-end to confirm anything, so starting tells "playing S2" by itself, and
    // stopping adds no event.
    EXPECT_EQ(playEvents_->take(), (std::vector<std::string>{"add S3 1", "playing S2"}));
}

TEST_F(StreamVMTest, PlayingAndMutingPassTheWishesThrough) {
    auto vm = playing();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    receive(addStream("S2", "S2_1"), "S2");
    auto user = vm->userWithUid("S2");
    // Marks the remote microphone as off before playing, which is why an audio mute follows the
    // play call right away.
    user->audioDeviceStatus = QVTLiveStreamDeviceStatusOff;
    vm->startPlaying(user, nullptr, 1, QVTLiveStreamKindCamera);
    EXPECT_TRUE(user->playing);
    EXPECT_EQ(b.stream->calls, (std::vector<std::string>{"play S2_1 audio 1", "audioMute S2_1 1"}));
    EXPECT_TRUE(vm->setPlayingUserAudioMute(user, false));
    EXPECT_TRUE(vm->setPlayingUserVideoMute(user, true));
    EXPECT_FALSE(vm->audioMutedWithUser(user));
    EXPECT_TRUE(vm->videoMutedWithUser(user));
    EXPECT_EQ(b.stream->calls.back(), "videoMute S2_1 1");
    // Index 2 is the unmuting; the two calls before it came from starting to play.
    EXPECT_EQ(b.stream->calls[2], "audioMute S2_1 0");
    vm->stopPlaying(user, QVTLiveStreamKindCamera);
    EXPECT_EQ(b.stream->calls.back(), "stopPlay S2_1");
    // Stopping forgets the mute, so the stream would not start out muted the next time.
    EXPECT_FALSE(vm->videoMutedWithUser(user));
    // The receipt is recorded too (the report view model never sends it).
    EXPECT_EQ(reports_->events,
              (std::vector<std::string>{"msg_recv/addStream", "av_event/start_pull", "av_event/stop_pull"}));

    // A user not announced has nothing to mute.
    auto stranger = QVTLiveStreamUser::initWithUser(QVTUser::initWithUID("X", 1));
    // False because this user was never announced to the view model.
    EXPECT_FALSE(vm->setPlayingUserAudioMute(stranger, true));
}

TEST_F(StreamVMTest, DownstreamStatisticsAndStallsAreReported) {
    auto vm = playing();
    BackEnd b(2);
    vm->setUpLiveStream(b.stream, b.hub);
    receive(addStream("S2", "S2_1"), "S2");
    playEvents_->take();
    b.hub->onUpdatePlayStream("S2_1", sample(300, -1));
    // This stream belongs to no known user. The screen is still told, with a null user, but no
    // quality report comes of it, so only one is found after 30 seconds.
    b.hub->onUpdatePlayStream("S9_1", sample(100, 1));
    EXPECT_EQ(playEvents_->take(), (std::vector<std::string>{"down S2", "down nil"}));
    advance(30);
    ASSERT_EQ(reports_->qualities.size(), 1u);
    EXPECT_EQ(reports_->qualities[0].type, "mediadownqos");
    EXPECT_EQ(reports_->qualities[0].streamuid, "S2");
    EXPECT_EQ(reports_->qualities[0].texts.lostrate, "-1");

    // A stall must last longer than 0.2 seconds for audio and 0.5 for video; the limit itself does
    // not count. In doubles 1000.2 - 1000 comes out slightly above 0.2, so comparing raw seconds
    // would report the first row.
    const struct {
        bool audio;
        double seconds;
        bool reported;
    } stalls[] = {{true, 0.2, false}, {true, 0.201, true}, {false, 0.5, false}, {false, 0.501, true}};
    for (const auto& s : stalls) {
        if (s.audio) b.hub->onAudioStopBuffer("S2_1", 1000, 1000 + s.seconds);
        else b.hub->onVideoStopBuffer("S2_1", 1000, 1000 + s.seconds);
    }
    // Two of the four pass, in order: the audio stall as type 0, then the video stall as type 1
    // with its length in milliseconds.
    ASSERT_EQ(reports_->catons.size(), 2u);
    EXPECT_EQ(reports_->catons[0].catonType, 0u);
    EXPECT_EQ(reports_->catons[0].streamUid, "S2");
    EXPECT_EQ(reports_->catons[1].catonType, 1u);
    EXPECT_EQ(reports_->catons[1].catonTime, 501u);

    // A failure on an unknown stream is still reported, but there is no user to tell the screen
    // about.
    b.hub->onPlayStreamStop("S7_1", "R1", QVTError("kit", 3));
    EXPECT_EQ(reports_->events.back(), "av_event/fail_pull");
    EXPECT_TRUE(playEvents_->take().empty());
}

TEST_F(StreamVMTest, RemoteCommandsCountOnlyFromTheTeachersSide) {
    // Each command is paired with the same one from classmate S3, so only the sender decides. A
    // second camera is refused even when S3 opens it for its own stream.
    const CommandCase cases[] = {
        {"video off", R"({"api":"muteVideo","actorId":"S2","muted":true})", "T1", {"video S2 2"}},
        {"video off from a classmate", R"({"api":"muteVideo","actorId":"S2","muted":true})", "S3", {}},
        {"mode change", R"({"api":"changeStream","streamUrl":"S2_1","playMode":1})", "T1", {"play mode S2 1"}},
        {"mode change from a classmate", R"({"api":"changeStream","streamUrl":"S2_1","playMode":1})", "S3", {}},
        {"screen share", R"({"api":"screenshare","cmd":"start"})", "T1", {"screen start"}},
        {"screen share from a classmate", R"({"api":"screenshare","cmd":"start"})", "S3", {}},
        {"second camera", R"({"api":"subcamera","command":{"cmd":"open","actorId":"T1","actorType":"teacher","streamUrl":"T1_2","streamType":1}})",
         "T1", {"sub camera T1 1"}},
        {"second camera from a classmate", R"({"api":"subcamera","command":{"cmd":"open","actorId":"S3","streamUrl":"S3_2"}})",
         "S3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVTFilterMsgModel::shareInstance()->clearAll();
        auto vm = playing();
        BackEnd b(2);
        vm->setUpLiveStream(b.stream, b.hub);
        // S2 has to be known first, because the commands refer to that user or stream; the take()
        // below drops the "add S2 1" this causes.
        receive(addStream("S2", "S2_1"), "S2");
        playEvents_->take();
        receive(c.json, c.sender);
        EXPECT_EQ(playEvents_->take(), c.events);
    }
}

TEST_F(StreamVMTest, DeviceStatesGoToAJoinerOnlyAfterTheFirstMuteCommand) {
    auto vm = playing();
    // No back-end is set up and nothing is published, so the own stream id is filled in by hand.
    vm->liveStreamUser()->streamId = "S1_1";
    receive(R"({"api":"joinAck","actorId":"S2","actorType":"student"})", "S2");
    EXPECT_TRUE(sentOps().empty());
    receive(R"({"api":"muteAudio","actorId":"S1","muted":false})", "T1");
    receive(R"({"api":"joinAck","actorId":"S2","actorType":"student"})", "S2");
    // Two messages answer the second joinAck alone; the first one is not answered late, or there
    // would be more.
    ASSERT_EQ(center_->sent.size(), 2u);
    // One message per device, stream type "1" for video and "2" for audio, addressed to the
    // student who sent the joinAck.
    EXPECT_EQ(center_->sent[0].json.at("streamType"), "1");
    EXPECT_EQ(center_->sent[1].json.at("streamType"), "2");
    EXPECT_EQ(center_->sent[1].to, "S2");
}

}  // namespace
}  // namespace qvt
