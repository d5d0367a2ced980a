// The room's own objects by module and class status, the stream and whiteboard set-up it derives from
// the class configuration, and its reactions to the stream manager and to class-level signalling.

#include "LiveCore/Component/Room/QVTLiveRoom.h"

#include "Base/Core/Settings.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/StreamFakes.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Runtime/Dispatch.h"
#include "support/FakeControlChannel.h"
#include "support/LiveCoreSupport.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace qvt {
namespace {

using RoomTestAnswer = testing::HTTPTestAnswer;
using RoomTestRequest = testing::HTTPTestRequest;
using Log = std::vector<std::string>;

const char* kUserPath = "/service/ini/user";
const char* kClassPath = "/service/ini/class";
const char* kChatPath = "/service/chat";
// The fixture sets no answer for this path; the tests just count how often it is asked for.
const char* kMirrorPath = "/client/get/teacher/config";

// Writes the callbacks of the room and of its room view model into one log, in the order they
// arrive. Entries start with a fixed word, so a test can pick out one kind by its prefix and
// ignore the rest.
struct Recorder : QVTLiveRoomDelegate, QVTRoomVMDelegate {
    Log log;
    void roomDidJoin(const std::optional<QVTError>& error) override {
        log.push_back(error ? "didJoin:" + std::to_string(error->code()) : "didJoin:ok");
    }
    void roomWillLeave(std::uint64_t reason) override { log.push_back("willLeave:" + std::to_string(reason)); }
    void roomDidLeave() override { log.push_back("didLeave"); }
    void roomDidJoinForTRTCLargeClass() override { log.push_back("trtcLargeJoin"); }
    void roomDidLeaveForTRTCLargeClass() override { log.push_back("trtcLargeLeave"); }
    void onLoadTeacherConfigInfo(const boost::json::object& info) override {
        log.push_back("teacherConfig:" + boost::json::serialize(info));
    }
};

// Table cases print as their names.
template <class Case>
    requires requires(const Case& c) { std::string(c.name); }
// Found by GoogleTest through the namespace of the case type, so it has to stay in the same
// namespace as the tables. The constraint limits it to types whose name converts to a string.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A message field as JSON text, "(none)" when missing.
std::string field(const boost::json::object& message, const char* key) {
    const auto* value = message.if_contains(key);
    // Serialized strings keep their quotes, so a text field compares as "G1" with the quotes
    // included, while a number compares as a bare 7. That also tells a number from the same digits
    // sent as text.
    return value ? boost::json::serialize(*value) : std::string("(none)");
}

// Keeps the entries that begin with the prefix, in order. Searching backwards from position 0 can
// match nowhere but at the start, so trtcLarge selects both trtcLargeJoin and trtcLargeLeave,
// while didLeave does not select willLeave.
Log only(const Log& log, const std::string& prefix) {
    Log out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out),
                 [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    return out;
}

// Holds a room together with the scripted server, control channels and delegate it talks to. A
// test first adjusts info, feature and the class answer, then calls joinToChannel or joinRoom,
// which make the room from them. Work the room queues runs when the test polls, through runUntil
// or settle, so a check that nothing happened needs a settle before it.
class RoomMediaTest : public testing::ClockTest {
protected:
    // First: the rooms the test makes hold its channel factory.
    testing::TestRoomServices roomServices;
    void SetUp() override {
        // Puts the default class in place before the handlers below can be asked for it.
        setClass({});
        // Both addresses point back at the fake server, so requests the room builds from them stay
        // inside the test.
        const std::string userBody = R"({"status":1,"data":{"businessServerUrl":")" + server.base() +
                                 R"(","reportServerUrl":")" + server.base() + R"(/report"}})";
        server.on(kUserPath, [userBody](const RoomTestRequest&) { return RoomTestAnswer{200, userBody}; });
        // Asks the fixture on each request, unlike the user and chat handlers, which hold a fixed
        // body. A setClass or failClass made after the join therefore applies to the next read of
        // the class.
        server.on(kClassPath, [this](const RoomTestRequest&) { return classAnswer(); });
        const std::string chat = R"({"status":1,"data":")" + server.base() + R"(/control"})";
        server.on(kChatPath, [chat](const RoomTestRequest&) { return RoomTestAnswer{200, chat}; });
        roomServices.channelFactory = (
            [this](const std::string& address, const QVTRoomInfo&, const QVTUser&) -> std::shared_ptr<QVTMessageChannel> {
                // Keeps what is sent and acknowledges it on a later turn, as the real channel does.
                auto channel = std::make_shared<testing::FakeControlChannel>(address);
                channel->callbacks = testing::FakeControlChannel::Callbacks::later;
                // By default the channel answers a leave by itself, so an ordinary leave can
                // finish. The stream leave test switches this off to see what ends a leave without
                // that answer.
                channel->answerLeave = true;
                channels.push_back(channel);
                return channel;
            });
        // A small class in progress with T1 as its teacher and all three module bits set, 1 + 2 +
        // 4 = 7. The stream ids and actor ids used in the tests build on R1, A1, T1 and the local
        // user U1.
        info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), QVTCoreRoomTypeSmallClass,
                                           QVTClassStatusInClass, 7);
        // Reappears as the stream count of the engine configurations, apart from the TRTC one.
        info.setStreamCount(6);
        user = QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1);
    }

    // Lets go of the room while the recorder, server and channels still exist, then runs what is
    // still queued. The main queue is shared, so work left on it would otherwise run inside the
    // next test.
    void TearDown() override {
        room.reset();
        MainQueue::shared()->poll();
    }

    // The class answer: a valid ZegoAVKit class with `fields` laid over it.
    void setClass(const boost::json::object& fields) {
        boost::json::object data{{"streamService", "zego"},
                                 {"previewResolution", "320*240"},
                                 {"encodedResolution", "640*480"},
                                 {"lightLevel", false}};
        // A given field replaces the default of the same name or is added to it. Each call starts
        // again from the defaults, not from the fields of an earlier call: after seatSettings, a
        // call naming just the stream service drops the seat values.
        for (const auto& field : fields) data[field.key()] = field.value();
        // Body and status change under one lock, the one classAnswer takes, so a request sees a
        // matching pair.
        std::lock_guard<std::mutex> lock(mutex_);
        classBody_ = boost::json::serialize(boost::json::object{{"status", 1}, {"data", data}});
        // Also ends a failure set by failClass, so calling setClass is how a test makes the class
        // readable again.
        classStatus_ = 200;
    }
    // Keeps the last body and changes the status alone. The failure applies to every class request
    // until the next setClass.
    void failClass() {
        std::lock_guard<std::mutex> lock(mutex_);
        classStatus_ = 500;
    }
    RoomTestAnswer classAnswer() {
        std::lock_guard<std::mutex> lock(mutex_);
        return RoomTestAnswer{classStatus_, classBody_};
    }

    // Makes a room from the fixture's current info, user and services. The result is read right
    // after the call, so this relies on the creation callback running before createRoomWithInfo
    // returns. The recorder and feature switches are attached here, before any join.
    std::shared_ptr<QVTLiveRoom> makeRoom() {
        std::shared_ptr<QVTLiveRoom> made;
        QVTLiveRoom::createRoomWithInfo(info, user, roomServices.services(true),
                                        [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { made = r; });
        EXPECT_TRUE(made);
        made->setDelegate(recorder);
        made->roomVM()->setDelegate(recorder);
        made->setConfig(feature);
        return made;
    }

    // Runs a join up to the control channel's join request.
    void joinToChannel() {
        // Reuses a room the test has already made, which lets a test inspect or set it up before
        // joining.
        if (!room) room = makeRoom();
        ASSERT_TRUE(room->join());
        // Stops with the join request sent and unanswered. By then the class has been read, so the
        // stream manager and whiteboard can be checked while the room is not yet joined.
        ASSERT_TRUE(runUntil([&] { return !channels.empty() && channels.back()->joins == 1; }));
    }

    // A whole join; for a live class with streams, also until the stream channel is joined.
    void joinRoom() {
        // A fatal assertion returns from the helper it stands in and no further, so the failure
        // has to be passed on here or the next line would use a channel that may not exist.
        ASSERT_NO_FATAL_FAILURE(joinToChannel());
        channels.back()->answerJoin();
        // Checked without running the queue: the room takes the channel's answer during the call
        // above.
        ASSERT_EQ(room->state(), QVTLiveRoomStep::Joined);
        // An ended class has no stream manager, and a large class does not enter its stream
        // channel by itself. Waiting in either case would run out of time.
        if (room->liveStreamManager() && info.roomType() != QVTCoreRoomTypeLargeClass) {
            ASSERT_TRUE(runUntil([&] { return stream() && stream()->inChannel(); }));
        }
    }

    // Looks the stream up afresh on each call, because a change of engine replaces it. Gives null
    // before the room or manager exists, and when the current stream is not the answering fake.
    std::shared_ptr<testing::AnsweringLiveStream> stream() const {
        if (!room || !room->liveStreamManager()) return nullptr;
        return std::dynamic_pointer_cast<testing::AnsweringLiveStream>(room->liveStreamManager()->liveStream());
    }

    // Runs off what is queued: HTTP answers come in-process, so an empty main queue means nothing
    // more will happen.
    void settle() { MainQueue::shared()->poll(); }

    // Bound while the fixture is being built, so roomServices has to be declared above it.
    testing::FakeHTTPService& server = *roomServices.http;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<QVTFeatureConfig> feature = std::make_shared<QVTFeatureConfig>();
    // One entry for each channel the factory made, in order. The first room's channel is at index
    // 0; a second room in the same test adds another at the back.
    std::vector<std::shared_ptr<testing::FakeControlChannel>> channels;
    QVTRoomInfo info;
    QVTUser user;
    std::shared_ptr<QVTLiveRoom> room;

private:
    std::mutex mutex_;
    std::string classBody_;
    int classStatus_ = 200;
};

// ---- Creation ----

// The camera's capture follows the orientation the room was handed, not the process's application.
TEST_F(RoomMediaTest, TheRecordingFollowsTheOrientationTheRoomWasHanded) {
    info.setModule(QVTRoomModuleLiveStream);
    // Two different values, so the recorded rotations show which source each came from and in
    // which order.
    const std::int64_t device = 2, statusBar = 4;
    auto services = roomServices.services(true);
    // Captured by reference. The two values are declared before the room, so they are still there
    // when it is destroyed at the end of the test.
    services.deviceOrientation = [&] { return device; };
    services.statusBarOrientation = [&] { return statusBar; };
    std::shared_ptr<QVTLiveRoom> made;
    QVTLiveRoom::createRoomWithInfo(info, user, services, [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { made = r; });
    ASSERT_TRUE(made && made->recordingVM());
    auto stream = std::make_shared<testing::FakeLiveStream>(1, nullptr);
    auto hub = std::make_shared<QVTLiveStreamEventHub>();
    stream->setDelegate(hub);
    // The preview starts before there is a stream. The stream is handed over in the next call, so
    // both rotations must be applied to it from that point on.
    made->recordingVM()->startPreview(nullptr, 0);
    made->recordingVM()->setUpLiveStream(stream, hub);
    // The device as held, then the preview's status-bar orientation.
    EXPECT_EQ(stream->rotations, (std::vector<std::int64_t>{2, 4}));
}

// A room's make-up by module bits and class status. Bit 1 asks for the stream view models, 2 for
// documents and 4 for the whiteboard; status 3 adds playback to the rows that have it. Module 7
// with status 3 therefore expects everything.
struct CreationCase {
    const char* name;
    std::uint64_t module;
    std::uint64_t status;
    bool streams, documents, whiteboard, playback;
    std::uint64_t audio;  // the own stream user's audio state, with streams
};

class RoomCreation : public RoomMediaTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(RoomCreation, MakesTheViewModelsItsModulesAndStatusAskFor) {
    const auto& c = GetParam();
    info.setModule(c.module);
    info.setRoomStatus(c.status);
    room = makeRoom();
    EXPECT_EQ(room->recordingVM() != nullptr, c.streams);
    EXPECT_EQ(room->playingVM() != nullptr, c.streams);
    EXPECT_EQ(room->documentVM() != nullptr, c.documents);
    EXPECT_EQ(room->doodleVM() != nullptr, c.whiteboard);
    EXPECT_EQ(room->playbackVM() != nullptr, c.playback);
    EXPECT_EQ(room->isPlayback(), c.playback);
    EXPECT_TRUE(room->roomVM() && room->onlineUserVM() && room->messageVM() && room->loadingVM());
    // The stream manager does not come with creation. It appears during the join, once the class
    // configuration is known.
    EXPECT_FALSE(room->liveStreamManager());
    // Rows without the stream bit have no recording view model to read, so their audio value of 0
    // is never compared.
    if (c.streams) {
        // One stream user: the own stream as both stream view models see it.
        EXPECT_EQ(room->recordingVM()->recordUser(), room->playingVM()->liveStreamUser());
        EXPECT_EQ(room->recordingVM()->recordUser()->user.uid(), "U1");
        EXPECT_EQ(room->recordingVM()->recordUser()->audioDeviceStatus, c.audio);
    }
}

// With streams, the own audio state is 2 in rows with status 2 and 1 in rows with status 1 or 3.
// Bit 8 on its own produces none of the optional view models.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomCreation,
    ::testing::Values(CreationCase{"streams_not_started", 1, 1, true, false, false, false, 1},
                      CreationCase{"streams_in_class", 1, 2, true, false, false, false, 2},
                      CreationCase{"documents", 2, 2, false, true, false, false, 0},
                      CreationCase{"whiteboard", 4, 2, false, false, true, false, 0},
                      CreationCase{"everything_in_class", 7, 2, true, true, true, false, 2},
                      CreationCase{"ended_class", 2, 3, false, true, false, true, 0},
                      CreationCase{"ended_class_all_modules", 7, 3, true, true, true, true, 1},
                      CreationCase{"unread_bits_only", 8, 2, false, false, false, false, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(RoomMediaTest, AnEndedClassReplaysThroughThePlaybackCenterWithoutStreamsOrWhiteboardServer) {
    info.setRoomStatus(QVTClassStatusEnded);
    // Names a usable whiteboard server on purpose: finding no server address below then shows that
    // the ended status overrides the class configuration.
    setClass({{"newScribble", "true"}, {"newScribbleServerUrl", server.base() + "/wb"}, {"scribbleport", "9100"}});
    joinToChannel();
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTActionPlaybackMessageCenter>(room->messageCenter()));
    EXPECT_FALSE(room->liveStreamManager());
    // The replay is already running while the control channel's join is still unanswered; it does
    // not wait for the room to count as joined.
    EXPECT_EQ(room->playbackVM()->state(), QVTPlaybackStatePlaying);
    EXPECT_EQ(room->playbackVM()->messageCenter(), room->messageCenter());
    ASSERT_TRUE(room->doodleVM()->doodleCreated());
    EXPECT_EQ(room->doodleVM()->serverUrl(), std::nullopt);
    channels[0]->answerJoin();
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Joined);
    // Leaving pauses the replay.
    room->leave();
    // Checked straight after the leave with no queue run in between, so the pause has to happen
    // within the leave call itself.
    EXPECT_EQ(room->playbackVM()->state(), QVTPlaybackStatePaused);
}

// ---- Whiteboard ----

struct WhiteboardCase {
    // The flag picks one of two addresses, and the expected path says which one the whiteboard
    // ends up with. The old and new paths differ so that a mix-up shows.
    const char* name;
    std::uint64_t status;
    const char* newScribble;
    const char* newPath;  // under the test server; none for a blank address
    const char* oldPath;
    const char* expectedPath;  // none: no server
};

class RoomWhiteboard : public RoomMediaTest, public ::testing::WithParamInterface<WhiteboardCase> {};

TEST_P(RoomWhiteboard, ConnectsToTheAddressTheClassNames) {
    const auto& c = GetParam();
    info.setRoomStatus(c.status);
    // A null path becomes a single space, not a missing key. This checks that blank text counts as
    // no server.
    auto address = [&](const char* path) { return path ? server.base() + path : std::string(" "); };
    setClass({{"newScribble", c.newScribble},
              {"newScribbleServerUrl", address(c.newPath)},
              {"scribbleServerUrl", address(c.oldPath)},
              {"scribbleport", "9100"}});
    // Stops before the channel answers, since the whiteboard and its sync manager already exist at
    // this stage of the join.
    joinToChannel();
    const auto& doodle = room->doodleVM();
    ASSERT_TRUE(doodle->doodleCreated());
    EXPECT_EQ(doodle->serverUrl(), c.expectedPath ? std::optional(server.base() + c.expectedPath) : std::nullopt);
    EXPECT_EQ(doodle->port(), "9100");
    ASSERT_TRUE(room->doodleSyncManager());
    // The document view model and the room must share one sync manager, and that manager must hold
    // the room's own whiteboard. Two separate objects would pass a mere null check.
    EXPECT_EQ(room->documentVM()->doodleSyncManager(), room->doodleSyncManager());
    EXPECT_EQ(room->doodleSyncManager()->doodleVM(), doodle);
}

// The chosen address is final: with newScribble true and a blank new address, the old server is
// not used as a fallback, and the same holds the other way round. An ended class gets no server
// whatever it names.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomWhiteboard,
    ::testing::Values(WhiteboardCase{"new_server", 2, "true", "/wb-new", "/wb-old", "/wb-new"},
                      WhiteboardCase{"old_server", 2, "false", "/wb-new", "/wb-old", "/wb-old"},
                      WhiteboardCase{"new_server_blank", 2, "true", nullptr, "/wb-old", nullptr},
                      WhiteboardCase{"old_server_blank", 2, "false", "/wb-new", nullptr, nullptr},
                      WhiteboardCase{"ended_class", 3, "true", "/wb-new", "/wb-old", nullptr}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- The published stream id ----

struct StreamIdCase {
    const char* name;
    bool lightWeight;
    bool deri51;
    const char* appId;
    const char* expected;
};

class RoomPublishStreamId : public RoomMediaTest, public ::testing::WithParamInterface<StreamIdCase> {};

TEST_P(RoomPublishStreamId, NamesTheOwnStreamWithTheUserSecondToLast) {
    const auto& c = GetParam();
    info.setAppID(c.appId);
    // Has to be set before joinRoom, which makes the room and hands it these switches.
    feature->Deri51 = c.deri51;
    setClass({{"lightLevel", c.lightWeight}});
    joinRoom();
    EXPECT_EQ(room->publishStreamId(), c.expected);
    // The recording view model names the same stream on the Zundra line.
    EXPECT_EQ(room->recordingVM()->splicePublishStreamId(3), c.expected);
}

// The light-weight id is app id, room, app id, user and a final 1, joined by underscores. Without
// the Deri51 switch the room part is the room UUID, here R1_A1, giving A1_R1_A1_A1_U1_1; with it
// the part is R1, giving A1_R1_A1_U1_1. The other rows leave the app id out and begin with an
// underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomPublishStreamId,
    ::testing::Values(StreamIdCase{"full_weight", false, false, "A1", "_R1_U1_1"},
                      StreamIdCase{"full_weight_deri51", false, true, "A1", "_R1_U1_1"},
                      StreamIdCase{"light_weight_deri51", true, true, "A1", "A1_R1_A1_U1_1"},
                      StreamIdCase{"light_weight_room_uuid", true, false, "A1", "A1_R1_A1_A1_U1_1"},
                      StreamIdCase{"light_weight_no_app_id", true, true, "", "_R1_U1_1"}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- The stream configuration ----

// Base seat and gather settings every engine's configuration starts from.
boost::json::object seatSettings() {
    // The app ids and keys are all different, so a test can tell which field a configuration was
    // filled from. The seat resolution has odd sides to show the rounding: 321 by 239 becomes 322
    // by 240, while the even 160 by 120 stays as it is.
    return boost::json::object{{"seatFps", 15},
                               {"seatResolution", "321*239"},
                               {"seatCaptureBitrate", 600000},
                               {"gatherCaptureFps", 10},
                               {"gatherCaptureBitrate", 300000},
                               {"gatherEncodedResolution", "160*120"},
                               {"recordurl", "rtmp://127.0.0.1/rec"},
                               {"videomirrormode", 1},
                               {"musicmode", true},
                               {"streamSdkAppId", "SA"},
                               {"streamSdkSignKey", "SK"},
                               {"streamSdkBusinessType", 7},
                               {"lianMaiStreamSdkAppId", "LA"},
                               {"lianMaiStreamSdkSignKey", "LK"},
                               {"trtcSdkAppId", "TA"},
                               {"trtcUserSig", "TS"}};
}

// Pairs the class's service words with the engine they select: 1 for ZegoAVKit, 2 for TRTC, 3 for
// Zundra. Room type 5 is the large class, which follows the second word instead of the first.
struct StreamConfigCase {
    const char* name;
    std::uint64_t roomType;
    const char* streamService;
    const char* lianMai;  // lianMaiStreamServiceNew
    bool lightWeight;
    std::uint64_t engine;  // 0: no configuration
    const char* appId;
    const char* signKey;  // TRTC and ZegoAVKit
    std::uint64_t bitRate;
};

class RoomStreamConfig : public RoomMediaTest, public ::testing::WithParamInterface<StreamConfigCase> {};

TEST_P(RoomStreamConfig, FollowsTheServiceWordOfTheClass) {
    const auto& c = GetParam();
    info.setRoomType(c.roomType);
    auto fields = seatSettings();
    // Laid over the shared settings, so rows differ only in the two service words and the weight.
    fields["streamService"] = c.streamService;
    fields["lianMaiStreamServiceNew"] = c.lianMai;
    fields["lightLevel"] = c.lightWeight;
    setClass(fields);
    joinToChannel();
    // Built a second time by calling the room directly. The join has already given the manager a
    // configuration, and the two must be equal field by field.
    const auto config = room->liveStreamConfigFromClassConfig();
    const auto& manager = room->liveStreamManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->targetLiveStreamType(), c.engine);
    // A word that names no engine leaves a manager without a configuration, and the room still
    // reaches the channel join. The remaining row values are not compared.
    if (c.engine == 0) {
        EXPECT_FALSE(config);
        EXPECT_FALSE(manager->streamConfig());
        return;
    }
    ASSERT_TRUE(config);
    ASSERT_TRUE(manager->streamConfig());
    EXPECT_EQ(*manager->streamConfig(), *config);

    EXPECT_EQ(config->fps, 15u);
    EXPECT_EQ(config->appId, c.appId);
    EXPECT_EQ(config->captureResolution, (CGSize{322, 240}));
    EXPECT_EQ(config->encodeResolution, (CGSize{322, 240}));
    EXPECT_EQ(config->gatherCaptureFps, 10u);
    // Unlike the seat bit rate, the gather bit rate keeps the class's number for each engine.
    EXPECT_EQ(config->gatherCaptureBitrate, 300000u);
    EXPECT_EQ(config->gatherResolution, (CGSize{160, 120}));
    EXPECT_TRUE(config->enableSoftAEC);
    EXPECT_EQ(config->rtmpRecordUrl, "rtmp://127.0.0.1/rec");
    EXPECT_TRUE(config->enablePreviewMirror);
    // ZegoAVKit takes the class's 600000 unchanged; TRTC and Zundra take a thousandth of it, 600.
    EXPECT_EQ(config->bitRate, c.bitRate);
    // The TRTC record does not take the room's stream count.
    EXPECT_EQ(config->streamCount, c.engine == 2 ? 0u : 6u);
    EXPECT_TRUE(config->musicmodel);

    // The cast checks the concrete configuration type, which the shared fields above cannot show.
    if (c.engine == 1) {
        auto zego = std::dynamic_pointer_cast<QVTZegoLiveStreamConfig>(config);
        ASSERT_TRUE(zego);
        EXPECT_EQ(zego->appSignKey, c.signKey);
        EXPECT_EQ(zego->businessType, 7u);
        EXPECT_TRUE(zego->hardwareDecoder);
        EXPECT_FALSE(zego->hardwareEncoder);
        EXPECT_TRUE(zego->enableCaptureMirror);
    } else if (c.engine == 2) {
        auto trtc = std::dynamic_pointer_cast<QVTTRTCLiveStreamConfig>(config);
        ASSERT_TRUE(trtc);
        EXPECT_EQ(trtc->appSignKey, c.signKey);
        EXPECT_NE(trtc->logPath.find("TRTClogs"), std::string::npos);
        EXPECT_TRUE(trtc->enableCaptureMirror);
    } else {
        auto zundra = std::dynamic_pointer_cast<QVTZundraLiveStreamConfig>(config);
        ASSERT_TRUE(zundra);
        EXPECT_EQ(zundra->roomId, room->info().roomUUID());
        // The room UUID depends on the weight: a light-weight class appends the app id to the room
        // id, giving R1_A1, and a full-weight one uses R1 alone.
        EXPECT_EQ(zundra->roomId, c.lightWeight ? "R1_A1" : "R1");
        EXPECT_EQ(zundra->userId, "U1");
        EXPECT_EQ(zundra->businessAppId, c.lightWeight ? "A1" : "");
        EXPECT_EQ(zundra->streamId, room->publishStreamId());
    }
}

// A small class takes its app id from the general stream fields. A large one takes LA and LK for
// ZegoAVKit but TA for TRTC. The Zundra rows leave the signing key empty because that branch does
// not compare it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomStreamConfig,
    ::testing::Values(
        StreamConfigCase{"zego", 2, "zego", "", false, 1, "SA", "SK", 600000},
        StreamConfigCase{"zego_large_class", 5, "trtc", "zego", false, 1, "LA", "LK", 600000},
        // A "trtc" class carries its user signature in place of the signing key.
        StreamConfigCase{"trtc", 2, "trtc", "", false, 2, "SA", "TS", 600},
        StreamConfigCase{"trtc_large_class", 5, "zego", "trtc", false, 2, "TA", "TS", 600},
        StreamConfigCase{"zundra", 3, "zundra", "", false, 3, "SA", "", 600},
        StreamConfigCase{"zundra_light_weight", 2, "zundra", "", true, 3, "SA", "", 600},
        StreamConfigCase{"unknown_word", 2, "agora", "zego", false, 0, "", "", 0},
        // The large class reads only its own word, even when the class's word names an engine.
        StreamConfigCase{"large_class_without_its_word", 5, "zego", "", false, 0, "", "", 0}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- Media side information ----

TEST_F(RoomMediaTest, OnlyTheTeachersStreamCarriesSideInformationToTheMessageCenter) {
    joinRoom();
    Log heard;
    // An api word the message center does not know comes out on this subject, so a made-up probe
    // shows whether the data was handed on, without setting off any reaction.
    auto probes = room->messageCenter()->unhandledMessageSubject().subscribeNext(
        [&](const boost::json::object& m) { heard.push_back(field(m, "n")); });
    auto leaves = room->messageCenter()->leaveSubject().subscribeNext(
        [&](const QVTLRLeaveMessage& m) { heard.push_back("leave:" + m.actorId); });
    // The delegate is the object the media back-end would call, so calling it directly takes the
    // back-end's own queueing out of the test.
    auto proxy = room->liveStreamManager()->delegate().lock();
    ASSERT_TRUE(proxy);

    struct Case {
        const char* data;
        const char* stream;
        const char* heard;  // none: dropped
    };
    // The owner is the part before the last underscore: _R1_T1_1 and T1_1 both belong to T1, while
    // T1 alone has no such part and is dropped. The own stream, U1, is dropped like any other
    // student's. Each probe has its own number, so a wrong delivery can be traced to its row.
    const Case cases[] = {
        {R"({"api":"probe","n":1})", "_R1_T1_1", "1"},
        {R"({"api":"probe","n":2})", "A1_R1_A1_T1_1", "2"},
        {R"({"api":"probe","n":3})", "_R1_S2_1", nullptr},
        {R"({"api":"probe","n":4})", "_R1_U1_1", nullptr},
        // A TRTC stream id names its owner before the kind.
        {R"({"api":"probe","n":5})", "T1_1", "5"},
        {R"({"api":"probe","n":9})", "S2_1", nullptr},
        {R"({"api":"probe","n":10})", "T1", nullptr},
        {R"({"api":"probe","n":6})", "", nullptr},
        {R"({"api":"probe","n":7})", "   ", nullptr},
        {" \t ", "_R1_T1_1", nullptr},
        {"", "_R1_T1_1", nullptr},
        // Handed on with its sender: the teacher's stream announces only the teacher.
        {R"({"api":"leave","actorId":"T1","actorType":"teacher"})", "_R1_T1_1", "leave:T1"},
        {R"({"api":"leave","actorId":"S2","actorType":"student"})", "_R1_T1_1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " on " + c.stream);
        heard.clear();
        proxy->onRecvMediaSideInfoWithData(c.data, c.stream);
        // Compared at once, which holds because this path delivers during the call.
        EXPECT_EQ(heard, c.heard ? Log{c.heard} : Log{});
    }

    // The same from the media back-end itself.
    heard.clear();
    stream()->receiveMediaSideInfo(R"({"api":"probe","n":8})", "_R1_T1_1");
    stream()->receiveMediaSideInfo(R"({"api":"probe","n":9})", "_R1_S2_1");
    ASSERT_TRUE(runUntil([&] { return !heard.empty(); }));
    // The back-end delivers later, and the wait above ends at the first message. Running the rest
    // of the queue gives a wrongly forwarded second one the chance to appear.
    settle();
    EXPECT_EQ(heard, Log{"8"});
}

// ---- Signalling reactions ----

TEST_F(RoomMediaTest, ForcedExitLeavesWithReason3AndStopsTheUsersDrawing) {
    joinRoom();
    const auto doodle = room->doodleVM();
    // Drawing is switched on first, so that finding it off after the exit shows a change and not
    // the starting state.
    doodle->setDoodleArea(doodle->documentDoodleAreaId(), true);
    // Forgets the traffic of the join, so the routes read below come from the exit alone.
    channels[0]->sent.clear();
    room->messageCenter()->forceExitSubject().sendNext(Unit{});
    ASSERT_TRUE(runUntil([&] { return !only(recorder->log, "didLeave").empty(); }));
    EXPECT_EQ(only(recorder->log, "willLeave"), Log{"willLeave:3"});
    EXPECT_TRUE(room->isLoginOtherDevice());
    EXPECT_TRUE(room->recordingVM()->forceExit());
    EXPECT_FALSE(doodle->isUserEnabledOnArea(doodle->documentDoodleAreaId()));
    const Log sent = channels[0]->routes();
    // A forced exit is not announced to the others: no leave is broadcast, though the channel
    // itself is still left, exactly once.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "broadcast:leave"), 0) << ::testing::PrintToString(sent);
    EXPECT_EQ(channels[0]->leaves, 1);
    EXPECT_FALSE(room->liveStreamManager()->isInChannel());
}

TEST_F(RoomMediaTest, TheTeachersLeaveResetsTheDocumentsAndSeatsTheStudent) {
    joinRoom();
    const auto& manager = room->liveStreamManager();
    EXPECT_EQ(manager->currentRecordPlayMode(), QVTLiveStreamPlayModeSeat);
    room->setGatherMode(true);
    EXPECT_EQ(manager->currentRecordPlayMode(), QVTLiveStreamPlayModeGather);
    // The stream channel's join lets the documents' held commands run.
    ASSERT_TRUE(runUntil([&] { return room->documentVM()->isAvaliable(); }));

    // A leave by someone who is not the teacher comes first, and must leave both the documents and
    // the gather mode alone.
    QVTLRLeaveMessage other;
    other.actorId = "S2";
    room->messageCenter()->leaveSubject().sendNext(other);
    EXPECT_TRUE(room->documentVM()->isAvaliable());
    EXPECT_EQ(manager->currentRecordPlayMode(), QVTLiveStreamPlayModeGather);

    QVTLRLeaveMessage teacher;
    // T1 is the teacher named in the room info; matching that id is what sets off the reset.
    teacher.actorId = "T1";
    room->messageCenter()->leaveSubject().sendNext(teacher);
    EXPECT_FALSE(room->documentVM()->isAvaliable());
    EXPECT_EQ(manager->currentRecordPlayMode(), QVTLiveStreamPlayModeSeat);
    // The manager's mode and the own stream user's mode are kept in two places and must agree
    // after the reset.
    EXPECT_EQ(room->recordingVM()->recordUser()->playMode, QVTLiveStreamPlayModeSeat);

    // Gather mode off asks for the seat again, and stays there.
    room->setGatherMode(true);
    room->setGatherMode(false);
    // Switching gather off returns to the seat mode, and doing it again when already in the seat
    // changes nothing.
    EXPECT_EQ(manager->currentRecordPlayMode(), QVTLiveStreamPlayModeSeat);
    room->setGatherMode(false);
    EXPECT_EQ(manager->currentRecordPlayMode(), QVTLiveStreamPlayModeSeat);
}

TEST_F(RoomMediaTest, AChangeStreamOrderMovesOnlyTheOwnStream) {
    joinRoom();
    const auto& manager = room->liveStreamManager();
    const std::string own = room->publishStreamId();
    ASSERT_EQ(own, "_R1_U1_1");
    struct Case {
        const char* name;
        std::string streamUrl;
        std::uint64_t playMode;
        std::uint64_t expected;
    };
    // The rows run against one room and build on each other. The last expects the preview mode
    // because the row before it set that mode and an order for another stream must not undo it.
    const Case cases[] = {
        {"another_stream", "_R1_S2_1", QVTLiveStreamPlayModeHighQuality, QVTLiveStreamPlayModeSeat},
        {"no_stream", "", QVTLiveStreamPlayModeHighQuality, QVTLiveStreamPlayModeSeat},
        {"own_stream", own, QVTLiveStreamPlayModeHighQuality, QVTLiveStreamPlayModeHighQuality},
        {"own_stream_preview", own, QVTLiveStreamPlayModePreview, QVTLiveStreamPlayModePreview},
        {"another_stream_again", "_R1_S2_1", QVTLiveStreamPlayModeSeat, QVTLiveStreamPlayModePreview},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVTLRChangeStreamMessage message;
        message.streamUrl = c.streamUrl;
        message.playMode = c.playMode;
        room->messageCenter()->changeStreamSubject().sendNext(message);
        EXPECT_EQ(manager->currentRecordPlayMode(), c.expected);
    }
    // The engine took the high-quality and the preview settings, nothing else.
    EXPECT_EQ(stream()->publishConfigs().size(), 2u);
    // An absent message is accepted and leaves the mode as it was.
    room->handleChangeStreamMessage(std::nullopt);
    EXPECT_EQ(manager->currentRecordPlayMode(), QVTLiveStreamPlayModePreview);
}

// What the room sends when another participant joins, by room type. An empty list means the room
// stays silent.
struct JoinAckCase {
    const char* name;
    std::uint64_t roomType;
    Log expected;  // what goes out after the joiner's join, in order
};

class RoomJoinAck : public RoomMediaTest, public ::testing::WithParamInterface<JoinAckCase> {};

TEST_P(RoomJoinAck, AcknowledgesAnotherParticipantsJoin) {
    const auto& c = GetParam();
    info.setRoomType(c.roomType);
    info.setGroupId(std::string("G1"));
    info.setGrougName(std::string("Blue"));
    // The large class reads this word alone, so without it that row would run with no engine at
    // all.
    setClass({{"lianMaiStreamServiceNew", "zego"}});
    joinRoom();
    // The own join still has messages on the queue. They are run off before the log is cleared, or
    // they would be counted as answers to the joiner.
    settle();
    auto& channel = *channels[0];
    channel.sent.clear();
    QVTLRJoinMessage join;
    join.actorId = "S2";
    join.actorName = "Bo";
    join.actorType = QVTUserRoleStudent;
    room->messageCenter()->joinSubject().sendNext(join);
    settle();
    EXPECT_EQ(channel.routes(), c.expected);
    // The large class sends nothing, so there is no first message to take apart.
    if (c.expected.empty()) return;
    // The acknowledgement is the first message in both expected lists, and it carries the local
    // user and group, not the joiner's.
    const auto ack = channel.sent.front().object();
    EXPECT_EQ(field(ack, "actorId"), R"("U1")");
    EXPECT_EQ(field(ack, "actorName"), R"("Ann")");
    EXPECT_EQ(field(ack, "roomId"), R"("R1")");
    EXPECT_EQ(field(ack, "version"), "7");
    EXPECT_EQ(field(ack, "groupId"), R"("G1")");
    EXPECT_EQ(field(ack, "groupName"), R"("Blue")");
}

const Log kAckThenDevices{"send:joinAck->S2", "send:updateStreamDeviceStatus->S2", "send:updateStreamDeviceStatus->S2"};
// Room types 3 and 4 also announce the own stream. That goes to everyone, while the
// acknowledgement and the two device states are addressed to the joiner.
const Log kAckAddStreamThenDevices{"send:joinAck->S2", "broadcast:addStream", "send:updateStreamDeviceStatus->S2",
                                   "send:updateStreamDeviceStatus->S2"};

INSTANTIATE_TEST_SUITE_P(Cases, RoomJoinAck,
                         ::testing::Values(JoinAckCase{"one_to_one", 1, kAckThenDevices},
                                           JoinAckCase{"small_class", 2, kAckThenDevices},
                                           JoinAckCase{"grouped_class", 3, kAckAddStreamThenDevices},
                                           JoinAckCase{"two_teacher", 4, kAckAddStreamThenDevices},
                                           JoinAckCase{"large_class", 5, Log{}}),
                         [](const auto& i) { return std::string(i.param.name); });

// A joiner's role and service word, with whether the room was joined by then, and whether the
// class should be read again for a new engine.
struct TeacherJoinCase {
    const char* name;
    std::uint64_t actorType;
    const char* streamService;
    bool joined;
    bool changes;
};

class RoomTeacherJoin : public RoomMediaTest, public ::testing::WithParamInterface<TeacherJoinCase> {};

TEST_P(RoomTeacherJoin, ChangesTheEngineOnlyForATeacherOnAnotherServiceWhileJoined) {
    const auto& c = GetParam();
    if (c.joined) {
        joinRoom();
    } else {
        joinToChannel();
    }
    ASSERT_EQ(room->liveStreamManager()->targetLiveStreamType(), 1u);
    // The server answers with the other service in the rows that expect no change too. A re-read
    // that should not happen would then show in both the request count and the engine.
    setClass({{"streamService", "trtc"}});
    QVTLRJoinMessage join;
    join.actorId = "T1";
    join.actorType = c.actorType;
    join.streamService = c.streamService;
    room->messageCenter()->joinSubject().sendNext(join);
    if (c.changes) {
        ASSERT_TRUE(runUntil([&] { return room->liveStreamManager()->targetLiveStreamType() == 2; }));
        // One read for the join and one for the change. The engine follows this second answer; the
        // joiner's word merely prompts the re-read.
        EXPECT_EQ(server.count(kClassPath), 2u);
        EXPECT_EQ(room->classConfig()->streamService, "trtc");
    } else {
        // Everything queued has to run before the counts can show that no second read was made.
        settle();
        EXPECT_EQ(server.count(kClassPath), 1u);
        EXPECT_EQ(room->liveStreamManager()->targetLiveStreamType(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomTeacherJoin,
                         ::testing::Values(TeacherJoinCase{"teacher_other_service", 2, "trtc", true, true},
                                           TeacherJoinCase{"teacher_same_service", 2, "zego", true, false},
                                           TeacherJoinCase{"teacher_no_service", 2, "", true, false},
                                           TeacherJoinCase{"teacher_unknown_service", 2, "agora", true, false},
                                           TeacherJoinCase{"student_other_service", 1, "trtc", true, false},
                                           TeacherJoinCase{"teacher_before_joined", 2, "trtc", false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RoomMediaTest, AStreamServiceChangeRereadsTheClassAndMovesTheEngine) {
    joinRoom();
    // A failed re-read changes nothing.
    failClass();
    room->messageCenter()->streamServiceTypeSubject().sendNext("trtc");
    // The join made the first request and the failed re-read two more, so a failed read is tried
    // once again before it is given up. The successful re-read later adds one, which makes 4.
    ASSERT_TRUE(runUntil([&] { return server.count(kClassPath) == 3; }));
    settle();
    EXPECT_EQ(room->liveStreamManager()->targetLiveStreamType(), 1u);
    // The room keeps the last configuration it read successfully, so the engine and the class
    // configuration still agree after the failure.
    EXPECT_EQ(room->classConfig()->streamService, "zego");

    auto fields = seatSettings();
    fields["streamService"] = "trtc";
    setClass(fields);
    room->messageCenter()->streamServiceTypeSubject().sendNext("trtc");
    // The new line is joined a moment (on the clock) after the old one was left.
    ASSERT_TRUE(runUntil([&] {
        // The new stream is joined from a timer on the test's clock. Waiting without moving the
        // clock would never get there, so each round steps it by 0.1.
        advance(0.1);
        return stream() && stream()->liveStreamType() == 2 && stream()->inChannel();
    }));
    EXPECT_EQ(server.count(kClassPath), 4u);
    auto config = std::dynamic_pointer_cast<QVTTRTCLiveStreamConfig>(room->liveStreamManager()->streamConfig());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->appSignKey, "TS");
    EXPECT_EQ(config->bitRate, 600u);
    // Changing the engine happens beneath the room: its own join state is not touched.
    EXPECT_EQ(room->state(), QVTLiveRoomStep::Joined);
}

// Rooms in one process, one after another: each makes its back-ends from the factory it was given;
// none installs into the shared one, so nothing of a room reaches the next.
TEST_F(RoomMediaTest, EachRoomMakesItsBackEndsFromItsOwnFactory) {
    joinRoom();
    ASSERT_TRUE(stream());
    // Looks at the shared registry for all three engine numbers. A room that installed its
    // back-end there would pass it on to later rooms.
    for (std::uint64_t type : {1, 2, 3}) EXPECT_FALSE(QVTLiveStream::hasBackEnd(type)) << type;
    std::weak_ptr<QVTLiveRoom> gone = room;
    room->leave();
    room.reset();
    // The first room may hold on to itself until its leave is finished. Waiting for it to be
    // destroyed makes sure that the second room starts with nothing of the first still running.
    ASSERT_TRUE(runUntil([&] { return !gone.lock(); }));

    std::vector<std::shared_ptr<testing::AnsweringLiveStream>> made;
    auto own = std::make_shared<QVTLiveStreamFactory>();
    // This factory has a maker for engine 1 alone, the one the default class selects. Each stream
    // it makes is recorded, so the test can compare the room's stream with its own.
    own->setMaker(1, [&](std::uint64_t type, std::shared_ptr<QVTLiveStreamConfig> config) -> std::shared_ptr<QVTLiveStream> {
        made.push_back(std::make_shared<testing::AnsweringLiveStream>(type, std::move(config)));
        return made.back();
    });
    // Must be set before makeRoom, which collects the services for the new room.
    roomServices.liveStreamFactory = own;
    room = makeRoom();
    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return channels.size() == 2 && channels.back()->joins == 1; }));
    channels.back()->answerJoin();
    ASSERT_TRUE(runUntil([&] { return !made.empty() && made[0]->inChannel(); }));
    // Exactly one stream was made, and the next check shows it is the one the room uses.
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(stream(), made[0]);
    for (std::uint64_t type : {1, 2, 3}) EXPECT_FALSE(QVTLiveStream::hasBackEnd(type)) << type;
}

TEST_F(RoomMediaTest, TheTeachersConfigurationReachesTheRoomViewModel) {
    joinRoom();
    struct Case {
        const char* name;
        std::optional<std::int64_t> on;  // none: no command
        const char* expected;
    };
    // The number becomes a yes or no: 1 and 3 both give true and 0 gives false. A message without
    // a command is reported as false, not skipped.
    const Case cases[] = {
        {"on", 1, R"({"studentmicallow":true})"},
        {"other_number", 3, R"({"studentmicallow":true})"},
        {"off", 0, R"({"studentmicallow":false})"},
        {"no_command", std::nullopt, R"({"studentmicallow":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->log.clear();
        QVTTeacherConfigMessage message;
        message.api = "teacherconfig";
        if (c.on) message.command = QVTTeacherConfigCommand{"studentmicallow", *c.on, 0};
        room->messageCenter()->teacherConfigSubject().sendNext(message);
        // The list has one entry, so each message must reach the delegate exactly once, and during
        // the call.
        EXPECT_EQ(only(recorder->log, "teacherConfig"), Log{std::string("teacherConfig:") + c.expected});
    }
}

// ---- Large class on TRTC ----

struct LargeClassCase {
    const char* name;
    std::uint64_t roomType;
    const char* lianMai;
    bool largeTRTC;
};

class RoomLargeClass : public RoomMediaTest, public ::testing::WithParamInterface<LargeClassCase> {};

TEST_P(RoomLargeClass, TheRTCRoomOfALargeTRTCClassIsTheDelegates) {
    const auto& c = GetParam();
    info.setRoomType(c.roomType);
    // 11 is 8 + 2 + 1: streams and documents without the whiteboard, plus the bit that asks for no
    // view model.
    info.setModule(11);
    setClass({{"lianMaiStreamServiceNew", c.lianMai}});
    joinToChannel();
    channels[0]->answerJoin();
    EXPECT_EQ(room->isLargeTRTC(), c.largeTRTC);
    ASSERT_TRUE(runUntil([&] { return server.count(kMirrorPath) == 1; }));
    // The large class prepares the engine and enters its RTC room only when asked.
    settle();
    ASSERT_TRUE(stream());
    EXPECT_TRUE(stream()->prepared());
    // Preparing and entering are separate steps here. The engine is ready after the join, but the
    // room is not entered until the call below.
    EXPECT_FALSE(stream()->inChannel());

    room->joinChannelForLargeClassAndTRTC();
    settle();
    // With ZegoAVKit the same call does nothing: the stream stays outside and the delegate hears
    // nothing.
    EXPECT_EQ(stream()->inChannel(), c.largeTRTC);
    EXPECT_EQ(only(recorder->log, "trtcLarge"), c.largeTRTC ? Log{"trtcLargeJoin"} : Log{});
    // Not the small classes' mirror-image request.
    EXPECT_EQ(server.count(kMirrorPath), 1u);

    room->leaveChannelForLargeClassAndTRTC();
    settle();
    EXPECT_FALSE(stream()->inChannel());
    // The log still holds the join entry, so the comparison also fixes the order of the two
    // callbacks.
    EXPECT_EQ(only(recorder->log, "trtcLarge"), c.largeTRTC ? (Log{"trtcLargeJoin", "trtcLargeLeave"}) : Log{});
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomLargeClass,
                         ::testing::Values(LargeClassCase{"trtc", 5, "trtc", true},
                                           LargeClassCase{"zego", 5, "zego", false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RoomMediaTest, ASmallClassStreamJoinFetchesTheMirrorImage) {
    setClass({{"lianMaiStreamServiceNew", "trtc"}});
    joinRoom();
    // The class names TRTC in the large-class word, but the room type is small, so it does not
    // count as a large TRTC class.
    EXPECT_FALSE(room->isLargeTRTC());
    // Once after the load and once for the stream channel.
    ASSERT_TRUE(runUntil([&] { return server.count(kMirrorPath) == 2; }));
    EXPECT_TRUE(only(recorder->log, "trtcLarge").empty());
    room->joinChannelForLargeClassAndTRTC();
    settle();
    // The large-class call has no effect in a small class: the stream keeps the single join made
    // by the room itself.
    EXPECT_EQ(stream()->joinCount(), 1);
}

struct StreamLeaveCase {
    const char* name;
    std::uint64_t roomType;
    bool releasesTheRoom;  // the stream channel's leave ends the room's hold on itself
};

// Checks which event lets a leaving room go. For a small class the end of the stream channel is
// enough; a large TRTC class reports that end to its delegate and stays alive until the control
// channel has answered.
class RoomStreamLeave : public RoomMediaTest, public ::testing::WithParamInterface<StreamLeaveCase> {};

TEST_P(RoomStreamLeave, TheStreamChannelsLeaveEndsTheLeaveExceptForALargeTRTCClass) {
    const auto& c = GetParam();
    info.setRoomType(c.roomType);
    setClass({{"lianMaiStreamServiceNew", "trtc"}});
    joinToChannel();
    channels[0]->answerJoin();
    if (c.roomType == QVTCoreRoomTypeLargeClass) {
        // A large class enters its stream channel only on request, so the test asks for it;
        // without this there would be no stream leave to observe.
        room->joinChannelForLargeClassAndTRTC();
        ASSERT_TRUE(runUntil([&] { return !only(recorder->log, "trtcLargeJoin").empty(); }));
    } else {
        ASSERT_TRUE(runUntil([&] { return stream() && stream()->inChannel(); }));
    }
    // The control channel never answers the leave: only the stream channel's leave can end it.
    channels[0]->answerLeave = false;
    std::weak_ptr<QVTLiveRoom> weak = room;
    ASSERT_TRUE(room->leave());
    // Drops the test's own reference. From here on the room exists only as long as it holds on to
    // itself, which the weak pointer makes visible.
    room.reset();
    settle();
    EXPECT_EQ(weak.expired(), c.releasesTheRoom);
    EXPECT_EQ(only(recorder->log, "trtcLargeLeave").size(), c.releasesTheRoom ? 0u : 1u);
    // The delegate hears of no finished leave in either row, since the control channel has not
    // answered.
    EXPECT_TRUE(only(recorder->log, "didLeave").empty());
    // Let the held room go before the next test.
    if (auto held = weak.lock()) {
        // Gives the missing leave answer by hand through the channel's delegate. The strong
        // reference ends with this block, which the wait below needs in order to see the room
        // gone.
        if (auto d = held->messageChannel()->delegate().lock()) d->didLeaveRoom();
    }
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomStreamLeave,
                         ::testing::Values(StreamLeaveCase{"small_class", 2, true},
                                           StreamLeaveCase{"large_trtc_class", 5, false}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvt
