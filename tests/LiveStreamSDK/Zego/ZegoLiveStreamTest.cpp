/*
 * Runs the Zego back-end on a test hub that connects several kits in one process, and checks what
 * the delegates hear and what state remains. Each client has its own kit holder, back-end and
 * event record, so a teacher and a student can meet in one room. The hub must be installed before
 * a client is made. Tests then join, publish or play, move the manual clock in small steps with
 * the hub and main queue emptied in between, and wait for events. Other tests cover the holder's
 * shared use, retries, error codes, the view index pool and the log.
 */
#include "LiveStreamSDK/Zego/QVTZegoLiveStream.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/Zego/ZegoTestHub.h"  // tests/Platform/Zego

#include "support/TestSupport.h"

#include "Base/Logging/QVTBaseLog.h"
#include "Base/Logging/QVTLogger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <string>
#include <vector>

namespace qvt {
namespace {

using testing::ZegoTestHub;

// Keeps one list per kind of event instead of a common one, so a test can count a kind without
// regard to the others. Errors are reduced to their codes and stalls to their lengths in seconds.
struct Events final : QVTLiveStreamDelegate, QVTLiveStreamSideMsgDelegate {
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> joins;
    int leaves = 0;
    std::vector<std::string> publishOk, playOk;
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> publishStops, playStops;
    std::vector<std::pair<std::string, QVTLiveStreamNetworkInfo>> playStats;
    std::vector<QVTLiveStreamNetworkInfo> publishStats;
    std::vector<std::uint64_t> publishVolumes;
    std::vector<std::pair<std::string, std::uint64_t>> playVolumes;
    std::vector<std::pair<std::int64_t, std::int64_t>> deviceErrors;
    std::vector<std::pair<std::string, double>> videoStalls, audioStalls;
    std::vector<std::pair<std::string, std::string>> sideInfo;

    // No value means success, which stays distinct from an error whose code is 0.
    static std::optional<std::int64_t> code(const std::optional<QVTError>& e) {
        return e ? std::optional<std::int64_t>(e->code()) : std::nullopt;
    }
    void onJoinChannel(const std::string& c, const std::optional<QVTError>& e) override {
        EXPECT_TRUE(isMainThread());
        joins.emplace_back(c, code(e));
    }
    void onLeaveChannel(const std::string&) override { ++leaves; }
    void onPublishStreamSuccess(const std::string& id, const std::string&) override { publishOk.push_back(id); }
    void onPublishStreamStop(const std::string& id, const std::string&, const std::optional<QVTError>& e) override {
        publishStops.emplace_back(id, code(e));
    }
    void onPlayStreamSuccess(const std::string& id, const std::string&) override {
        EXPECT_TRUE(isMainThread());
        playOk.push_back(id);
    }
    void onPlayStreamStop(const std::string& id, const std::string&, const std::optional<QVTError>& e) override {
        playStops.emplace_back(id, code(e));
    }
    void onUpdatePublishNetWorkInfo(const QVTLiveStreamNetworkInfo& info) override { publishStats.push_back(info); }
    void onUpdatePlayStream(const std::string& id, const QVTLiveStreamNetworkInfo& info) override {
        playStats.emplace_back(id, info);
    }
    void onUpdatePublishAudioVolume(std::uint64_t v) override { publishVolumes.push_back(v); }
    void onUpdatePlayStreamAudioVolume(const std::string& id, std::uint64_t v) override { playVolumes.emplace_back(id, v); }
    void onDeviceError(std::int64_t kind, const QVTError& e) override { deviceErrors.emplace_back(kind, e.code()); }
    void onVideoStopBuffer(const std::string& id, TimeInterval start, TimeInterval end) override {
        videoStalls.emplace_back(id, end - start);
    }
    void onAudioStopBuffer(const std::string& id, TimeInterval start, TimeInterval end) override {
        audioStalls.emplace_back(id, end - start);
    }
    void onRecvMediaSideInfoWithData(const std::string& data, const std::string& stream) override {
        EXPECT_TRUE(isMainThread());
        sideInfo.emplace_back(data, stream);
    }
};

// The default signature is valid Base64, which the holder test decodes to "secret". Tests that
// need another signature or a failing one pass their own.
std::shared_ptr<QVTZegoLiveStreamConfig> zegoConfig(std::string sign = "c2VjcmV0") {
    auto c = std::make_shared<QVTZegoLiveStreamConfig>();
    c->appId = "1234";
    c->appSignKey = std::move(sign);
    // Capture and encoding share one size, so the picture that arrives has the 64 by 48 the tests
    // look for.
    c->encodeResolution = c->captureResolution = {64, 48};
    c->fps = 10;
    c->bitRate = 200000;
    c->streamCount = 6;
    return c;
}

// One client: its own kit holder (so two meet in one process), its back-end and what it heard.
struct Client {
    // The member initialisers run before the constructor body, so the holder and the event record
    // exist when the back-end is made from them.
    std::shared_ptr<QVTZegoPlayer> holder = QVTZegoPlayer::make();
    std::shared_ptr<QVTZegoLiveStream> stream;
    std::shared_ptr<Events> events = std::make_shared<Events>();

    explicit Client(std::shared_ptr<QVTZegoLiveStreamConfig> config = zegoConfig()) {
        stream = QVTZegoLiveStream::initWithConfig(std::move(config), holder);
        // Set straight after creation and before any wait, so reports delivered through the main
        // queue find the record in place.
        stream->setDelegate(events);
        stream->setMediaSideMsgDelegate(events);
    }
};

// Gives each test a hub of its own. Clients live in the test bodies, so they are gone before the
// hub is uninstalled.
class ZegoLiveStreamTest : public testing::ClockTest {
protected:
    // hub_ is initialised before this body runs, and kits made afterwards find it.
    ZegoLiveStreamTest() { hub_->install(); }
    ~ZegoLiveStreamTest() override { ZegoTestHub::uninstall(); }

    // Uses one fixed room, so clients joined through it can see each other's streams. It waits for
    // the report and requires that it carries no error.
    void join(Client& c, const std::string& user) {
        c.stream->joinChannel("room-1", user, user + " name", true);
        ASSERT_TRUE(runUntil([&] { return !c.events->joins.empty(); }));
        ASSERT_EQ(c.events->joins.back().second, std::nullopt);
    }
    // Moves the clock in frame-sized steps, letting what was sent arrive in between.
    void play(TimeInterval seconds) {
        // At 10 frames a second a frame is due every 0.1 s, so a step is half a frame. Draining
        // the hub delivers what was sent in the step, and polling then runs the callbacks it
        // queued; one large step would make arrivals bunch up and look like a stall.
        for (TimeInterval t = 0; t < seconds; t += 0.05) {
            advance(0.05);
            hub_->drain();
            MainQueue::shared()->poll();
        }
    }

    std::shared_ptr<ZegoTestHub> hub_ = ZegoTestHub::make();
};

TEST_F(ZegoLiveStreamTest, HolderCountsItsUsersAndRemembersThatTheKitStarted) {
    auto holder = QVTZegoPlayer::make();
    // A blank signature or an application id that is not a number gives no kit at all.
    EXPECT_EQ(holder->createZegoPlayerWithAppId("1234", " "), nullptr);
    EXPECT_EQ(holder->createZegoPlayerWithAppId("12x4", "c2VjcmV0"), nullptr);
    EXPECT_EQ(qvtZegoDecodeSignature("c2VjcmV0"), "secret");
    // One padding sign ends the text and leaves five bytes instead of six.
    EXPECT_EQ(qvtZegoDecodeSignature("c2VjcmU="), "secre");
    EXPECT_EQ(qvtZegoDecodeSignature("c2Vj*mV0"), std::nullopt);
    // Padding is accepted at the end and not in the middle; the case above has a character outside
    // the Base64 alphabet.
    EXPECT_EQ(qvtZegoDecodeSignature("c2=jcmV0"), std::nullopt);
    // A signature of this form is taken as its own bytes and not decoded as Base64.
    EXPECT_EQ(qvtZegoSignatureBytes("qvt1.99.ab"), "qvt1.99.ab");
    EXPECT_EQ(qvtZegoSignatureBytes(" "), std::nullopt);

    auto first = QVTZegoLiveStream::initWithConfig(zegoConfig(), holder);
    auto api = holder->liveApi();
    ASSERT_NE(api, nullptr);
    // The kit reports its start later, so the second user below must be made after this wait to
    // test the case of a start already past.
    ASSERT_TRUE(runUntil([&] { return first->isInited(); }));

    // A second user comes after the kit reported its start: it does not wait for a report that came.
    auto second = QVTZegoLiveStream::initWithConfig(zegoConfig("b3RoZXI="), holder);
    // The signature differs, yet the holder hands out the kit it already has.
    EXPECT_EQ(second->liveApi(), api);
    EXPECT_TRUE(second->isInited());
    auto events = std::make_shared<Events>();
    second->setDelegate(events);
    second->joinChannel("room-1", "7", "", true);
    // The kit is ready, so the join goes out at once and is not put aside for later.
    EXPECT_FALSE(second->joinChannelAfterInit());
    // An empty user name is replaced by the user id.
    EXPECT_EQ(second->currentUser().userName, "7");
    ASSERT_TRUE(runUntil([&] { return !events->joins.empty(); }));
    EXPECT_EQ(events->joins[0].second, std::nullopt);

    // One user's end leaves the kit to the other; the last one takes it down.
    first.reset();
    EXPECT_EQ(holder->liveApi(), api);
    // The kit must still report to the holder's delegate, or the remaining user would hear
    // nothing.
    EXPECT_EQ(api->delegate(), holder->zegoLiveDelegate());
    // Leaves and waits for the report first, so the exit is seen before the last user goes.
    second->leaveChannel();
    ASSERT_TRUE(runUntil([&] { return events->leaves == 1; }));
    second.reset();
    EXPECT_EQ(holder->liveApi(), nullptr);
    EXPECT_EQ(holder->zegoLiveDelegate(), nullptr);
    EXPECT_EQ(api->delegate(), nullptr);
}

TEST_F(ZegoLiveStreamTest, TwoClientsPublishAndPlayWithFramesSideInfoStatsAndVolume) {
    // Separate holders mean separate kits; with a common one the teacher and the student would be
    // a single participant.
    Client teacher, student;
    join(teacher, "1");
    join(student, "2");
    auto preview = std::make_shared<UIView>();
    teacher.stream->startPreview(preview, 0);
    ASSERT_TRUE(teacher.stream->startPublish("app_room_1_1"));
    ASSERT_TRUE(runUntil([&] { return !teacher.events->publishOk.empty(); }));
    EXPECT_TRUE(teacher.stream->isPublishing());

    auto tile = std::make_shared<UIView>();
    tile->setFrame({0, 0, 64, 48});
    ASSERT_TRUE(student.stream->startPlayStream("app_room_1_1", tile, 1));
    // A report about a stream the student does not play (the live player's) is not passed on.
    student.holder->zegoLiveDelegate()->onPlaySucc("player_line_stream");
    teacher.holder->liveApi()->sendMediaSideInfo(R"({"api":"addStream","streamUrl":"x"})");
    play(0.5);
    // Success and side information travel apart, so both are awaited before either is checked.
    ASSERT_TRUE(runUntil([&] { return !student.events->playOk.empty() && !student.events->sideInfo.empty(); }));
    // The exact list also shows that "player_line_stream" was left out.
    EXPECT_EQ(student.events->playOk, std::vector<std::string>{"app_room_1_1"});
    EXPECT_EQ(student.events->sideInfo[0],
              std::make_pair(std::string(R"({"api":"addStream","streamUrl":"x"})"), std::string("app_room_1_1")));
    // The teacher's card shows in the tile, inside the one render view the kit put there.
    ASSERT_TRUE(runUntil([&] { return tile->subviews().size() == 1; }));
    auto render = std::dynamic_pointer_cast<VideoFrameView>(tile->subviews()[0]);
    ASSERT_TRUE(render);
    ASSERT_TRUE(runUntil([&] { return render->currentFrame() != nullptr; }));
    EXPECT_EQ(render->currentFrame()->pixelWidth(), 64);
    ASSERT_TRUE(runUntil([&] { return preview->subviews().size() == 1; }));

    // Unknown side information does not reach the room.
    teacher.holder->liveApi()->sendMediaSideInfo(R"({"api":"wipeDisk"})");
    // Gives the message time to arrive, so that the unchanged count means it was dropped and not
    // merely late.
    play(0.3);
    EXPECT_EQ(student.events->sideInfo.size(), 1u);

    // Statistics every 30 s and levels every 0.5 s on the main queue, from what arrived.
    play(30.5);
    ASSERT_FALSE(student.events->playStats.empty());
    const auto& stats = student.events->playStats.back().second;
    EXPECT_EQ(student.events->playStats.back().first, "app_room_1_1");
    // The wide margin allows for frames that fall on either side of a period's edge.
    EXPECT_NEAR(stats.fps, 10, 3);
    EXPECT_GT(stats.vkbps, 0);
    EXPECT_EQ(stats.lostRate, 0);
    EXPECT_GE(stats.netQuality, 1u);
    EXPECT_EQ(stats.resolution, (CGSize{64, 48}));
    ASSERT_FALSE(teacher.events->publishStats.empty());
    EXPECT_NEAR(teacher.events->publishStats.back().fps, 10, 3);
    ASSERT_FALSE(student.events->playVolumes.empty());
    EXPECT_GT(student.events->playVolumes.back().second, 0u);
    EXPECT_FALSE(teacher.events->publishVolumes.empty());
}

TEST_F(ZegoLiveStreamTest, StatisticsOfAStreamWithItsCameraAndMicrophoneOffCarryNoPictureOrSound) {
    Client teacher, student;
    join(teacher, "1");
    join(student, "2");
    ASSERT_TRUE(teacher.stream->startPublish("app_room_1_1"));
    ASSERT_TRUE(runUntil([&] { return !teacher.events->publishOk.empty(); }));
    ASSERT_TRUE(student.stream->startPlayStream("app_room_1_1", std::make_shared<UIView>(), 0));
    play(0.5);
    ASSERT_TRUE(runUntil([&] { return !student.events->playOk.empty(); }));
    // Switched off after playing has begun, so the student has to learn of the change from the
    // publisher.
    teacher.stream->enableCamera(false);
    teacher.stream->enableMicrophone(false);
    EXPECT_FALSE(teacher.stream->isEnableCamera());
    EXPECT_FALSE(teacher.stream->isEnableMicrophone());
    // The wait is for the student's own record of the remote state. The statistics are checked
    // after it, so they describe a stream known to be without picture and sound.
    ASSERT_TRUE(runUntil([&] {
        const auto& m = student.stream->streamModelDict().at("app_room_1_1");
        return !m.remoteEnableVideo && !m.remoteEnableAudio;
    }));
    play(30.5);
    ASSERT_FALSE(student.events->playStats.empty());
    const auto& stats = student.events->playStats.back().second;
    EXPECT_FALSE(stats.videoState);
    EXPECT_FALSE(stats.audioState);
    // The size is reset to zero instead of keeping the last one seen.
    EXPECT_EQ(stats.resolution, CGSize{});
    // The sound values are 0 here, as the microphone is known to be off.
    EXPECT_EQ(stats.akbps, 0);
    EXPECT_EQ(stats.afps, 0);
    ASSERT_FALSE(teacher.events->publishStats.empty());
    EXPECT_EQ(teacher.events->publishStats.back().resolution, CGSize{});
}

TEST_F(ZegoLiveStreamTest, StallsAreMeasuredFromArrivalsAndNotWhileMuted) {
    Client teacher, student;
    join(teacher, "1");
    join(student, "2");
    ASSERT_TRUE(teacher.stream->startPublish("app_room_1_1"));
    ASSERT_TRUE(runUntil([&] { return !teacher.events->publishOk.empty(); }));
    auto tile = std::make_shared<UIView>();
    ASSERT_TRUE(student.stream->startPlayStream("app_room_1_1", tile, 0));
    // Some media has to arrive before the pause, since a stall is measured between arrivals.
    play(0.5);
    ASSERT_TRUE(runUntil([&] { return !student.events->playOk.empty(); }));

    // The hub holds the stream's media back while both clients stay connected and publishing goes
    // on.
    hub_->setPaused("app_room_1_1", true);
    play(1.5);
    hub_->setPaused("app_room_1_1", false);
    // A stall is reported when media comes again, so a short stretch is played after the pause
    // ends.
    play(0.3);
    ASSERT_EQ(student.events->videoStalls.size(), 1u);
    // Accepts 0.6 to 1.4 s for a pause of 1.5 s: the measured length need not cover the whole
    // pause.
    EXPECT_NEAR(student.events->videoStalls[0].second, 1.0, 0.4);
    ASSERT_EQ(student.events->audioStalls.size(), 1u);

    // A stall that begins while the student muted the video is not measured.
    student.stream->setStreamVideoMute("app_room_1_1", true);
    // The order matters: the video is muted before the pause, and unmuted while nothing arrives
    // yet, so the gap begins muted and ends unmuted.
    hub_->setPaused("app_room_1_1", true);
    play(1.5);
    student.stream->setStreamVideoMute("app_room_1_1", false);
    hub_->setPaused("app_room_1_1", false);
    play(0.3);
    EXPECT_EQ(student.events->videoStalls.size(), 1u);
    // Just the video was muted, so the sound's second gap still counts.
    EXPECT_EQ(student.events->audioStalls.size(), 2u);
}

TEST_F(ZegoLiveStreamTest, PlayStopsAreRetriedOnTheGrowingScheduleWhileTheStreamIsWanted) {
    Client teacher, student;
    join(teacher, "1");
    join(student, "2");
    ASSERT_TRUE(teacher.stream->startPublish("app_room_1_1"));
    ASSERT_TRUE(runUntil([&] { return !teacher.events->publishOk.empty(); }));
    ASSERT_TRUE(student.stream->startPlayStream("app_room_1_1", std::make_shared<UIView>(), 0));
    play(0.3);
    ASSERT_TRUE(runUntil([&] { return student.events->playOk.size() == 1; }));

    // The publisher goes: a temporary interruption (error 3), retried after 1 s, then 2 s …
    teacher.stream->stopPublish();
    ASSERT_TRUE(runUntil([&] { return student.events->playStops.size() == 1; }));
    // The code is the one the retry logic treats as temporary.
    EXPECT_EQ(student.events->playStops[0].second, 3);
    // The first retry has taken the 1 s step, so the next one in line is 2 s.
    EXPECT_EQ(student.stream->peekPlayRetryTime(), 2u);
    // The stream is back before the retry is due, so that retry can succeed.
    ASSERT_TRUE(teacher.stream->startPublish("app_room_1_1"));
    ASSERT_TRUE(runUntil([&] { return teacher.events->publishOk.size() == 2; }));
    // Passes the 1 s delay by a small margin.
    play(1.2);
    ASSERT_TRUE(runUntil([&] { return student.events->playOk.size() >= 2; }));
    // The retry works on the record that is there and does not add a second one.
    EXPECT_EQ(student.stream->streamModelDict().size(), 1u);

    // A stream the playing side let go before the retry is not played again.
    const auto stops = student.events->playStops.size();
    const auto plays = student.events->playOk.size();
    teacher.stream->stopPublish();
    ASSERT_TRUE(runUntil([&] { return student.events->playStops.size() == stops + 1; }));
    EXPECT_EQ(student.events->playStops.back().second, 3);
    // Comes before the 2 s retry is due and takes the stream out of the wanted ones.
    student.stream->stopPlayStream("app_room_1_1");
    ASSERT_TRUE(teacher.stream->startPublish("app_room_1_1"));
    // Longer than the pending 2 s, with the stream published again, so a retry that still ran
    // would succeed and be counted.
    play(3);
    EXPECT_EQ(student.events->playOk.size(), plays);
    EXPECT_TRUE(student.stream->streamModelDict().empty());
    // The schedule goes 1, 2, 4: the second stop used the 2 s step although its retry came to
    // nothing.
    EXPECT_EQ(student.stream->peekPlayRetryTime(), 4u);
}

TEST_F(ZegoLiveStreamTest, RefusedJoinsAndDeviceErrorsCarryTheBackEndsCodes) {
    struct Case { int kit; std::int64_t ours; };
    // Pairs a kit's join result with the code the delegate must receive, for instance 1048680 with
    // 17; 5 stands for a result that arrives as 21.
    for (const Case c : {Case{1048680, 17}, Case{-1, 12}, Case{5, 21}}) {
        hub_->setJoinCode(c.kit);
        // A new client for each case, so joins[0] belongs to the code just set.
        Client client;
        client.stream->joinChannel("room-1", "1", "one", true);
        ASSERT_TRUE(runUntil([&] { return !client.events->joins.empty(); }));
        EXPECT_EQ(client.events->joins[0].second, c.ours) << c.kit;
        EXPECT_FALSE(client.stream->isInChannel());
    }
    // The hub keeps its join code, so it is set back to 0 before a join that has to succeed.
    hub_->setJoinCode(0);
    Client client;
    join(client, "1");
    // Every device report the back-end saw, in order, to know when one has been handled.
    int reports = 0;
    auto seen = client.holder->zegoDeviceEventDelegate()
                    ->signalFor<&ZegoDeviceEventDelegate::zego_onDevice>()
                    .subscribeNext([&](const auto&) { ++reports; });
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Denied);
    client.holder->liveApi()->simulateDeviceError(kZegoDeviceCameraName, -1);
    // The permission is changed on the next line, so the first report must have been handled under
    // the old one.
    ASSERT_TRUE(runUntil([&] { return reports == 1; }));
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
    client.holder->liveApi()->simulateDeviceError(kZegoDeviceMicrophoneName, -1);
    client.holder->liveApi()->simulateDeviceError("speaker", -1);
    client.holder->liveApi()->simulateDeviceError(kZegoDeviceCameraName, -1);
    // Waits for the count of reports and not for errors, since some reports are expected to
    // produce none.
    ASSERT_TRUE(runUntil([&] { return reports == 4; }));
    // Four reports lead to two errors: the microphone's as kind 2 with code 20, then the last
    // camera report as kind 1 with code 19. The first came while audio access was denied, and
    // "speaker" is neither of the two devices.
    EXPECT_EQ(client.events->deviceErrors, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, 20}, {1, 19}}));
    // The subscription refers to the local counter, so it ends before that goes out of scope.
    seen.dispose();
    // The permissions are static and would carry over into the next test.
    AVCaptureDevice::reset();
}

TEST_F(ZegoLiveStreamTest, AFailedKitStartIsAJoinFailureEvenBeforeAnyJoin) {
    // Must come before the client, because making the back-end is what starts the kit.
    ZegoLiveApi::failNextInit(-3);
    Client client;
    client.stream->joinChannel("room-1", "1", "one", true);
    ASSERT_TRUE(runUntil([&] { return !client.events->joins.empty(); }));
    EXPECT_EQ(client.events->joins[0].second, 18);
    EXPECT_FALSE(client.stream->isInChannel());
    // A second user of the same kit object hears the failure at its join, not never.
    auto second = QVTZegoLiveStream::initWithConfig(zegoConfig(), client.holder);
    auto events = std::make_shared<Events>();
    second->setDelegate(events);
    second->joinChannel("room-1", "3", "three", true);
    ASSERT_TRUE(runUntil([&] { return !events->joins.empty(); }));
    EXPECT_EQ(events->joins[0].second, 18);
}

TEST_F(ZegoLiveStreamTest, ViewIndexesComeFromAPoolOfAHundred) {
    Client client;
    join(client, "1");
    // Takes the indexes 0 to 99 in order, so stream "s42" sits on 42. No view is needed to hold an
    // index.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(client.stream->startPlayStream("s" + std::to_string(i), nullptr, 0));
    EXPECT_FALSE(client.stream->startPlayStream("s100", nullptr, 0));
    ASSERT_EQ(client.events->playStops.size(), 1u);
    // The refusal is reported as a play stop with code 1, besides the false that is returned.
    EXPECT_EQ(client.events->playStops[0], std::make_pair(std::string("s100"), std::optional<std::int64_t>(1)));
    client.stream->stopPlayStream("s42");
    ASSERT_TRUE(client.stream->startPlayStream("s100", nullptr, 0));
    // 42 is the one free index, so the new stream must get it.
    EXPECT_EQ(client.stream->streamModelDict().at("s100").viewIndex, 42u);
    // Playing a played stream again restarts it on the lowest free index.
    client.stream->stopPlayStream("s7");
    // "s3" gives back its index 3 before it starts again, so 3 and 7 are free and the lower one is
    // taken. Had it kept 3 while choosing, it would have moved to 7.
    ASSERT_TRUE(client.stream->startPlayStream("s3", nullptr, 0));
    EXPECT_EQ(client.stream->streamModelDict().at("s3").viewIndex, 3u);
}

TEST_F(ZegoLiveStreamTest, PreviewResolutionKeepsTheCameraAsItWas) {
    Client client;
    client.stream->enableCamera(false);
    // The camera is off, and changing the capture size must not switch it on; the second half
    // checks the same with the camera on.
    client.stream->setPreviewResolution({128, 96});
    EXPECT_FALSE(client.holder->liveApi()->isCameraOn());
    EXPECT_EQ(client.holder->liveApi()->avConfig().videoCaptureResolution, (CGSize{128, 96}));
    client.stream->enableCamera(true);
    client.stream->setPreviewResolution({64, 48});
    EXPECT_TRUE(client.holder->liveApi()->isCameraOn());
}

TEST_F(ZegoLiveStreamTest, RotationRepublishesWithoutTellingTheDelegate) {
    Client client;
    join(client, "1");
    ASSERT_TRUE(client.stream->startPublish("app_room_1_1"));
    ASSERT_TRUE(runUntil([&] { return client.events->publishOk.size() == 1; }));
    // Orientation 0 is refused, so no republish starts.
    EXPECT_FALSE(client.stream->rotateCaptureWithOrientation(0));
    ASSERT_TRUE(client.stream->rotateCaptureWithOrientation(3));
    // The flag stays set until the stream is published again, so the checks below see the finished
    // state.
    ASSERT_TRUE(runUntil([&] { return !client.stream->isRotateToRepublish(); }));
    EXPECT_TRUE(client.stream->isPublishing());
    EXPECT_EQ(client.events->publishOk.size(), 1u);
    EXPECT_TRUE(client.events->publishStops.empty());
    // An ordinary stop afterwards must be reported, which shows that the silence ended with the
    // rotation.
    client.stream->stopPublish();
    ASSERT_TRUE(runUntil([&] { return client.events->publishStops.size() == 1; }));
    EXPECT_FALSE(client.stream->isPublishing());
}

}  // namespace
}  // namespace qvt

namespace qvt {
namespace {

// Joins the log files' raw bytes into one text.
std::string zegoLogText() {
    std::string text;
    for (const auto& f : QVTLiveStreamLogger::getLogFilePaths()) {
        std::ifstream in(f, std::ios::binary);
        // A new string stream for each file: inserting an empty file's buffer sets the fail bit,
        // which would make a shared stream drop the files after it.
        std::ostringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    return text;
}

TEST_F(ZegoLiveStreamTest, TheSignatureReachesNoLogLine) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        // "U0FSEmGOFVAbP81=" is Base64 for "SECRET-sign".
        Client teacher(zegoConfig("U0FSEmGOFVAbP81="));
        // The second signature has the form that is not decoded, so both ways of handling a
        // signature are covered.
        Client student(zegoConfig("qvt1.SECRET.token"));
        join(teacher, "1");
        join(student, "2");
        ASSERT_TRUE(teacher.stream->startPublish("app_room_1_1"));
        ASSERT_TRUE(runUntil([&] { return !teacher.events->publishOk.empty(); }));
        teacher.stream->leaveChannel();
        // The clients are destroyed at the end of this block, while output is still captured, so
        // lines written during their teardown are searched too.
        ASSERT_TRUE(runUntil([&] { return teacher.events->leaves == 1; }));
    }
    MainQueue::shared()->poll();
    // Brings waiting lines into the files before they are read below.
    QVTLogger::sharedLogger()->flush();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string files = zegoLogText();
    // Proves that log text was found; on empty text the searches below would pass without meaning.
    ASSERT_NE(files.find("QVTZegoLiveStream joinChannel"), std::string::npos);
    for (const std::string* text : {&files, &out, &err}) {
        EXPECT_EQ(text->find("SECRET"), std::string::npos);
        // The encoded form is searched as well as the plain one: these eight characters are the
        // Base64 of exactly the six bytes "SECRET", so they would show even in a shortened
        // signature.
        EXPECT_EQ(text->find("U0VDUkVU"), std::string::npos);
    }
}

}  // namespace
}  // namespace qvt
