// Join time of a room against the local classroom service on loopback: from the room's join() (the
// room made just before) to roomDidJoin, signed information requests and the socket.io control
// channel included, in four cases:
//  - the first-ever join of a fresh process (nothing remembered, no connection open): this program
//    run again as a child for each of 10 joins, each with its own new app folder (`first_join`);
//  - the first join of a fresh process of an app that joined before (`first_join_joined_before`):
//    the same, all 10 children in one app folder where an earlier, uncounted child joined, so the
//    caches folder holds the control server that child's chat answer named (nothing else of it is
//    carried over: no connection, no process state);
//  - BM_NewClassJoin: a class not joined before, in a running app that joined another class on the
//    same control server (its HTTP connection may be open);
//  - BM_RoomJoin: the same class joined again (its address remembered, the HTTP connection open).
// One join per repetition; the medians are the figures to read.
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
// figure with the goal: at most 4 round trips in sequence for the first join. QVT_BENCH_SHOW_FLIGHTS=1
// prints each join's chain.

#include "../tests/LiveCore/Component/Room/ClassroomService.h"
#include "BenchSupport.h"

#include "Base/Core/Settings.h"
#include "Base/Logging/QVTLogger.h"
#include "LiveCore/Component/Room/QVTChannelAddressBook.h"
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

struct JoinResult {
    double millis = 0;
    std::optional<double> flights;
};

// One join of class `roomId` from a new room object, and the room left and gone again. The join
// counts from join() to roomDidJoin; the link (when there is one) counts from `marked` on.
// `book`: the control-channel addresses the app remembers (none: the process's own book).
std::optional<JoinResult> joinOnce(const std::shared_ptr<QVTChannelAddressBook>& book, std::string* error,
                                   std::optional<std::chrono::steady_clock::time_point> marked = std::nullopt) {
    auto queue = MainQueue::shared();
    const auto info = QVTRoomInfo::initWithRoomID("20001", "1001", "Sample class", QVTUser::initWithUID("t-9001", 2),
                                                  QVTCoreRoomTypeSmallClass, QVTClassStatusInClass, 0);
    const auto user = QVTUser::initWithUIDToken("s-1001", "local-student-token", "Student Wang", "", 1);
    auto watcher = std::make_shared<JoinWatcher>();
    std::shared_ptr<QVTLiveRoom> room;
    auto services = QVTLiveServices::defaults();
    if (book) services.channelAddresses = book;
    QVTLiveRoom::createRoomWithInfo(info, user, services,
                                    [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room = r; });
    if (!room) {
        *error = "a previous room is still alive";
        return std::nullopt;
    }
    room->setDelegate(watcher);
    room->setConfig(std::make_shared<QVTFeatureConfig>());
    auto* link = SlowLink::shared();
    const auto started = std::chrono::steady_clock::now();
    if (link && !marked) link->mark(started);
    room->join();
    queue->runUntil([&] { return watcher->joined.has_value(); }, std::chrono::seconds(30));
    if (!watcher->joined.value_or(false)) {
        *error = "join failed";
        return std::nullopt;
    }
    const auto joined = std::chrono::steady_clock::now();
    JoinResult result;
    result.millis = std::chrono::duration<double, std::milli>(joined - started).count();
    if (link) {
        const auto counted = link->count(joined);
        if (!counted) {
            *error = "the slow-link proxy did not count the join's exchanges";
            return std::nullopt;
        }
        result.flights = static_cast<double>(counted->at("flights").to_number<std::int64_t>());
        if (std::getenv("QVT_BENCH_SHOW_FLIGHTS"))
            std::printf("join %.1f ms, %s\n", result.millis, boost::json::serialize(*counted).c_str());
    }
    std::weak_ptr<QVTLiveRoom> weak = room;
    room->leave();
    room.reset();
    queue->runUntil([&] { return !weak.lock(); }, std::chrono::seconds(30));
    // Let the released room's parked-request check run before the next creation.
    queue->runUntil([] { return false; }, std::chrono::milliseconds(5));
    return result;
}

void pointAt(const std::string& address) {
    Settings::set("APIHost", address);
    Settings::set("DataReportServerHost", address);
}

std::vector<double> gNewClassMillis, gNewClassFlights;

// The control server the chat answers name, learnt by a join that is not counted.
std::optional<std::string> gAnsweredAddress;

void joins(benchmark::State& state, bool newClass) {
    pointAt(serviceAddress());
    if (newClass && !gAnsweredAddress) {
        std::string error;
        auto learn = std::make_shared<QVTChannelAddressBook>();
        if (joinOnce(learn, &error)) gAnsweredAddress = learn->latest(serviceAddress());
    }
    for (auto _ : state) {
        std::string error;
        // A class not joined before, in an app that joined another class on the same control server.
        std::shared_ptr<QVTChannelAddressBook> book;
        if (newClass) {
            book = std::make_shared<QVTChannelAddressBook>();
            if (gAnsweredAddress) book->remember(serviceAddress(), "another class", *gAnsweredAddress);
        }
        const auto r = joinOnce(book, &error);
        if (!r) {
            state.SkipWithError(error.c_str());
            break;
        }
        // The time between joins is not the join's.
        state.SetIterationTime(r->millis / 1e3);
        (newClass ? gNewClassMillis : gJoinMillis).push_back(r->millis);
        if (r->flights) (newClass ? gNewClassFlights : gFlights).push_back(*r->flights);
    }
}

void BM_RoomJoin(benchmark::State& state) { joins(state, false); }
BENCHMARK(BM_RoomJoin)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NewClassJoin(benchmark::State& state) { joins(state, true); }
BENCHMARK(BM_NewClassJoin)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kFreshJoins = 10;
constexpr const char* kChildVariable = "QVT_BENCH_FIRST_JOIN_AT";
// The child's app folder, which the parent names inside its own (the parent stops the child once it
// answered, so the parent's removal is what clears it); run by hand without it, a new one of its own.
constexpr const char* kAppRootVariable = "QVT_BENCH_APP_ROOT";

// The child's side: one join against the address the parent names, with the process's own address
// book (what the app's caches folder holds), its figures on one line once the book's file is written.
int firstJoinChild(const std::string& address) {
    pointAt(address);
    std::string error;
    // The parent's link marked the span before starting this process.
    const auto r = joinOnce(nullptr, &error, std::chrono::steady_clock::now());
    if (!r) {
        std::printf("{\"error\":\"%s\"}\n", error.c_str());
        return 1;
    }
    // The book writes off the main queue: the next process of this app reads what this one learnt.
    const auto file = AppFolders::caches() / QVTChannelAddressBook::kFileName;
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
        MainQueue::shared()->runUntil([] { return false; }, std::chrono::milliseconds(10));
    std::printf("{\"ms\":%.3f}\n", r->millis);
    std::fflush(stdout);
    return 0;
}

std::vector<double> gFreshMillis, gFreshFlights, gJoinedBeforeMillis, gJoinedBeforeFlights;

// The parent's side: this program run again for each first join; the link counts from just before the
// child starts (a process's start sends nothing) to its answer. `appRoot`: the app folder every child
// shares (none: each a new one of its own under `parentRoot`); no `gMillis`: the join is not counted
// (it only leaves its hint).
void freshProcessJoins(const char* self, int joins, const std::filesystem::path& parentRoot,
                       const std::optional<std::filesystem::path>& appRoot, std::vector<double>* gMillis,
                       std::vector<double>* gFlights) {
    for (int i = 0; i < joins; ++i) {
        static int made = 0;
        const auto folder = appRoot ? *appRoot : parentRoot / ("fresh-" + std::to_string(made++));
        auto* link = SlowLink::shared();
        if (link) link->mark(std::chrono::steady_clock::now());
        std::mutex mutex;
        std::optional<double> millis;
        ChildProcess child;
        ChildProcess::Options options;
        options.args = {self};
        options.env = {{kChildVariable, serviceAddress()}};
        options.env.push_back({kAppRootVariable, folder.string()});
        options.onLine = [&](const std::string& line) {
            boost::system::error_code ec;
            auto v = boost::json::parse(line, ec);
            if (ec || !v.is_object() || !v.as_object().contains("ms")) return;
            std::lock_guard lock(mutex);
            millis = v.as_object().at("ms").to_number<double>();
        };
        options.ready = [&](const std::string&) {
            std::lock_guard lock(mutex);
            return millis.has_value();
        };
        options.readyLimit = std::chrono::seconds(60);
        if (child.start(std::move(options)) != ChildProcess::StartResult::started) {
            std::printf("first join in a fresh process failed: %s\n", child.error().c_str());
            return;
        }
        const auto answered = std::chrono::steady_clock::now();
        child.stop();
        std::lock_guard lock(mutex);
        if (gMillis) gMillis->push_back(*millis);
        if (link) {
            const auto counted = link->count(answered);
            if (!counted) return;
            if (gFlights) gFlights->push_back(static_cast<double>(counted->at("flights").to_number<std::int64_t>()));
            if (std::getenv("QVT_BENCH_SHOW_FLIGHTS"))
                std::printf("first join %.1f ms, %s\n", *millis, boost::json::serialize(*counted).c_str());
        }
    }
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* appRoot = std::getenv(kAppRootVariable);
    const bool ownRoot = !(appRoot && *appRoot);
    const auto root = ownRoot ? std::filesystem::temp_directory_path() / ("qvt-bench-room-" + std::to_string(::getpid()))
                              : std::filesystem::path(appRoot);
    AppFolders::setRoot(root);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // The library's own log lines stay in its files, out of the figures.
    QVTLogger::sharedLogger()->openXcodeConsole(false);
    if (const char* address = std::getenv(kChildVariable); address && *address) {
        // The parent's link is the one between; this process starts none of its own.
        ::unsetenv("QVT_BENCH_PROXY_DELAY_MS");
        const int status = firstJoinChild(address);
        std::error_code ec;
        if (ownRoot) std::filesystem::remove_all(root, ec);
        return status;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    freshProcessJoins("/proc/self/exe", kFreshJoins, root, std::nullopt, &gFreshMillis, &gFreshFlights);
    {
        // One app folder: an uncounted first join leaves the hint there, then the counted joins.
        const auto shared = root / "joined-before";
        std::error_code ec;
        std::filesystem::create_directories(shared, ec);
        freshProcessJoins("/proc/self/exe", 1, root, shared, nullptr, nullptr);
        if (!std::filesystem::exists(shared / "Library" / "Caches" / QVTChannelAddressBook::kFileName))
            std::printf("note: the first join in the shared app folder left no control server there\n");
        freshProcessJoins("/proc/self/exe", kFreshJoins, root, shared, &gJoinedBeforeMillis, &gJoinedBeforeFlights);
    }
    const char* rtt = std::getenv("QVT_BENCH_RTT_MS");
    const double netnsRtt = rtt ? std::atof(rtt) : 0;
    const double rttMillis = netnsRtt > 0 ? netnsRtt : 2 * proxyDelayMillis();
    const std::string base = rttMillis <= 0 ? "bench_room_join" : netnsRtt > 0 ? "bench_room_join/slow_link" : "bench_room_join/slow_link_proxy";
    struct Case {
        const char* name;
        const char* what;
        std::vector<double>* millis;
        std::vector<double>* flights;
        // Which of the case's figures carry a goal: the loopback time, the sequential round trips.
        bool timeGoal, flightsGoal;
    };
    for (const Case& c :
         {Case{"first_join", "first-ever join of a fresh process", &gFreshMillis, &gFreshFlights, true, false},
          Case{"first_join_joined_before", "first join of a fresh process of an app that joined before",
               &gJoinedBeforeMillis, &gJoinedBeforeFlights, true, true},
          Case{"new_class_join", "a new class in a running app", &gNewClassMillis, &gNewClassFlights, false, false},
          Case{"rejoin", "the same class again", &gJoinMillis, &gFlights, false, false}}) {
        if (c.millis->empty()) continue;
        const double median = medianOf(*c.millis);
        const std::string name = base + "/" + c.name;
        if (rttMillis > 0) {
            bench::recordFigure(name + "_ms", median, "ms");
            bench::recordFigure(name + "_time_in_round_trips", median / rttMillis, "round trips");
            std::printf("%s over a %.0f ms round-trip link (%s): median %.1f ms = %.2f round trips of time\n", c.what,
                        rttMillis, netnsRtt > 0 ? "netem" : "user-space proxy", median, median / rttMillis);
            if (!c.flights->empty()) {
                const double flights = medianOf(*c.flights);
                if (c.flightsGoal)
                    bench::recordGoal(name + "_sequential_round_trips", flights, "round trips", 4);
                else
                    bench::recordFigure(name + "_sequential_round_trips", flights, "round trips");
                std::printf("  sequential round trips counted by the link: median %.0f (fewest %.0f, most %.0f of %zu joins)\n",
                            flights, *std::min_element(c.flights->begin(), c.flights->end()),
                            *std::max_element(c.flights->begin(), c.flights->end()), c.flights->size());
            }
        } else {
            if (c.timeGoal)
                bench::recordGoal(name + "_ms", median, "ms", 10);
            else
                bench::recordFigure(name + "_ms", median, "ms");
            std::printf("%s on loopback: median %.1f ms (fewest %.1f, most %.1f of %zu joins)\n", c.what, median,
                        *std::min_element(c.millis->begin(), c.millis->end()),
                        *std::max_element(c.millis->begin(), c.millis->end()), c.millis->size());
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
