// The courseware pane's hot paths: another drawer's network point on the whiteboard overlay (move
// the pen mark and its name tag, put off the tag's removal), and the pane laid out again after the
// teacher switches documents. Goals: at most 2 µs per point (allocations per point are reported), and
// 1 ms per document switch with its layout.

#include "BenchSupport.h"
#include "CountedAllocations.h"
#include "LiveUI/Courseware/QVTDocumentViewController.h"
#include "LiveUI/Courseware/SmartPen/QVTSmartPenPointTool.h"
#include "LiveUI/Courseware/View/QVTDoodleView.h"
#include "Platform/Runtime/MainQueue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

using namespace qvt;

// Three benchmarks each build their scene before the timed loop, and main compares the best time
// of each with its goal once all have run. NetworkPoint and SmartPenPoint also read the global
// allocation counter on both sides of their loop and leave the average per iteration in a
// file-level variable, which main reads after RunSpecifiedBenchmarks returns. A benchmark without
// a best time, such as one filtered out on the command line, is passed over in the report.
constexpr double kPointGoalUs = 2;
constexpr double kSwitchGoalMs = 1;
constexpr double kPenPointGoalNs = 100;
// -1 stands until the benchmark has run. The library may call a benchmark function several times
// while it settles the iteration count, and each call overwrites the value, so the last one is
// reported.
double gAllocationsPerPoint = -1;
double gAllocationsPerPenPoint = -1;

void NetworkPoint(benchmark::State& state) {
    auto overlay = std::make_shared<QVTDoodleView>("T1", currentClock(), MainQueue::shared());
    overlay->setFrame({{0, 0}, {1024, 576}});
    auto teacher = QVTUser::initWithUID("T1", 2);
    teacher.setName("Teacher Lin");
    auto student = QVTUser::initWithUID("S2", 1);
    student.setName("Student Li");
    overlay->showNameLabelWithPoint({10, 10}, student);  // two drawers: names shown
    overlay->showNameLabelWithPoint({10, 10}, teacher);
    CGFloat x = 0;
    // Read after the first two labels are shown, so building the overlay and its tags stays out of
    // the average.
    const long before = bench::gAllocations.load();
    for (auto _ : state) {
        // Steps by 1.5 from 0 up to 901.5, then starts again at 0, so each point differs from the
        // one before and stays inside the 1024-wide overlay.
        x = x > 900 ? 0 : x + 1.5;
        overlay->showNameLabelWithPoint({x, 200}, teacher);
    }
    gAllocationsPerPoint = static_cast<double>(bench::gAllocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["allocs"] = gAllocationsPerPoint;
    MainQueue::shared()->poll();
}
BENCHMARK(NetworkPoint)->Unit(benchmark::kMicrosecond);

void DocumentSwitch(benchmark::State& state) {
    auto context = std::make_shared<QVTClassRoomContext>(QVTUIServices::defaults());
    context->classInfo->roomType = QVTHostRoomTypeSmallClass;
    context->classInfo->classStatus = QVTHostClassStatusInClass;
    auto pane = std::make_shared<QVTDocumentViewController>(context);
    pane->view()->setFrame({{0, 0}, {1024, 600}});
    pane->roomDidJoin(std::nullopt);
    const auto a = QVTDocumentModel::initWithDocumentId("D1", "D1", QVTDocumentTypeWhiteboard);
    const auto b = QVTDocumentModel::initWithDocumentId("D2", "D2", QVTDocumentTypePicture);
    bool flip = false;
    for (auto _ : state) {
        // The first pass shows D1, the next D2, and so on, so no pass asks for the document
        // already current.
        flip = !flip;
        pane->currentDocumentChange(flip ? a : b);
        pane->view()->layoutIfNeeded();
    }
    MainQueue::shared()->poll();
}
BENCHMARK(DocumentSwitch)->Unit(benchmark::kMillisecond);

// One pen point from the board to the whiteboard area, decoded and handed to the delegate.
class PenPointSink final : public QVTSmartPenPointToolDelegate {
public:
    void smartPenPointToolDidDecodePoint(QVTSmartPenPointTool&, CGPoint p, std::uint64_t status) override {
        // Both values are marked as used, so the compiler can't drop the decoding that yields
        // them.
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(status);
    }
};

void SmartPenPoint(benchmark::State& state) {
    QVTSmartPenPointTool tool;
    // Held here for the whole run, so the sink outlives the loop however the tool keeps its
    // delegate.
    auto sink = std::make_shared<PenPointSink>();
    tool.delegate = sink;
    tool.setAreaSize({1024, 576});
    tool.setAreaOffset({0, 120});
    RobotPenPoint point;
    point.touchState = RobotPenTouchStateDown;
    // The pen touches down before the count begins, so the loop measures moves only.
    tool.currentPointInfo(point);
    point.touchState = RobotPenTouchStateMove;
    const long before = bench::gAllocations.load();
    for (auto _ : state) {
        // The remainder keeps the coordinate below 22600 while it changes on each pass: 22590 + 37
        // = 22627 becomes 27.
        point.originalX = (point.originalX + 37) % 22600;
        point.originalY = (point.originalY + 23) % 16650;
        tool.currentPointInfo(point);
    }
    gAllocationsPerPenPoint = static_cast<double>(bench::gAllocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["allocs"] = gAllocationsPerPenPoint;
}
BENCHMARK(SmartPenPoint)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto us = reporter.best("NetworkPoint")) {
        bench::recordGoal("bench_courseware_pane/network_point_us", *us, "us", kPointGoalUs);
        bench::recordFigure("bench_courseware_pane/network_point_allocations", gAllocationsPerPoint, "count");
        std::printf("network point: %.3f us, %.1f allocations (goal <= %.0f us: %s)\n", *us, gAllocationsPerPoint,
                    kPointGoalUs, *us <= kPointGoalUs ? "met" : "missed");
    }
    if (const auto ms = reporter.best("DocumentSwitch")) {
        bench::recordGoal("bench_courseware_pane/document_switch_ms", *ms, "ms", kSwitchGoalMs);
        std::printf("document switch and layout: %.3f ms (goal <= %.0f ms: %s)\n", *ms, kSwitchGoalMs,
                    *ms <= kSwitchGoalMs ? "met" : "missed");
    }
    if (const auto ns = reporter.best("SmartPenPoint")) {
        bench::recordGoal("bench_courseware_pane/smart_pen_point_ns", *ns, "ns", kPenPointGoalNs);
        bench::recordFigure("bench_courseware_pane/smart_pen_point_allocations", gAllocationsPerPenPoint, "count");
        std::printf("smart-pen point: %.1f ns, %.1f allocations (goal <= %.0f ns: %s)\n", *ns, gAllocationsPerPenPoint,
                    kPenPointGoalNs, *ns <= kPenPointGoalNs ? "met" : "missed");
    }
    benchmark::Shutdown();
    // A missed goal is printed and recorded but leaves the exit status at 0.
    return 0;
}
