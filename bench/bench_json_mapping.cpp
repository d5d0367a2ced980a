// Reading and writing a typical signalling message through the record mapping, against a
// hand-written Boost.JSON reader and writer of the same message, in the same run.
// Prints the mapped/hand-written time ratio for each direction at the end, from the best of
// several interleaved repetitions of each side.

#include "Base/JSON/RecordDefine.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// One fixed message is read and written by two routes, the field list given to QVT_RECORD and the
// pair handRead and handWrite, and each route and direction has its own benchmark. main first
// converts the message by both routes and fails if the records or the written objects differ; only
// then do the benchmarks run, and printRatio divides their best times. The struct, the field list,
// handRead and handWrite cover the same fields, so a new field belongs in all four.
struct QVTBenchDocMessage {
    std::string api = "onlineDoc";
    std::string version = "1.0";
    std::string actorId;
    std::string actorName;
    std::string actorType;
    std::string roomId;
    std::string appId;
    std::string cmd;
    std::string docId;
    std::uint32_t page = 0;
    std::uint32_t step = 0;
    bool needAck = false;
    std::optional<std::string> requestId;
    std::uint32_t streamType = 3;
    std::int64_t timestamp = 0;
    bool operator==(const QVTBenchDocMessage&) const = default;
};
// A dotted name reaches into a nested object: command.page is the page inside command. The key
// requestID differs in case from its member requestId, so it is spelled out.
QVT_RECORD(QVTBenchDocMessage, QVT_FIELD(api), QVT_FIELD(version), QVT_FIELD(actorId), QVT_FIELD(actorName),
           QVT_FIELD(actorType), QVT_FIELD(roomId), QVT_FIELD(appId), field(&Self::cmd, "command.cmd"),
           field(&Self::docId, "command.docId"), field(&Self::page, "command.page"),
           field(&Self::step, "command.step"), field(&Self::needAck, "command.needAck"),
           field(&Self::requestId, "command.requestID"), QVT_FIELD(streamType), QVT_FIELD(timestamp))

// 330 bytes, numbers partly sent as text, as teachers' clients do.
constexpr const char* kMessage =
    R"({"api":"onlineDoc","version":"1.0","actorId":"100234567","actorName":"Teacher Wang","actorType":"teacher",)"
    R"("roomId":"5f3c2a1e-7b9d-4c21-a8f0-3e9b1d2c4a56","appId":"qvt-demo","command":{"cmd":"gotoDocPage",)"
    R"("docId":"doc_20231012_0001","page":"12","step":"3","needAck":true,"requestID":"req-88412"},)"
    R"("streamType":"3","timestamp":1697012345678})";

// What a careful hand-written reader does: same keys, same kinds accepted.
void readText(std::string& out, const boost::json::object& o, boost::json::string_view key) {
    // A missing key or a value that isn't a string leaves out as it was, so version stays 1.0 when
    // the message has none.
    if (const auto* v = o.if_contains(key))
        if (const auto* s = v->if_string()) out.assign(s->data(), s->size());
}
template <class N>
void readNumber(N& out, const boost::json::object& o, boost::json::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return;
    // Boost.JSON parses an integer as int64, as uint64 only when it is too large for that, and a
    // number with a fraction or exponent as double. A bool, null, array or object matches no
    // branch and leaves out unchanged.
    if (v->is_int64()) out = static_cast<N>(v->get_int64());
    else if (v->is_uint64()) out = static_cast<N>(v->get_uint64());
    else if (v->is_double()) out = static_cast<N>(v->get_double());
    else if (const auto* s = v->if_string()) {
        // Starts at zero because from_chars leaves its target alone on failure: the text 12 gives
        // 12, while an empty text or abc gives 0. Such text therefore replaces the default with 0,
        // whereas a missing key keeps it.
        N n{};
        std::from_chars(s->data(), s->data() + s->size(), n);
        out = n;
    }
}

std::optional<QVTBenchDocMessage> handRead(const boost::json::value& json) {
    const auto* o = json.if_object();
    if (!o) return std::nullopt;
    QVTBenchDocMessage m;
    readText(m.api, *o, "api");
    readText(m.version, *o, "version");
    readText(m.actorId, *o, "actorId");
    readText(m.actorName, *o, "actorName");
    readText(m.actorType, *o, "actorType");
    readText(m.roomId, *o, "roomId");
    readText(m.appId, *o, "appId");
    // Without a command object its six fields keep their defaults, and the record is still
    // returned; only a root that isn't an object gives nullopt.
    if (const auto* c = o->if_contains("command"); c && c->is_object()) {
        const auto& cmd = c->get_object();
        readText(m.cmd, cmd, "cmd");
        readText(m.docId, cmd, "docId");
        readNumber(m.page, cmd, "page");
        readNumber(m.step, cmd, "step");
        if (const auto* b = cmd.if_contains("needAck"); b && b->is_bool()) m.needAck = b->get_bool();
        if (const auto* r = cmd.if_contains("requestID"); r && r->is_string()) m.requestId = std::string(r->get_string());
    }
    readNumber(m.streamType, *o, "streamType");
    readNumber(m.timestamp, *o, "timestamp");
    return m;
}

boost::json::object handWrite(const QVTBenchDocMessage& m) {
    boost::json::object o;
    // Seven texts, command, streamType and timestamp make ten keys at most, so the object
    // allocates its table once.
    o.reserve(10);
    auto text = [](boost::json::object& obj, boost::json::string_view key, const std::string& s) {
        // Empty texts are left out, while zero numbers and false are written.
        if (!s.empty()) obj.emplace(key, boost::json::string_view(s.data(), s.size()));
    };
    text(o, "api", m.api);
    text(o, "version", m.version);
    text(o, "actorId", m.actorId);
    text(o, "actorName", m.actorName);
    text(o, "actorType", m.actorType);
    text(o, "roomId", m.roomId);
    text(o, "appId", m.appId);
    // Shares the outer object's storage, so the move into o below takes over the table instead of
    // copying each element.
    boost::json::object cmd(o.storage());
    cmd.reserve(6);
    text(cmd, "cmd", m.cmd);
    text(cmd, "docId", m.docId);
    cmd.emplace("page", m.page);
    cmd.emplace("step", m.step);
    cmd.emplace("needAck", m.needAck);
    if (m.requestId) cmd.emplace("requestID", *m.requestId);
    o.emplace("command", std::move(cmd));
    o.emplace("streamType", m.streamType);
    o.emplace("timestamp", m.timestamp);
    return o;
}

const boost::json::value& message() {
    // Parsed once, on the first call, which main makes before any benchmark, so parsing is never
    // timed.
    static const boost::json::value v = boost::json::parse(kMessage);
    return v;
}

void BM_ReadMapped(benchmark::State& state) {
    const auto& json = message();
    for (auto _ : state) {
        auto r = qvt::readRecord<QVTBenchDocMessage>(json);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadMapped);

void BM_ReadHandWritten(benchmark::State& state) {
    const auto& json = message();
    for (auto _ : state) {
        auto r = handRead(json);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadHandWritten);

void BM_WriteMapped(benchmark::State& state) {
    // Dereferenced without a test because main has already stopped if handRead fails on this
    // message. Both write benchmarks start from the same record, so only the writers differ.
    const auto record = *handRead(message());
    for (auto _ : state) {
        auto o = qvt::writeRecord(record);
        benchmark::DoNotOptimize(o);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteMapped);

void BM_WriteHandWritten(benchmark::State& state) {
    const auto record = *handRead(message());
    for (auto _ : state) {
        auto o = handWrite(record);
        benchmark::DoNotOptimize(o);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteHandWritten);

// The ratio into the summary too; with a goal where one is given (at most that many times the hand code).
void printRatio(const BestTimeReporter& reporter, const char* what, const char* mapped, const char* hand,
                std::optional<double> goal = std::nullopt) {
    const auto m = reporter.best(mapped);
    const auto h = reporter.best(hand);
    if (!m || !h) return;
    std::printf("%s: mapped / hand-written time = %.2f\n", what, *m / *h);
    const std::string name = std::string("bench_json_mapping/") + what + "_mapped_to_hand_written_ratio";
    if (goal)
        recordGoal(name, *m / *h, "x", *goal);
    else
        recordFigure(name, *m / *h, "x");
}

}  // namespace bench

int main(int argc, char** argv) {
    // Both sides must agree, or the comparison means nothing.
    const auto mapped = qvt::readRecord<bench::QVTBenchDocMessage>(bench::message());
    const auto hand = bench::handRead(bench::message());
    // The null tests come first, so the dereferences after them run only when both reads
    // succeeded. Boost.JSON compares objects without regard to key order, so the two writers may
    // differ in it.
    if (!mapped || !hand || !(*mapped == *hand) ||
        qvt::writeRecord(*mapped).value() != bench::handWrite(*hand)) {
        std::fprintf(stderr, "mapped and hand-written conversions disagree\n");
        return EXIT_FAILURE;
    }
    if (!bench::initializeInterleaved(argc, argv)) return EXIT_FAILURE;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatio(reporter, "read", "BM_ReadMapped", "BM_ReadHandWritten");
    // Only writing has a goal: 1.1 allows 550 ns mapped against 500 ns by hand.
    bench::printRatio(reporter, "write", "BM_WriteMapped", "BM_WriteHandWritten", 1.1);
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
