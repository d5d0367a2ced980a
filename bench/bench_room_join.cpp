// Join time of a room against the local classroom service on loopback: from the room's join() (the
// room made just before) to roomDidJoin, signed information requests and the socket.io control
// channel included. One join per repetition; the median of 20 is the figure to read.
//
// scripts/bench.sh also runs it over a slow link:
//  - inside a network namespace whose loopback delays every packet (QVT_BENCH_RTT_MS names the
//    round trip there), where the machine allows netem;
//  - through bench/slow-link-proxy.js, a user-space link that delays every chunk by
//    QVT_BENCH_PROXY_DELAY_MS each way and charges each new connection one round trip.
// Over either, the median join time is also given in round trips (median / round trip): the time
// figure, which the join's own work and the service's keep above the number of exchanges. Through the
// proxy, each join's sequential exchanges are also counted from the link's own record of the traffic
// (see the proxy's header: the longest chain of exchanges, each sent after the previous one's answer
// reached the client, ending with the last chunk delivered on the control connection before
// roomDidJoin; a new connection's handshake counts as one), and the median of those counts is the
// figure with the goal: at most 4 round trips in sequence (TCP, WebSocket, namespace, credentials with
// the join). QVT_BENCH_SHOW_FLIGHTS=1 prints each join's chain.

#include "../tests/LiveCore/Component/Room/ClassroomService.h"
#include "BenchSupport.h"

#include "Base/Core/Settings.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/ChildProcess.h"
#include "Platform/Runtime/MainQueue.h"

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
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

// The slow-link proxy in front of the service, when one is asked for; it also counts a span's exchanges.
class SlowLink {
public:
    static SlowLink* shared() {
        if (proxyDelayMillis() <= 0) return nullptr;
        static SlowLink link;
        return &link;
    }
    const std::string& address() const { return address_; }

    void mark(std::chrono::steady_clock::time_point at) { proxy_.writeLine("mark " + millis(at)); }
    // The proxy's count for the span from the last mark to `at`, with its chain; none if it did not answer.
    std::optional<boost::json::object> count(std::chrono::steady_clock::time_point at) {
        std::unique_lock lock(mutex_);
        answers_.clear();
        lock.unlock();
        if (!proxy_.writeLine("count " + millis(at))) return std::nullopt;
        lock.lock();
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !answers_.empty(); })) return std::nullopt;
        return answers_.front();
    }

private:
    SlowLink() {
        const std::string target = service().url().substr(std::string("http://").size());
        ChildProcess::Options options;
        options.args = {"node", std::string(QVT_SOURCE_DIR) + "/bench/slow-link-proxy.js", "--target", target,
                        "--delay", std::to_string(proxyDelayMillis())};
        options.onLine = [this](const std::string& line) {
            boost::system::error_code ec;
            auto value = boost::json::parse(line, ec);
            if (ec || !value.is_object()) return;
            std::lock_guard lock(mutex_);
            if (const auto* port = value.as_object().if_contains("port"); port && port->is_int64())
                port_ = static_cast<int>(port->as_int64());
            else if (value.as_object().contains("flights"))
                answers_.push_back(value.as_object());
            changed_.notify_all();
        };
        options.ready = [this](const std::string&) {
            std::lock_guard lock(mutex_);
            return port_ != 0;
        };
        if (proxy_.start(std::move(options)) != ChildProcess::StartResult::started)
            throw std::runtime_error("slow-link proxy did not start: " + proxy_.error());
        std::lock_guard lock(mutex_);
        address_ = "http://127.0.0.1:" + std::to_string(port_);
    }
    // CLOCK_MONOTONIC in ms, as the proxy reads it.
    static std::string millis(std::chrono::steady_clock::time_point at) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double, std::milli>(at.time_since_epoch()).count());
        return text;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int port_ = 0;
    std::deque<boost::json::object> answers_;
    std::string address_;
    ChildProcess proxy_;
};

std::vector<double> gFlights;

std::string serviceAddress() { return SlowLink::shared() ? SlowLink::shared()->address() : service().url(); }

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
        auto* link = SlowLink::shared();
        const auto started = std::chrono::steady_clock::now();
        if (link) link->mark(started);
        room->join();
        queue->runUntil([&] { return watcher->joined.has_value(); }, std::chrono::seconds(30));
        if (!watcher->joined.value_or(false)) {
            state.SkipWithError("join failed");
            break;
        }
        const auto joined = std::chrono::steady_clock::now();
        gJoinMillis.push_back(std::chrono::duration<double, std::milli>(joined - started).count());
        state.PauseTiming();
        if (link) {
            const auto counted = link->count(joined);
            if (!counted) {
                state.SkipWithError("the slow-link proxy did not count the join's exchanges");
                break;
            }
            gFlights.push_back(static_cast<double>(counted->at("flights").to_number<std::int64_t>()));
            if (std::getenv("QVT_BENCH_SHOW_FLIGHTS"))
                std::printf("join %.1f ms, %s\n", gJoinMillis.back(), boost::json::serialize(*counted).c_str());
        }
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
            bench::recordFigure(name + "/join_time_in_round_trips", median / rttMillis, "round trips");
            std::printf("join over a %.0f ms round-trip link (%s): median %.1f ms = %.2f round trips of time\n", rttMillis,
                        netnsRtt > 0 ? "netem" : "user-space proxy", median, median / rttMillis);
            if (!gFlights.empty()) {
                std::sort(gFlights.begin(), gFlights.end());
                const double flights = gFlights[gFlights.size() / 2];
                bench::recordGoal(name + "/sequential_round_trips", flights, "round trips", 4);
                std::printf("sequential round trips counted by the link: median %.0f (fewest %.0f, most %.0f of %zu joins)\n",
                            flights, gFlights.front(), gFlights.back(), gFlights.size());
            }
        } else {
            bench::recordGoal("bench_room_join/join_ms", median, "ms", 10);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
