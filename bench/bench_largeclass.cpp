// The large class on the local media service, in real time on loopback:
//  - InvitationToFirstFrame: the teacher's invitation (no prompt: the student is on stage at once)
//    until the teacher, a participant of the same media room, receives the student's first camera
//    frame: the video pane's stage, the recording view model, the back-end's publish and the
//    service's relay. Goal: at most 300 ms.
//  - LineChangeToFirstFrame: the class stream plays on line A of three; line A is cut off at the
//    service, and the class-stream player's live player finds line B playing. Two fixed waits of the
//    player lie in it: the error hook's delay after the break report and the kit's start delay before
//    line B starts (1.0 s each on the Tencent path the large class pulls with). The goal is on the
//    rest, what is ours (noticing the break, moving to B, connecting, the first frame): at most
//    300 ms; the whole time is a figure beside it.
//  - ManualLineChangeToFirstFrame: the student picks line C while line A plays, until C plays (the
//    kit's start delay lies in it; the rest is a figure beside it).
// Each iteration is timed by hand; what resets the scene between iterations is left out.

#include "../tests/support/LiveCoreSupport.h"
#include "../tests/support/MediaServiceProcess.h"
#include "BenchSupport.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamEventHub.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/LargeClass/Controller/QVTLCVideoViewController.h"
#include "LiveUI/LargeClass/Controller/QVTScreenSharingPlayer.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIView.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvt;
using Steady = std::chrono::steady_clock;

constexpr double kInvitationGoalMs = 300;
constexpr double kLineChangeBeyondFixedWaitsGoalMs = 300;
constexpr const char* kChannel = "R1-uuid";

// The player's fixed waits in a line change, read from the player the scene plays with.
double gAutoChangeFixedMs = 0;
double gManualChangeFixedMs = 0;

double msSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

bool turnUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return MainQueue::shared()->runUntil(done, limit);
}

struct TeacherSide : TRTCCloudDelegate {
    void onEnterRoom(std::int64_t result) override { entered = result; }
    void onUserVideoAvailable(const std::string& userId, bool available) override {
        if (userId == "U1") studentVideo = available;
    }
    std::optional<std::int64_t> entered;
    bool studentVideo = false;
};

struct PaneHost : QVTVideoViewControllerDelegate {
    std::shared_ptr<UIView> top = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<UIView> videoScreenSharingContainerView() override { return nullptr; }
    std::shared_ptr<UIView> roomTopLevelView() override { return top; }
    std::shared_ptr<UIView> fullScreenContainerView() override { return nullptr; }
    std::shared_ptr<UIView> onPlatformContainerView() override { return nullptr; }
    void videoViewControllerTeacherSetRecordAudio(QVTVideoViewController&, bool) override {}
    void videoViewControllerTeacherSetRecordVideo(QVTVideoViewController&, bool) override {}
    void onAddPlayingUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onRemoveUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onUpdatePlayingUserVideoStatus(const User&, std::uint64_t) override {}
};

QVTClassRoomContextPtr largeClassContext() {
    QVTUIServices s = QVTUIServices::defaults();
    s.clock = currentClock();
    s.mainExecutor = MainQueue::shared();
    s.device.idiom = DeviceIdiom::Pad;
    s.device.screenSize = {1024, 768};
    auto context = std::make_shared<QVTClassRoomContext>(s);
    context->classInfo->roomID = "R1";
    context->classInfo->appID = "A1";
    context->classInfo->roomType = QVTHostRoomTypeLargeClass;
    context->classInfo->classStatus = QVTHostClassStatusInClass;
    context->classInfo->setTeacher(
        QVTUserInfo::initWithUID("T1", std::nullopt, "Ms Wu", std::nullopt, std::nullopt, QVTHostUserRoleTeacher, std::nullopt));
    *context->currentUserInfo =
        QVTUserInfo::initWithUID("U1", "tok", "Ann", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt);
    return context;
}

// The teacher and the student in one media room; the student's large-class video pane on a real back-end.
class StageScene {
public:
    StageScene() {
        MainQueue::shared()->adoptCurrentThread();
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, AVAuthorizationStatus::Authorized);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Authorized);
        TRTCCloud::Options o;
        o.endpoint = media.endpoint().text();
        teacher = TRTCCloud::make(o);
        teacher->setDelegate(teacherSide);
        TRTCParams p;
        p.sdkAppId = 1400000001;
        p.userId = "T1";
        p.userSig = media.token("T1");
        p.roomId = 4294967295u;
        p.bussInfo = std::string("{\"strGroupId\":\"") + kChannel + "\"}";
        teacher->enterRoom(p, 0);
        turnUntil([&] { return teacherSide->entered.has_value(); });
        teacher->startRemoteView("U1", std::make_shared<UIView>(CGRectMake(0, 0, 160, 120)));

        auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), QVTCoreRoomTypeLargeClass,
                                                QVTClassStatusInClass, QVTRoomModuleLiveStream);
        QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1), roomServices.services(true),
                                        [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room = r; });
        auto config = std::make_shared<QVTTRTCLiveStreamConfig>();
        config->appId = "1400000001";
        config->appSignKey = media.token("U1");
        config->encodeResolution = config->captureResolution = {160, 120};
        config->fps = 15;
        config->bitRate = 300;
        TRTCCloud::Options so;
        so.endpoint = media.endpoint().text();
        backEnd = QVTTRTCLiveStream::initWithConfig(config, {TRTCCloud::make(so), currentClock(), MainQueue::shared()});
        backEnd->setDelegate(hub);
        hub->signalFor<&QVTLiveStreamDelegate::onJoinChannel>()
            .subscribeNext([this](const std::tuple<std::string, std::optional<QVTError>>& call) { joined = !std::get<1>(call); })
            .disposedBy(bag);
        room->recordingVM()->setUpLiveStream(backEnd, hub);
        room->playingVM()->setUpLiveStream(backEnd, hub);
        backEnd->joinChannel(kChannel, "U1", "Ann", true);
        turnUntil([&] { return joined.has_value(); });

        context = largeClassContext();
        pane = std::make_shared<QVTLCVideoViewController>(context);
        pane->setDelegate(host);
        pane->lianMaiStreamService = "zego";
        host->top->addSubview(pane->view());
        pane->view()->setFrame(CGRectMake(0, 192, 1024, 576));
        pane->view()->layoutIfNeeded();
        pane->setLiveRoom(room);
        room->recordingVM()->setDelegate(pane);
        MainQueue::shared()->poll();
    }
    ~StageScene() {
        pane->roomWillLeave();
        teacher->exitRoom();
        backEnd->leaveChannel();
        MainQueue::shared()->poll();
        pane.reset();
        room.reset();
        backEnd.reset();
        teacher.reset();
        MainQueue::shared()->poll();
    }
    void fromTeacher(int streamType) {
        pane->onMessage({{"api", "authorizeStream"}, {"actorId", "U1"}, {"streamType", streamType}, {"prompt", 0}, {"version", "1.0"}});
    }
    bool ready() const { return room && joined.value_or(false) && teacherSide->entered && *teacherSide->entered >= 0; }

    testing::MediaServiceProcess media;
    testing::TestRoomServices roomServices;
    std::shared_ptr<TeacherSide> teacherSide = std::make_shared<TeacherSide>();
    std::shared_ptr<TRTCCloud> teacher;
    std::shared_ptr<QVTLiveStreamEventHub> hub = std::make_shared<QVTLiveStreamEventHub>();
    std::shared_ptr<QVTTRTCLiveStream> backEnd;
    std::shared_ptr<QVTLiveRoom> room;
    QVTClassRoomContextPtr context;
    std::shared_ptr<PaneHost> host = std::make_shared<PaneHost>();
    std::shared_ptr<QVTLCVideoViewController> pane;
    std::optional<bool> joined;
    DisposeBag bag;
};

void InvitationToFirstFrame(benchmark::State& state) {
    std::unique_ptr<StageScene> scene;
    try {
        scene = std::make_unique<StageScene>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (!scene->ready()) {
        state.SkipWithError("the stage scene did not come up");
        return;
    }
    for (auto _ : state) {
        const auto frames0 = scene->teacher->framesReceived();
        const auto t0 = Steady::now();
        scene->fromTeacher(2);
        if (!turnUntil([&] { return scene->teacher->framesReceived() > frames0; })) {
            state.SkipWithError("no frame reached the teacher");
            return;
        }
        state.SetIterationTime(msSince(t0) / 1000);
        // Off stage again, and the stream gone from the teacher's room, before the next invitation.
        scene->fromTeacher(0);
        turnUntil([&] { return !scene->teacherSide->studentVideo; });
    }
}
BENCHMARK(InvitationToFirstFrame)->Iterations(8)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The teacher's class stream on three lines of the media service and the large class's player on them.
class LineScene : public QVTScreenSharingDelegate {
public:
    LineScene() {
        MainQueue::shared()->adoptCurrentThread();
        QVTLivePlayer::setAllowsMultiInit(true);
        media.command({{"cmd", "peerStart"}, {"room", "room-1"}, {"userId", "T1"}, {"userName", "Teacher"},
                       {"fps", 15}, {"width", 160}, {"height", 120}});
        media.command({{"cmd", "peerPublish"}, {"userId", "T1"}, {"streamId", "cls"}, {"kind", 1}});
        for (const char* id : {"A", "B", "C"}) {
            auto line = media.command({{"cmd", "lineStart"}, {"room", "room-1"}, {"lineId", id}});
            lines.push_back(QVTLiveStreamInfo::initLineWithUrl(
                "rtmp://127.0.0.1:" + std::to_string(line.at("port").to_number<int>()) + "/room-1/cls", "cls", id, 1));
        }
        context = largeClassContext();
        player = std::make_shared<QVTScreenSharingPlayer>();
        // The local service's large classes pull their lines with the Tencent player (co-mic service "trtc").
        player->lianMaiStreamService = "trtc";
        player->lianMaiStreamSdkAppId = "1400000002";
        player->lianMaiStreamSdkSignKey = media.token("U1");
        player->context = context;
    }
    ~LineScene() {
        player->stop();
        MainQueue::shared()->poll();
        player.reset();
        MainQueue::shared()->poll();
    }
    void playFromA() {
        player->startPlayWithStreamInfo(lines[0], container, lines);
        playsOn(lines[0]);
    }
    bool playsOn(const QVTLiveStreamInfoPtr& line) {
        return turnUntil([&] {
            const auto& live = player->livePlayer();
            return live && live->isPlaying() && live->currentStreamInfo() == line;
        });
    }
    void kill(const char* id) { media.command({{"cmd", "lineKill"}, {"lineId", id}}); }
    void revive(const char* id) { media.command({{"cmd", "lineRestart"}, {"lineId", id}}); }

    testing::MediaServiceProcess media;
    std::vector<QVTLiveStreamInfoPtr> lines;
    QVTClassRoomContextPtr context;
    std::shared_ptr<UIView> container = std::make_shared<UIView>(CGRectMake(0, 0, 640, 360));
    std::shared_ptr<QVTScreenSharingPlayer> player;
};

void LineChangeToFirstFrame(benchmark::State& state) {
    std::unique_ptr<LineScene> scene;
    try {
        scene = std::make_unique<LineScene>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        scene->revive("A");
        scene->playFromA();
        const auto t0 = Steady::now();
        scene->kill("A");
        if (!scene->playsOn(scene->lines[1])) {
            state.SkipWithError("line B never played");
            return;
        }
        state.SetIterationTime(msSince(t0) / 1000);
        const auto& live = scene->player->livePlayer();
        gAutoChangeFixedMs = (QVTLivePlayer::kErrorHookDelay + live->kitStartDelay()) * 1000;
        scene->player->stop();
        MainQueue::shared()->poll();
    }
}
BENCHMARK(LineChangeToFirstFrame)->Iterations(5)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void ManualLineChangeToFirstFrame(benchmark::State& state) {
    std::unique_ptr<LineScene> scene;
    try {
        scene = std::make_unique<LineScene>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        scene->playFromA();
        const auto t0 = Steady::now();
        scene->player->manualChangeLine = true;
        scene->player->startPlayWithStreamInfo(scene->lines[2], scene->container, scene->lines);
        if (!scene->playsOn(scene->lines[2])) {
            state.SkipWithError("line C never played");
            return;
        }
        state.SetIterationTime(msSince(t0) / 1000);
        gManualChangeFixedMs = scene->player->livePlayer()->kitStartDelay() * 1000;
        scene->player->stop();
        MainQueue::shared()->poll();
    }
}
BENCHMARK(ManualLineChangeToFirstFrame)->Iterations(5)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ms = reporter.best("InvitationToFirstFrame")) {
        bench::recordGoal("bench_largeclass/invitation_to_first_frame_ms", *ms, "ms", kInvitationGoalMs);
        std::printf("invitation to the teacher's first frame: %.1f ms (goal <= %.0f ms: %s)\n", *ms, kInvitationGoalMs,
                    *ms <= kInvitationGoalMs ? "met" : "missed");
    }
    if (const auto ms = reporter.best("LineChangeToFirstFrame")) {
        const double beyond = *ms - gAutoChangeFixedMs;
        bench::recordFigure("bench_largeclass/line_change_to_first_frame_ms", *ms, "ms");
        bench::recordGoal("bench_largeclass/line_change_beyond_fixed_waits_ms", beyond, "ms",
                          kLineChangeBeyondFixedWaitsGoalMs);
        std::printf("line cut off to the next line playing: %.1f ms, of which %.0f ms the player's fixed waits; "
                    "the rest %.1f ms (goal <= %.0f ms: %s)\n",
                    *ms, gAutoChangeFixedMs, beyond, kLineChangeBeyondFixedWaitsGoalMs,
                    beyond <= kLineChangeBeyondFixedWaitsGoalMs ? "met" : "missed");
    }
    if (const auto ms = reporter.best("ManualLineChangeToFirstFrame")) {
        bench::recordFigure("bench_largeclass/manual_line_change_to_first_frame_ms", *ms, "ms");
        bench::recordFigure("bench_largeclass/manual_line_change_beyond_fixed_waits_ms", *ms - gManualChangeFixedMs, "ms");
    }
    benchmark::Shutdown();
    return 0;
}
