// Socket layer speed against the local socket.io 2.x peer, beside socket.io-client 2.x on Node.
//
//   scripts/bench.sh bench_socketio      (or: build/<dir>/bench/bench_socketio)
//
// Needs node and tools/classroom installed (scripts/install-deps.sh). Reports:
//   ReceiveControlMessages      messages/s from the server to a handler on the main queue
//   ReferenceClientReceive      the same burst received by socket.io-client 2.x on Node (its first,
//                               cold burst; the median of five more gives its warm rate)
//   AckRoundTrip                acknowledged round trip over loopback (median, p99 in µs)
//   ReferenceClientAckRoundTrip the reference client's round trip
// and summary lines with the receive ratios to the cold and the warm reference.
#include "BenchSupport.h"
#include "Platform/Runtime/MainQueue.h"
#include "SocketIO/SocketManager.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace qvt;
namespace json = boost::json;

constexpr int kBurst = 20000;
constexpr int kRounds = 2000;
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
        char buf[4096];
        if (!std::fgets(buf, sizeof buf, out)) throw std::runtime_error("child ended without output");
        return json::parse(buf).as_object();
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

struct Results {
    double ours = 0, reference = 0, warmReference = 0;
    double oursMedian = 0, oursP99 = 0, refMedian = 0, refP99 = 0;
} results;

struct Connection {
    std::shared_ptr<QVTSocketManager> manager;
    std::shared_ptr<QVTSocketIOClient> socket;
    Connection() {
        QVTSocketOptions options;
        options.forceWebsockets = true;
        manager = QVTSocketManager::make(peer().url(), options);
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

void ReceiveControlMessages(benchmark::State& state) {
    Connection c;
    long long received = 0;
    long long checksum = 0;
    c.socket->on("stream", [&](const SocketItems& items, const QVTSocketAckEmitter&) {
        // Read the message as a handler would; the payload was parsed once, on the engine queue.
        const auto& msg = items.at(0).json().as_object();
        checksum += msg.at("msg_index").as_int64();
        ++received;
    });
    const json::value body = json::object{{"count", kBurst}, {"event", "stream"}, {"payload", payload()}};
    for (auto _ : state) {
        received = 0;
        c.socket->emit("bench_burst", {SocketValue(body)});
        if (!MainQueue::shared()->runUntil([&] { return received == kBurst; }, std::chrono::seconds(120)))
            state.SkipWithError("burst did not arrive");
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kBurst),
                                                          benchmark::Counter::kIsRate);
}

void AckRoundTrip(benchmark::State& state) {
    Connection c;
    std::vector<double> samples;
    const SocketItems items = {SocketValue(payload())};
    for (auto _ : state) {
        bool answered = false;
        const auto start = std::chrono::steady_clock::now();
        c.socket->emitWithAck("bench_echo", items).timingOutAfter(30, [&](const SocketItems&) { answered = true; });
        MainQueue::shared()->runUntil([&] { return answered; });
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    results.oursMedian = samples[samples.size() / 2];
    results.oursP99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["median_us"] = results.oursMedian;
    state.counters["p99_us"] = results.oursP99;
}

// socket.io-client 2.x on Node against the same server: one run gives its receive rate and its
// round trip; the iteration time is the burst's duration, so items/s compare directly.
json::object referenceRun() {
    static json::object cached;
    if (cached.empty()) {
        Child client = Child::run({"node", kTools + "bench-client.js", "--url", peer().url(), "--nsp", "/test",
                                   "--count", std::to_string(kBurst), "--rounds", std::to_string(kRounds)});
        cached = client.line();
        client.stop();
    }
    return cached;
}

void ReferenceClientReceive(benchmark::State& state) {
    for (auto _ : state) {
        const auto r = referenceRun();
        state.SetIterationTime(r.at("seconds").to_number<double>());
        results.reference = r.at("messagesPerSecond").to_number<double>();
        results.warmReference = r.at("warmMessagesPerSecond").to_number<double>();
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["messages_per_s"] = results.reference;
}

void ReferenceClientAckRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        const auto r = referenceRun();
        results.refMedian = r.at("rttMedianUs").to_number<double>();
        results.refP99 = r.at("rttP99Us").to_number<double>();
        state.SetIterationTime(results.refMedian / 1e6);
    }
    state.counters["median_us"] = results.refMedian;
    state.counters["p99_us"] = results.refP99;
}

BENCHMARK(ReceiveControlMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ReferenceClientReceive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(AckRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kRounds);
BENCHMARK(ReferenceClientAckRoundTrip)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1);

// Keeps the receive rate of our own run for the summary.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.benchmark_name().rfind("ReceiveControlMessages", 0) == 0) {
                const auto it = run.counters.find("messages_per_s");
                if (it != run.counters.end()) results.ours = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    MainQueue::shared()->adoptCurrentThread();
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (results.ours > 0 && results.reference > 0) {
        std::printf("\nreceive: %.0f msg/s here, %.0f msg/s socket.io-client 2 on Node: ratio %.2fx\n", results.ours,
                    results.reference, results.ours / results.reference);
        bench::recordGoalAtLeast("bench_socketio/receive_ratio_to_reference", results.ours / results.reference, "x", 3);
    }
    // The reference's first burst runs before V8 has compiled its path; once warm it is faster.
    if (results.ours > 0 && results.warmReference > 0) {
        std::printf("receive: %.0f msg/s socket.io-client 2 once warm (median of five bursts): ratio %.2fx\n",
                    results.warmReference, results.ours / results.warmReference);
        bench::recordFigure("bench_socketio/receive_ratio_to_warm_reference", results.ours / results.warmReference, "x");
    }
    if (results.oursMedian > 0 && results.refMedian > 0) {
        std::printf("ack round trip: median %.0f us / p99 %.0f us here, median %.0f us / p99 %.0f us reference\n",
                    results.oursMedian, results.oursP99, results.refMedian, results.refP99);
    }
    benchmark::Shutdown();
    return 0;
}
