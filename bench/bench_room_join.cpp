// Join time of a room against the local classroom service on loopback: from the room's join() (the
// room made just before) to roomDidJoin, signed information requests and the socket.io control
// channel included. One join per repetition; the median of 20 is the figure to read.
//
// scripts/bench.sh also runs it over a slow link, and the join is then also reported as a count of
// round trips, the figure that says how many sequential exchanges the join waits for:
//  - inside a network namespace whose loopback delays every packet (QVT_BENCH_RTT_MS names the
//    round trip there), where the machine allows netem;
//  - else through bench/slow-link-proxy.js, a user-space link that delays every chunk by
//    QVT_BENCH_PROXY_DELAY_MS each way and charges each new connection one round trip.

#include "../tests/LiveCore/Component/Room/ClassroomService.h"
#include "BenchSupport.h"

#include "Base/Core/Settings.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/ChildProcess.h"
#include "Platform/Runtime/MainQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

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

double proxyDelayMillis() {
    const char* text = std::getenv("QVT_BENCH_PROXY_DELAY_MS");
    return text ? std::atof(text) : 0;
}

// The slow-link proxy in front of the service, when one is asked for; the address the room uses.
std::string serviceAddress() {
    if (proxyDelayMillis() <= 0) return service().url();
    static ChildProcess proxy;
    static std::atomic<int> port{0};
    static std::string address;
    if (address.empty()) {
        const std::string target = service().url().substr(std::string("http://").size());
        ChildProcess::Options options;
        options.args = {"node", std::string(QVT_SOURCE_DIR) + "/bench/slow-link-proxy.js", "--target", target,
                        "--delay", std::to_string(proxyDelayMillis())};
        options.onLine = [](const std::string& line) {
            const auto at = line.find("\"port\":");
            if (at != std::string::npos) port = std::atoi(line.c_str() + at + 7);
        };
        options.ready = [](const std::string&) { return port.load() != 0; };
        if (proxy.start(std::move(options)) != ChildProcess::StartResult::started)
            throw std::runtime_error("slow-link proxy did not start: " + proxy.error());
        address = "http://127.0.0.1:" + std::to_string(port.load());
    }
    return address;
}

void BM_RoomJoin(benchmark::State& state) {
    Settings::set("APIHost", serviceAddress());
    Settings::set("DataReportServerHost", serviceAddress());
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
        const double netnsRtt = rtt ? std::atof(rtt) : 0;
        const double rttMillis = netnsRtt > 0 ? netnsRtt : 2 * proxyDelayMillis();
        if (rttMillis > 0) {
            const std::string name = netnsRtt > 0 ? "bench_room_join/slow_link" : "bench_room_join/slow_link_proxy";
            bench::recordFigure(name + "/join_ms", median, "ms");
            bench::recordGoal(name + "/round_trips", median / rttMillis, "round trips", 4);
            std::printf("join over a %.0f ms round-trip link (%s): median %.0f ms = %.1f round trips\n", rttMillis,
                        netnsRtt > 0 ? "netem" : "user-space proxy", median, median / rttMillis);
        } else {
            bench::recordGoal("bench_room_join/join_ms", median, "ms", 10);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
