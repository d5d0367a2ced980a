// The grouped class's strip with 15 classmates: turning the classmates' page by one tile (snap, the
// visible test of every classmate, and the picture changes asked of the engine). Goals: at most 1 ms
// per page turn, and only the two tiles that moved (one out of sight, one into it) reach the engine.

#include "BenchSupport.h"
#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "LiveUI/Grouped/QVTGCVideoViewController.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qvt;

constexpr double kPageGoalMs = 1;
constexpr double kCallsGoal = 2;
constexpr int kClassmates = 15;

struct GroupStrip {
    QVTClassRoomContextPtr context = std::make_shared<QVTClassRoomContext>(QVTUIServices::defaults());
    std::shared_ptr<QVTGCVideoViewController> video;
    std::vector<std::shared_ptr<QVTLiveStreamUser>> streams;
    std::int64_t page = 0;

    GroupStrip() {
        context->classInfo->roomType = QVTHostRoomTypeGroupedClass;
        context->classInfo->setTeacher(
            QVTUserInfo::initWithUID("T1", std::nullopt, "Teacher", std::nullopt, std::nullopt, QVTHostUserRoleTeacher, std::nullopt));
        *context->currentUserInfo =
            QVTUserInfo::initWithUID("U1", std::nullopt, "Me", std::nullopt, std::nullopt, QVTHostUserRoleStudent, std::nullopt);
        video = std::make_shared<QVTGCVideoViewController>(context);
        video->view()->setFrame(CGRectMake(0, 0, 1024, 90));
        video->view()->layoutIfNeeded();
        for (int i = 0; i < kClassmates; ++i) {
            streams.push_back(QVTLiveStreamUser::initWithUser(QVTUser::initWithUIDToken("C" + std::to_string(i), "", "c", "", 1)));
            video->onAddPlayingUser(streams.back(), 1);
        }
        video->pagePictureChanges();
    }
    // One tile further (back to the first page after the last).
    void turn() {
        auto strip = video->videoView();
        page = page >= kClassmates - 5 ? 0 : page + 1;
        strip->rightVideoScrollView()->setContentOffset(CGPointMake(strip->playerViewWidth() * static_cast<CGFloat>(page), 0));
        strip->updateScrollViewOffsetAnimated(false);
    }
};

void TurnClassmatePage(benchmark::State& state) {
    GroupStrip strip;
    const auto before = strip.video->videoMuteCalls();
    std::size_t turns = 0;
    for (auto _ : state) {
        strip.turn();
        ++turns;
    }
    state.counters["engine_calls_per_turn"] =
        static_cast<double>(strip.video->videoMuteCalls() - before) / static_cast<double>(turns ? turns : 1);
}
BENCHMARK(TurnClassmatePage)->Unit(benchmark::kMillisecond);

// Engine calls of one forward turn in the middle of the list (the wrap-around back to page 0 moves
// five tiles at once and is not a one-tile turn).
double callsPerTurn() {
    GroupStrip strip;
    strip.turn();
    const auto before = strip.video->videoMuteCalls();
    strip.turn();
    return static_cast<double>(strip.video->videoMuteCalls() - before);
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ms = reporter.best("TurnClassmatePage")) {
        bench::recordGoal("bench_grouped/page_turn_15_classmates_ms", *ms, "ms", kPageGoalMs);
        std::printf("page turn with %d classmates: %.3f ms (goal <= %.0f ms: %s)\n", kClassmates, *ms, kPageGoalMs,
                    *ms <= kPageGoalMs ? "met" : "missed");
    }
    const double calls = callsPerTurn();
    bench::recordGoal("bench_grouped/engine_calls_per_page_turn", calls, "calls", kCallsGoal);
    std::printf("engine picture calls per one-tile turn: %.0f (goal <= %.0f: %s)\n", calls, kCallsGoal,
                calls <= kCallsGoal ? "met" : "missed");
    benchmark::Shutdown();
    return 0;
}
