// Log statement costs: a statement that is filtered out (must not format or allocate), and the
// enciphered file logger against spdlog's plain rotating file sink on the same lines.
#include "BenchSupport.h"
#include "CountedAllocations.h"
#include "Base/Logging/Log.h"
#include "Base/Logging/QVTFileLogger.h"
#include "Base/Logging/QVTLogLineCipher.h"

#include <benchmark/benchmark.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Formatting this is slow and counted; a filtered statement must never do it.
struct Expensive {
    // The count runs for the whole process and is not reset, so each benchmark takes a reading
    // before its loop and reports the difference.
    static inline std::atomic<long> formatted{0};
};

// The process id in the path keeps two runs apart, and the name separates the loggers within one
// run. The directory is emptied on every call, because the library may call a benchmark function
// several times while it settles the iteration count. Two live loggers must not share a name: the
// second call would delete the first one's files.
fs::path scratchDir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("qvt-bench-logging-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// frontEnd must stay declared before module: members are initialised in declaration order, and
// module is built from frontEnd.
struct BenchLogger {
    std::shared_ptr<qvt::QVTLogger> frontEnd;
    qvt::QVTBaseLog module;
    explicit BenchLogger(const std::string& name)
        : frontEnd(std::make_shared<qvt::QVTLogger>(qvt::QVTLogger::Options{scratchDir(name), nullptr, 8192})),
          module(frontEnd, "Library/Caches/Bench", "QVTBench") {}
};

}  // namespace

// The specialisation has to sit outside the unnamed namespace, in a scope that encloses fmt.
// Parsing of the format spec is inherited from the string_view formatter.
template <>
struct fmt::formatter<Expensive> : fmt::formatter<std::string_view> {
    auto format(const Expensive&, fmt::format_context& ctx) const {
        ++Expensive::formatted;
        // 4096 characters are far beyond a string's inline storage, so a statement that does get
        // formatted shows up as a heap allocation as well as in the formatted count.
        std::string big(4096, 'x');
        return fmt::formatter<std::string_view>::format(big, ctx);
    }
};

namespace {

// Call this after the timed loop, when the iteration count is final. Allocations are averaged per
// statement, but formats stays a total: 3 stray formats in 1,000,000 iterations show as 3, not as
// 0.000003.
void reportAllocations(benchmark::State& state, long before, long formattedBefore) {
    const double iters = static_cast<double>(state.iterations());
    state.counters["allocs_per_stmt"] = static_cast<double>(bench::gAllocations.load() - before) / iters;
    state.counters["formats"] = static_cast<double>(Expensive::formatted.load() - formattedBefore);
}

void BM_StatementBelowEnabledLevel(benchmark::State& state) {
    BenchLogger b("below-level");
    b.frontEnd->setLogLevel(qvt::kLogFlagError | qvt::kLogFlagWarning);
    // Read after the logger is built and its level set, so that setup allocations are not charged
    // to the statements.
    const long before = bench::gAllocations.load();
    const long formattedBefore = Expensive::formatted.load();
    for (auto _ : state) {
        QVT_LOG_DEBUG(b.module, "state {} {}", Expensive{}, 42);
    }
    reportAllocations(state, before, formattedBefore);
}
BENCHMARK(BM_StatementBelowEnabledLevel);

void BM_StatementForContextNoLoggerTakes(benchmark::State& state) {
    BenchLogger b("no-context");  // console off: context 0 reaches nobody
    const long before = bench::gAllocations.load();
    const long formattedBefore = Expensive::formatted.load();
    for (auto _ : state) {
        QVT_LOG_CONTEXT(b.frontEnd, true, qvt::kLogFlagVerbose, 0, "engine", "[{}] {}", "engine", Expensive{});
    }
    reportAllocations(state, before, formattedBefore);
}
BENCHMARK(BM_StatementForContextNoLoggerTakes);

// A typical line of the core's files.
const std::string kLine =
    "QVTMessageChannelSDK <QVTMessageChannel.cpp : 412> handleEvent recv api=addStream from=10086 uuid=8f1c2";

// The message only views its text, which is sound because kLine outlives every benchmark. Its time
// is taken once, here, so each repeated log call carries the same timestamp.
spdlog::details::log_msg lineMsg() {
    return spdlog::details::log_msg(spdlog::source_loc(__FILE__, __LINE__, "bench"), "", spdlog::level::info,
                                    spdlog::string_view_t(kLine));
}

std::shared_ptr<qvt::QVTFileLogger> encipheredSink(const std::string& name) {
    auto manager = std::make_shared<qvt::QVTLogFileManager>(scratchDir(name));
    manager->setMaximumNumberOfLogFiles(qvt::kLogMaxFiles);
    auto sink = std::make_shared<qvt::QVTFileLogger>(manager);
    sink->setMaximumFileSize(qvt::kLogMaxFileSize);
    sink->setRollingFrequency(qvt::kLogRollingTime);
    sink->setEncryptBlock(qvt::QVTLogLineCipher::blockFor(std::make_shared<qvt::QVTLogLineCipher>("0123456789abcdef")));
    return sink;
}

// Size and file count limits match those of encipheredSink, so the two sinks are compared under
// the same rotation limits.
std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> plainSpdlogSink(const std::string& name) {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((scratchDir(name) / "plain.log").string(),
                                                                       qvt::kLogMaxFileSize, qvt::kLogMaxFiles);
    // The pattern is the bare message: spdlog spends no time on a date, level or logger name.
    sink->set_pattern("%v");
    return sink;
}

void BM_EncipheredLineWritten(benchmark::State& state) {
    auto sink = encipheredSink("enciphered");
    const auto msg = lineMsg();
    sink->log(msg);  // the first line opens the file and sizes the batch buffers
    const long before = bench::gAllocations.load();
    for (auto _ : state) sink->log(msg);
    // The flush comes after the timed loop but before the counter is read, so its allocations
    // count towards allocs_per_line while its time stays out of the result.
    sink->flush();
    state.counters["allocs_per_line"] = static_cast<double>(bench::gAllocations.load() - before) /
                                        static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncipheredLineWritten);

void BM_SpdlogRotatingPlainLineWritten(benchmark::State& state) {
    auto sink = plainSpdlogSink("plain");
    const auto msg = lineMsg();
    for (auto _ : state) sink->log(msg);
    sink->flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogRotatingPlainLineWritten);

// The last run's ratio, for the summary: plain time / enciphered time (higher is better).
double gEncipheredToPlain = 0;
// An enciphered line costs no more than spdlog's plain rotating sink takes for it.
constexpr double kEncipheredToPlainGoal = 1;

// Both sinks on the same lines, alternating batches in one run, so the ratio is not skewed by
// whatever else the machine does between two separate benchmarks.
void BM_EncipheredVsSpdlogPlain(benchmark::State& state) {
    auto ours = encipheredSink("ratio-enciphered");
    auto theirs = plainSpdlogSink("ratio-plain");
    const auto msg = lineMsg();
    constexpr int kBatch = 1000;
    std::chrono::duration<double> oursTime{0};
    std::chrono::duration<double> theirsTime{0};
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) ours->log(msg);
        // Each sink is flushed inside its own timed span; otherwise lines still buffered would be
        // left out or charged to the wrong side.
        ours->flush();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) theirs->log(msg);
        theirs->flush();
        auto t2 = std::chrono::steady_clock::now();
        oursTime += t1 - t0;
        theirsTime += t2 - t1;
    }
    // Lines per sink, not both together: 50 iterations make 50,000 lines each.
    const double lines = static_cast<double>(state.iterations()) * kBatch;
    state.counters["enciphered_lines_per_s"] = lines / oursTime.count();
    state.counters["spdlog_plain_lines_per_s"] = lines / theirsTime.count();
    // Both sinks wrote the same number of lines, so the times divide directly: 0.6 s plain over
    // 0.5 s enciphered gives 1.2, which meets the goal of 1.
    state.counters["enciphered_to_plain_ratio"] = theirsTime.count() / oursTime.count();
    // Each call overwrites the value, so main sees the one from the final call.
    gEncipheredToPlain = theirsTime.count() / oursTime.count();
}
BENCHMARK(BM_EncipheredVsSpdlogPlain);

// A whole statement through the queue to the enciphered file, including the redaction check.
void BM_EncipheredStatementEndToEnd(benchmark::State& state) {
    BenchLogger b("end-to-end");
    b.module.setEncryptBlock(
        qvt::QVTLogLineCipher::blockFor(std::make_shared<qvt::QVTLogLineCipher>("0123456789abcdef")));
    for (auto _ : state) {
        QVT_LOG_INFO(b.module, "recv api={} from={} uuid={}", "addStream", 10086, "8f1c2");
    }
    // This runs after the timed loop, so time spent here is not part of the per-statement figure.
    b.frontEnd->flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncipheredStatementEndToEnd);

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the flags it knows out of argv, so the check after it sees only the
    // leftovers.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The value is still 0 when a filter left the ratio benchmark out, and then no goal is
    // recorded.
    if (gEncipheredToPlain > 0)
        bench::recordGoalAtLeast("bench_logging/enciphered_to_plain_ratio", gEncipheredToPlain, "x", kEncipheredToPlainGoal);
    std::error_code ec;
    // This is the parent of every scratchDir path and must be spelled the same way there. The
    // error_code overload keeps a failed removal from throwing, so cleanup cannot change the exit
    // code.
    fs::remove_all(fs::temp_directory_path() / ("qvt-bench-logging-" + std::to_string(::getpid())), ec);
    return 0;
}
