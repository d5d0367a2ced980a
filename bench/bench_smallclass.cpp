// The small class's video seats: speaking levels of 16 tiles at ten reports a second (the icon is
// touched only when a level changes), a strip reload with 16 classmates (video mute requests only for
// seats whose state changed), and the adaptive stage laid out for 16 videos.

#include "BenchSupport.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/SmallClass/QVTSCVideoViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvt;

// Builds a room with sixteen playing classmates for each benchmark run, drives its video
// controller through one repeated operation, and lets main compare the best times with the goals
// below. The timed loops hold little besides that operation, since the room, the models and the
// reordered user list are prepared beforehand. The mute request count takes a separate path: the
// strip benchmark leaves it in a global, which main reads after all runs have finished.
constexpr double kUnchangedReportGoalUs = 1;
constexpr double kReloadGoalMs = 1;
constexpr double kAdaptiveGoalMs = 2;
constexpr int kSeats = 16;
// Stays at -1 when the strip benchmark did not run, so main can tell "not measured" from a
// measured 0.
double gMuteCallsPerReload = -1;  // what the last reload run asked of the engine

// Supplies the views the controller asks its delegate for; the playing and recording callbacks do
// nothing, so they add no work to the timings. The stage spans y 160 to 736, inside the 768 high
// top view.
struct Stage : QVTVideoViewControllerDelegate {
    std::shared_ptr<UIView> top = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<UIView> stage = std::make_shared<UIView>(CGRectMake(0, 160, 1024, 576));
    Stage() { top->addSubview(stage); }
    std::shared_ptr<UIView> videoScreenSharingContainerView() override { return nullptr; }
    std::shared_ptr<UIView> roomTopLevelView() override { return top; }
    std::shared_ptr<UIView> fullScreenContainerView() override { return nullptr; }
    std::shared_ptr<UIView> onPlatformContainerView() override { return stage; }
    void videoViewControllerTeacherSetRecordAudio(QVTVideoViewController&, bool) override {}
    void videoViewControllerTeacherSetRecordVideo(QVTVideoViewController&, bool) override {}
    void onAddPlayingUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onRemoveUserDelegate(const User&, const std::shared_ptr<QVTPlayerStatusModel>&) override {}
    void onUpdatePlayingUserVideoStatus(const User&, std::uint64_t) override {}
};

// The class type, teacher and current user are set before the controller is built from the
// context. The delegate, frame and layout follow before the first user is added, so seats join a
// strip that already has its size.
struct SmallClass {
    QVTClassRoomContextPtr context = std::make_shared<QVTClassRoomContext>(QVTUIServices::defaults());
    std::shared_ptr<Stage> screen = std::make_shared<Stage>();
    std::shared_ptr<QVTSCVideoViewController> video;
    std::vector<std::shared_ptr<QVTLiveStreamUser>> streams;
    std::vector<QVTUser> users;

    SmallClass() {
        context->classInfo->roomType = QVTHostRoomTypeSmallClass;
        context->classInfo->setTeacher(
            QVTUserInfo::initWithUID("T1", std::nullopt, "Teacher", std::nullopt, std::nullopt, QVTHostUserRoleTeacher, std::nullopt));
        *context->currentUserInfo =
            QVTUserInfo::initWithUID("U1", std::nullopt, "Me", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt);
        video = std::make_shared<QVTSCVideoViewController>(context);
        video->setDelegate(screen);
        screen->top->addSubview(video->view());
        video->view()->setFrame(CGRectMake(0, 0, 1024, 93));
        video->view()->layoutIfNeeded();
        for (int i = 0; i < kSeats; ++i) {
            users.push_back(QVTUser::initWithUIDToken("C" + std::to_string(i), "", "c", "", 1));
            streams.push_back(QVTLiveStreamUser::initWithUser(users.back()));
            video->onAddPlayingUser(streams.back(), 1);
        }
    }
};

// The models are looked up once, so the loop times the volume setter and not the lookup by user
// id.
void UnchangedVolumeReports(benchmark::State& state) {
    SmallClass room;
    std::vector<QVTSCPlayerStatusModelPtr> seats;
    for (int i = 0; i < kSeats; ++i) seats.push_back(room.video->statusModel("C" + std::to_string(i)));
    // Brings each seat to the 30 to 49 level before its icon is remembered; otherwise the first
    // timed write could change the icon and be counted.
    for (auto& s : seats) s->volume = 35;
    std::vector<UIImagePtr> icons;
    for (int i = 0; i < kSeats; ++i) icons.push_back(room.video->playerView("C" + std::to_string(i))->soundView()->image());
    std::int64_t level = 31;
    for (auto _ : state) {
        for (auto& s : seats) s->volume = level;  // 30 to 49: the same level
        // Runs 31, 32, … 48 and back to 31, so each write differs from the one before while the
        // level stays the same.
        level = level == 48 ? 31 : level + 1;
    }
    // Compares image pointers, not pixels: a seat counts when it ends with another image object
    // than it started with.
    std::int64_t touched = 0;
    for (int i = 0; i < kSeats; ++i)
        touched += room.video->playerView("C" + std::to_string(i))->soundView()->image() != icons[i];
    state.counters["icon_changes"] = static_cast<double>(touched);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSeats);
}

void StripReload(benchmark::State& state) {
    SmallClass room;
    auto strip = room.video->videoView();
    // One reload before the count is taken keeps requests caused by the first reload out of the
    // figure.
    strip->reloadData();
    const auto before = room.video->videoMuteCalls();
    for (auto _ : state) strip->reloadData();
    // The counter is cumulative, so the difference is divided by the iterations: 50 further calls
    // over 100 reloads would give 0.5.
    gMuteCallsPerReload = static_cast<double>(room.video->videoMuteCalls() - before) / static_cast<double>(state.iterations());
    state.counters["mute_calls_per_reload"] = gMuteCallsPerReload;
}

void AdaptiveSixteen(benchmark::State& state) {
    SmallClass room;
    // The same sixteen users from C15 down to C0. Alternating the two orders gives every call a
    // different order from the previous call, so the layout is never asked for the arrangement it
    // already has.
    std::vector<QVTUser> reversed(room.users.rbegin(), room.users.rend());
    bool flip = false;
    for (auto _ : state) {
        room.video->onAdaptivePlatformWithUsers(flip ? reversed : room.users, true);
        flip = !flip;
    }
}

// main records these times as us and ms without converting them, so a unit changed here needs its
// goal and label changed too.
BENCHMARK(UnchangedVolumeReports)->Unit(benchmark::kMicrosecond);
BENCHMARK(StripReload)->Unit(benchmark::kMillisecond);
BENCHMARK(AdaptiveSixteen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // An iteration writes one report to each of the 16 seats, so 8 us per iteration is recorded as
    // 0.5 us per report. A benchmark without a best time records nothing.
    if (auto t = reporter.best("UnchangedVolumeReports"))
        bench::recordGoal("bench_smallclass/unchanged_volume_report_us", *t / kSeats, "us", kUnchangedReportGoalUs);
    if (auto t = reporter.best("StripReload")) bench::recordGoal("bench_smallclass/strip_reload_16_ms", *t, "ms", kReloadGoalMs);
    // Nothing changed between the reloads: no video mute request may reach the engine.
    if (gMuteCallsPerReload >= 0) bench::recordGoal("bench_smallclass/engine_mute_calls_per_unchanged_reload", gMuteCallsPerReload, "calls", 0);
    if (auto t = reporter.best("AdaptiveSixteen")) bench::recordGoal("bench_smallclass/adaptive_stage_16_ms", *t, "ms", kAdaptiveGoalMs);
    benchmark::Shutdown();
    return 0;
}
