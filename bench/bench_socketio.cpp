// Socket layer speed against the local socket.io 2.x peer, beside socket.io-client 2.x on Node.
//
//   scripts/bench.sh bench_socketio      (or: build/<dir>/bench/bench_socketio)
//
// Needs node and tools/classroom installed (scripts/install-deps.sh). Each side's client runs in a
// process of its own (ours: this program again, with --client), asked for one thing at a time over
// its stdin. In a round, a fresh process of each side stays connected to the same server and the two
// take turns (ours, reference, reference, ours, …, so neither always follows the other), so a burst
// of other load on the machine falls on both alike. There are several rounds, each with new
// processes: how fast a process runs also depends on where its threads land and on its address
// layout, which differ from one process of the same program to the next, so the figures are medians
// over all rounds' bursts (each round's own ratios are printed beside them):
//   bursts of 20,000 messages to a handler: the first of each process is its cold burst (nothing
//     compiled or cached yet), the median of the next ones its warm rate; both as messages per
//     second of wall time and per CPU-second of the whole process;
//   acknowledged round trips spaced 10 ms apart, as acks come in a class (back-to-back round trips
//     would measure write coalescing rather than the round trip): median and p99 of each side.
#include "BenchSupport.h"
#include "Platform/Runtime/MainQueue.h"
#include "SocketIO/SocketManager.h"
#include "SocketIO/SocketPacket.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace qvt;
namespace json = boost::json;

constexpr int kBurst = 20000;
constexpr int kRounds = 5;
// Per round.
constexpr int kWarmBursts = 6;
constexpr int kAckBlocks = 2;
constexpr int kAcksPerBlock = 30;
constexpr int kAckGapMs = 10;
const std::string kTools = std::string(QVT_SOURCE_DIR) + "/tools/classroom/";

// The same message the reference client asks for (tools/classroom/bench-payload.js).
json::value payload() {
    return json::parse(R"({"api":"stream_message","msg_group_key":"class_20231115_room_88231","msg_sender":"teacher_1001",
        "msg_receiver":"","msg_index":0,"msg_uuid":"00000000-0000-0000-0000-000000000000",
        "data":{"command":{"cmd":"turn_page","docId":"doc_5f3a9c2e41","page":12,"step":3},"ts":1700000000123,"role":2,
        "extra":{"animation":true,"source":"pad","version":7}}})");
}

// A child process whose first stdout line is read back.
struct Child {
    pid_t pid = -1;
    int in = -1;
    FILE* out = nullptr;

    static Child run(std::vector<std::string> args) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
        Child c;
        c.pid = ::fork();
        if (c.pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        c.in = toChild[1];
        c.out = ::fdopen(fromChild[0], "r");
        return c;
    }
    json::object line() {
        static char buf[1 << 16];
        if (!std::fgets(buf, sizeof buf, out)) throw std::runtime_error("child ended without output");
        return json::parse(buf).as_object();
    }
    void say(const std::string& text) {
        const std::string line = text + "\n";
        if (::write(in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) throw std::runtime_error("child gone");
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(in);
        std::fclose(out);
        pid = -1;
    }
};

struct Peer {
    Child server;
    int port = 0;
    Peer() {
        server = Child::run({"node", kTools + "server.js", "--port", "0"});
        // The service also starts its media and storage services and says so first; its own line is
        // the one of type "listening".
        for (;;) {
            const auto said = server.line();
            const auto* type = said.if_contains("type");
            if (type && type->is_string() && type->as_string() == "listening") {
                port = static_cast<int>(said.at("port").to_number<int>());
                break;
            }
        }
    }
    ~Peer() { server.stop(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

Peer& peer() {
    static Peer p;
    return p;
}

struct Connection {
    std::shared_ptr<QVTSocketManager> manager;
    std::shared_ptr<QVTSocketIOClient> socket;
    explicit Connection(const std::string& url) {
        QVTSocketOptions options;
        options.forceWebsockets = true;
        manager = QVTSocketManager::make(url, options);
        socket = manager->socketForNamespace("/test");
        socket->connect();
        if (!MainQueue::shared()->runUntil([&] { return socket->status() == QVTSocketIOStatus::connected; }))
            throw std::runtime_error("could not join the local peer");
    }
    ~Connection() {
        manager->disconnect();
        MainQueue::shared()->runUntil([&] { return socket->status() == QVTSocketIOStatus::disconnected; });
    }
};

double cpuSecondsOfProcess() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Times the threads of a process went to sleep and were woken (voluntary context switches, from
// /proc): each one is a wake-up the scheduler has to grant, which on busy cores means a wait.
long long sleepsOfProcess(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    DIR* tasks = ::opendir(dir.c_str());
    if (!tasks) return 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(dir + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoll(line.substr(24));
        }
    }
    ::closedir(tasks);
    return total;
}

struct Burst {
    double seconds = 0, cpuSeconds = 0;
    long long sleeps = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double p99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// Our client, in its own process (--client URL): one burst or one block of round trips per command.
class Ours {
public:
    explicit Ours(const std::string& url) : c_(url) {
        c_.socket->on("stream", [this](const SocketItems& items, const QVTSocketAckEmitter&) {
            // Read the message as a handler would; the payload was parsed once, on the engine queue.
            const auto& msg = items.at(0).json().as_object();
            checksum_ += msg.at("msg_index").as_int64();
            ++received_;
        });
    }
    json::object burst(int count) {
        const json::value body = json::object{{"count", count}, {"event", "stream"}, {"payload", payload()}};
        received_ = 0;
        const double cpu = cpuSecondsOfProcess();
        const auto start = std::chrono::steady_clock::now();
        c_.socket->emit("bench_burst", {SocketValue(body)});
        if (!MainQueue::shared()->runUntil([&] { return received_ == count; }, std::chrono::seconds(120)))
            throw std::runtime_error("burst did not arrive");
        return {{"seconds", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()},
                {"cpuSeconds", cpuSecondsOfProcess() - cpu},
                {"checksum", checksum_}};
    }
    json::object acks(int count, int gapMs) {
        json::array samples;
        const SocketItems items = {SocketValue(payload())};
        auto queue = MainQueue::shared();
        for (int i = 0; i < count; ++i) {
            bool answered = false;
            const auto start = std::chrono::steady_clock::now();
            c_.socket->emitWithAck("bench_echo", items).timingOutAfter(30, [&](const SocketItems&) { answered = true; });
            queue->runUntil([&] { return answered; });
            samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            queue->runUntil([] { return false; }, std::chrono::milliseconds(gapMs));
        }
        return {{"samples", std::move(samples)}};
    }

private:
    Connection c_;
    long long received_ = 0;
    long long checksum_ = 0;
};

// The client process's side of the commands: those of tools/classroom/bench-client.js --serve.
int serveClient(const std::string& url) {
    MainQueue::shared()->adoptCurrentThread();
    Ours ours(url);
    std::printf("{\"ready\":true}\n");
    std::fflush(stdout);
    static char line[1 << 12];
    while (std::fgets(line, sizeof line, stdin)) {
        const auto command = json::parse(line).as_object();
        json::object answer;
        if (const auto* n = command.if_contains("burst")) {
            answer = ours.burst(n->to_number<int>());
        } else if (const auto* a = command.if_contains("acks")) {
            answer = ours.acks(a->to_number<int>(), command.at("gapMs").to_number<int>());
        }
        std::printf("%s\n", json::serialize(answer).c_str());
        std::fflush(stdout);
    }
    return 0;
}

// A client process, kept connected and asked for one thing at a time. Its threads' sleeps are read
// from /proc around each command, whose own wake-up counts too, on both sides alike.
class ClientProcess {
public:
    explicit ClientProcess(std::vector<std::string> args) {
        child_ = Child::run(std::move(args));
        if (!child_.line().contains("ready")) throw std::runtime_error("client not ready");
    }
    ~ClientProcess() { child_.stop(); }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    Burst burst() {
        const long long slept = sleepsOfProcess(child_.pid);
        child_.say(R"({"burst":)" + std::to_string(kBurst) + "}");
        const auto r = child_.line();
        return {r.at("seconds").to_number<double>(), r.at("cpuSeconds").to_number<double>(),
                sleepsOfProcess(child_.pid) - slept};
    }
    std::vector<double> acks(int count, long long& sleeps) {
        const long long sleptBefore = sleepsOfProcess(child_.pid);
        child_.say(R"({"acks":)" + std::to_string(count) + R"(,"gapMs":)" + std::to_string(kAckGapMs) + "}");
        std::vector<double> samples;
        const auto said = child_.line();
        for (const auto& v : said.at("samples").as_array()) {
            if (!v.is_number()) throw std::runtime_error("round trips: not a time in " + json::serialize(said));
            samples.push_back(v.to_number<double>());
        }
        sleeps += sleepsOfProcess(child_.pid) - sleptBefore;
        return samples;
    }

private:
    Child child_;
};

std::vector<std::string> oursCommand() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw std::runtime_error("cannot find this program");
    return {std::string(self, static_cast<std::size_t>(n)), "--client", peer().url()};
}
std::vector<std::string> referenceCommand() {
    return {"node", kTools + "bench-client.js", "--url", peer().url(), "--nsp", "/test", "--serve", "1"};
}

struct Side {
    std::vector<double> coldRate, coldCpuSeconds;
    std::vector<double> warmRate, warmCpuRate, warmSleeps, acks;
    // Each round's medians, for the ratios printed per round.
    std::vector<double> roundRate, roundCpuRate;
    long long ackSleeps = 0;
    void addCold(const Burst& b) {
        coldRate.push_back(kBurst / b.seconds);
        coldCpuSeconds.push_back(b.cpuSeconds);
    }
    void addWarm(const Burst& b) {
        warmSleeps.push_back(static_cast<double>(b.sleeps) * 1000.0 / kBurst);
        warmRate.push_back(kBurst / b.seconds);
        warmCpuRate.push_back(kBurst / std::max(b.cpuSeconds, 1e-6));
    }
    void endRound() {
        const auto last = [](const std::vector<double>& v) {
            return median(std::vector<double>(v.end() - kWarmBursts, v.end()));
        };
        roundRate.push_back(last(warmRate));
        roundCpuRate.push_back(last(warmCpuRate));
    }
};

Side ours, reference;

// The whole interleaved comparison; its figures are counters and summary lines.
void InterleavedComparison(benchmark::State& state) {
    for (auto _ : state) {
        int pair = 0;
        // Turns in the order ours, reference, reference, ours, …: neither side always runs right
        // after the other (whose garbage the server may still be collecting, whose load may linger).
        const auto inTurn = [&pair](const auto& oursTurn, const auto& referenceTurn) {
            if (pair++ % 2 == 0) {
                oursTurn();
                referenceTurn();
            } else {
                referenceTurn();
                oursTurn();
            }
        };
        for (int round = 0; round < kRounds; ++round) {
            ClientProcess o(oursCommand());
            ClientProcess r(referenceCommand());
            inTurn([&] { ours.addCold(o.burst()); }, [&] { reference.addCold(r.burst()); });
            for (int i = 0; i < kWarmBursts; ++i)
                inTurn([&] { ours.addWarm(o.burst()); }, [&] { reference.addWarm(r.burst()); });
            ours.endRound();
            reference.endRound();
            for (int i = 0; i < kAckBlocks; ++i) {
                inTurn(
                    [&] {
                        const auto a = o.acks(kAcksPerBlock, ours.ackSleeps);
                        ours.acks.insert(ours.acks.end(), a.begin(), a.end());
                    },
                    [&] {
                        const auto b = r.acks(kAcksPerBlock, reference.ackSleeps);
                        reference.acks.insert(reference.acks.end(), b.begin(), b.end());
                    });
            }
        }
    }
    state.counters["ours_warm_messages_per_s"] = median(ours.warmRate);
    state.counters["reference_warm_messages_per_s"] = median(reference.warmRate);
    state.counters["ours_cold_messages_per_s"] = median(ours.coldRate);
    state.counters["reference_cold_messages_per_s"] = median(reference.coldRate);
    state.counters["ours_ack_median_us"] = median(ours.acks);
    state.counters["reference_ack_median_us"] = median(reference.acks);
}
BENCHMARK(InterleavedComparison)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The decoding thread's share of a burst without the peer: the burst's packet texts decoded in
// batches as a read delivers them, then released on the same thread. CPU time per packet, a steadier
// figure to compare builds with than the live bursts, whose rate moves with the peer's.
void DecodeAndRelease(benchmark::State& state) {
    constexpr int kBatch = 128;
    std::vector<std::string> texts;
    json::value message = payload();
    for (int i = 0; i < kBatch; ++i) {
        message.as_object()["msg_index"] = i;
        message.as_object()["msg_uuid"] = "burst-1-" + std::to_string(i);
        texts.push_back("2/test," + json::serialize(json::array{"stream", message}));
    }
    std::vector<QVTSocketPacket> batch;
    batch.reserve(kBatch);
    for (auto _ : state) {
        for (const auto& text : texts) batch.push_back(*QVTSocketParser::parseSocketMessage(text).toOptional());
        benchmark::DoNotOptimize(batch.data());
        batch.clear();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(DecodeAndRelease)->MeasureProcessCPUTime()->MinTime(0.3);

void report() {
    if (ours.warmRate.empty() || reference.warmRate.empty()) return;
    const double warm = median(ours.warmRate) / median(reference.warmRate);
    const double warmCpu = median(ours.warmCpuRate) / median(reference.warmCpuRate);
    const double cold = median(ours.coldRate) / median(reference.coldRate);
    const double coldCpu = median(reference.coldCpuSeconds) / std::max(median(ours.coldCpuSeconds), 1e-6);
    std::printf("\nreceive, warm (median of %d bursts each, %d processes): %.0f msg/s here, %.0f msg/s socket.io-client 2: %.2fx\n",
                kRounds * kWarmBursts, kRounds, median(ours.warmRate), median(reference.warmRate), warm);
    std::printf("receive, warm, per CPU-second: %.0f here, %.0f reference: %.2fx\n", median(ours.warmCpuRate),
                median(reference.warmCpuRate), warmCpu);
    std::printf("receive, cold (first burst of each process): %.0f msg/s here, %.0f reference: %.2fx (per CPU-second %.2fx)\n",
                median(ours.coldRate), median(reference.coldRate), cold, coldCpu);
    std::printf("receive, warm, each round's ratio (wall; per CPU-second):");
    double lowest = 0, lowestCpu = 0;
    for (std::size_t i = 0; i < ours.roundRate.size() && i < reference.roundRate.size(); ++i) {
        const double r = ours.roundRate[i] / reference.roundRate[i];
        const double c = ours.roundCpuRate[i] / reference.roundCpuRate[i];
        lowest = i == 0 ? r : std::min(lowest, r);
        lowestCpu = i == 0 ? c : std::min(lowestCpu, c);
        std::printf(" %.2fx; %.2fx%s", r, c, i + 1 < ours.roundRate.size() ? "," : "");
    }
    std::printf("\n");
    std::printf("receive, warm bursts, msg/s here:");
    for (double r : ours.warmRate) std::printf(" %.0f", r);
    std::printf("; reference:");
    for (double r : reference.warmRate) std::printf(" %.0f", r);
    std::printf("\n");
    bench::recordFigure("bench_socketio/receive_warm_lowest_round_ratio_to_reference", lowest, "x", lowest);
    bench::recordFigure("bench_socketio/receive_warm_cpu_lowest_round_ratio_to_reference", lowestCpu, "x", lowestCpu);
    std::printf("receive, warm, sleeps of the client's threads per 1,000 messages: %.1f here, %.1f reference\n",
                median(ours.warmSleeps), median(reference.warmSleeps));
    bench::recordFigure("bench_socketio/receive_warm_sleeps_per_1000_messages", median(ours.warmSleeps), "1");
    bench::recordFigure("bench_socketio/reference_receive_warm_sleeps_per_1000_messages", median(reference.warmSleeps), "1");
    bench::recordGoalAtLeast("bench_socketio/receive_warm_ratio_to_reference", warm, "x", 3);
    bench::recordGoalAtLeast("bench_socketio/receive_warm_cpu_ratio_to_reference", warmCpu, "x", 3);
    bench::recordFigure("bench_socketio/receive_cold_ratio_to_reference", cold, "x", cold);
    bench::recordFigure("bench_socketio/receive_cold_cpu_ratio_to_reference", coldCpu, "x", coldCpu);
    bench::recordFigure("bench_socketio/receive_warm_messages_per_s", median(ours.warmRate), "1/s");
    bench::recordFigure("bench_socketio/reference_warm_messages_per_s", median(reference.warmRate), "1/s");
    if (!ours.acks.empty() && !reference.acks.empty()) {
        std::printf("ack round trip, %d ms apart: median %.0f us / p99 %.0f us here, median %.0f us / p99 %.0f us reference\n",
                    kAckGapMs, median(ours.acks), p99(ours.acks), median(reference.acks), p99(reference.acks));
        bench::recordGoal("bench_socketio/ack_round_trip_median_to_reference", median(ours.acks) / median(reference.acks),
                          "x", 1);
        bench::recordFigure("bench_socketio/ack_round_trip_median_us", median(ours.acks), "us");
        bench::recordFigure("bench_socketio/ack_round_trip_p99_us", p99(ours.acks), "us");
        bench::recordFigure("bench_socketio/reference_ack_round_trip_median_us", median(reference.acks), "us");
        const double oursSleeps = static_cast<double>(ours.ackSleeps) / static_cast<double>(ours.acks.size());
        const double referenceSleeps =
            static_cast<double>(reference.ackSleeps) / static_cast<double>(reference.acks.size());
        std::printf("ack round trip, sleeps of the client's threads per round trip and gap: %.2f here, %.2f reference\n",
                    oursSleeps, referenceSleeps);
        bench::recordFigure("bench_socketio/ack_round_trip_sleeps", oursSleeps, "1");
        bench::recordFigure("bench_socketio/reference_ack_round_trip_sleeps", referenceSleeps, "1");
    }
}


}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 3 && std::string(argv[1]) == "--client") return serveClient(argv[2]);
    MainQueue::shared()->adoptCurrentThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    report();
    benchmark::Shutdown();
    return 0;
}
