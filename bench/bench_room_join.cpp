// Join time of a room against the local classroom service on loopback: from the creation request to
// roomDidJoin, signed information requests and the socket.io control channel included. One join per
// repetition; the median of 20 is the figure to read.
//
// scripts/bench.sh also runs it inside a network namespace whose loopback delays every packet
// (QVT_BENCH_RTT_MS names the round trip there); the join is then also reported as a count of
// round trips, the figure that says how many sequential exchanges the join waits for.

#include "../tests/LiveCore/Component/Room/ClassroomService.h"
#include "BenchSupport.h"

#include "Base/Core/Settings.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/MainQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

using namespace qvt;

struct JoinWatcher : QVTLiveRoomDelegate {
    std::optional<bool> joined;
    bool left = false;
    void roomDidJoin(const std::optional<QVTError>& error) override { joined = !error; }
    void roomDidLeave() override { left = true; }
};

std::vector<double> gJoinMillis;

testing::ClassroomService& service() {
    static testing::ClassroomService s;
    return s;
}

void BM_RoomJoin(benchmark::State& state) {
    Settings::set("APIHost", service().url());
    Settings::set("DataReportServerHost", service().url());
    auto queue = MainQueue::shared();
    const auto info = QVTRoomInfo::initWithRoomID("20001", "1001", "Sample class", QVTUser::initWithUID("t-9001", 2),
                                                  QVTCoreRoomTypeSmallClass, QVTClassStatusInClass, 0);
    const auto user = QVTUser::initWithUIDToken("s-1001", "local-student-token", "Student Wang", "", 1);
    for (auto _ : state) {
        auto watcher = std::make_shared<JoinWatcher>();
        std::shared_ptr<QVTLiveRoom> room;
        QVTLiveRoom::createRoomWithInfo(info, user, [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room = r; });
        if (!room) {
            state.SkipWithError("a previous room is still alive");
            break;
        }
        room->setDelegate(watcher);
        room->setConfig(std::make_shared<QVTFeatureConfig>());
        const auto started = std::chrono::steady_clock::now();
        room->join();
        queue->runUntil([&] { return watcher->joined.has_value(); }, std::chrono::seconds(30));
        if (!watcher->joined.value_or(false)) {
            state.SkipWithError("join failed");
            break;
        }
        gJoinMillis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        state.PauseTiming();
        std::weak_ptr<QVTLiveRoom> weak = room;
        room->leave();
        room.reset();
        queue->runUntil([&] { return !weak.lock(); }, std::chrono::seconds(30));
        // Let the released room's parked-request check run before the next creation.
        queue->runUntil([] { return false; }, std::chrono::milliseconds(5));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoomJoin)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto root = std::filesystem::temp_directory_path() / ("qvt-bench-room-" + std::to_string(::getpid()));
    AppFolders::setRoot(root);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // The library's own log lines stay in its files, out of the figures.
    QVTLogger::sharedLogger()->openXcodeConsole(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gJoinMillis.empty()) {
        std::sort(gJoinMillis.begin(), gJoinMillis.end());
        const double median = gJoinMillis[gJoinMillis.size() / 2];
        const char* rtt = std::getenv("QVT_BENCH_RTT_MS");
        const double rttMillis = rtt ? std::atof(rtt) : 0;
        if (rttMillis > 0) {
            bench::recordFigure("bench_room_join/slow_link/join_ms", median, "ms");
            bench::recordFigure("bench_room_join/slow_link/round_trips", median / rttMillis, "round trips");
            std::printf("join over a %.0f ms round-trip link: median %.0f ms = %.1f round trips\n", rttMillis, median,
                        median / rttMillis);
        } else {
            bench::recordFigure("bench_room_join/join_ms", median, "ms");
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
