// Action-log decoding of a synthetic 2-hour class (signalling at 5 messages/s, whiteboard packets at
// 20/s, an award a minute): records/s and MB/s of the decoder, against reading the file (the limit).

#include "LiveCore/Playback/QVTPlaybackActionLog.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace bench {
namespace {

namespace fs = std::filesystem;

// Only the length in front of each record is little-endian; the numbers inside a record go through
// the big-endian helpers below. 0x01020304 comes out as 04 03 02 01.
void u32le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void u32be(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void u64be(std::string& out, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Right for ASCII input only: each character becomes a zero byte followed by itself, so the result
// is twice as long as the input.
std::string utf16be(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}
// The length prefix counts bytes, not characters: "message" is written as 14, followed by 14
// bytes.
void text(std::string& out, const std::string& ascii) {
    const auto t = utf16be(ascii);
    u32be(out, static_cast<std::uint32_t>(t.size()));
    out += t;
}
// The body is built in its own string because its size has to precede it in the file. That size
// leaves out its own four bytes: a "scribble" record has 8 bytes of time, 4 + 16 of type and 128
// of payload, so the prefix says 156 and the record takes 160.
void item(std::string& file, std::uint64_t time, const std::string& type, const std::string& payload) {
    std::string it;
    u64be(it, time);
    text(it, type);
    it += payload;
    u32le(file, static_cast<std::uint32_t>(it.size()));
    file += it;
}

// The same log twice, in memory and on disk, with the number of records that a full decode has to
// return.
struct Log {
    fs::path path;
    std::string bytes;
    std::size_t records = 0;
};

// Built once, on the first call, and shared by all benchmarks and main. The 50 ms steps give
// 144,000 scribbles, 36,000 messages (every fourth step) and 120 controls, 180,120 records in all.
const Log& twoHourLog() {
    static const Log log = [] {
        Log l;
        l.bytes = "KWZ0";
        const std::uint64_t begin = 1700000000000;
        for (std::uint64_t ms = 0; ms < 2 * 3600 * 1000; ms += 50) {
            if (ms % 200 == 0) {
                std::string p;
                text(p, "");
                text(p, R"({"api":"gotoPage","page":)" + std::to_string(ms % 97) + R"(,"docId":"d-12","uuid":"u-)" +
                            std::to_string(ms) + "\"}");
                item(l.bytes, begin + ms, "message", p);
                ++l.records;
            }
            // The payload is four zero bytes, the length 120 and then 120 data bytes, 128
            // together. The fill byte changes with the time but stays within 0 to 127.
            std::string s(4, '\0');
            u32be(s, 120);
            s.append(120, static_cast<char>(ms & 0x7F));
            item(l.bytes, begin + ms, "scribble", s);
            ++l.records;
            if (ms % 60000 == 0) {
                std::string c;
                u32be(c, 2);
                text(c, R"({"lessonid":"L","data":[{"userid":"s1","count":1}]})");
                item(l.bytes, begin + ms, "control", c);
                ++l.records;
            }
        }
        // The process id keeps two runs at the same time from writing to, or deleting, each
        // other's file.
        l.path = fs::temp_directory_path() / ("qvt-bench-action-log-" + std::to_string(::getpid()) + ".log");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any benchmark opens the file.
        std::ofstream(l.path, std::ios::binary) << l.bytes;
        return l;
    }();
    return log;
}

// Opens at the end so that tellg gives the size, then seeks back to read everything in one call.
// Opening the file and allocating the buffer are part of the measured time.
void ReadFile(benchmark::State& state) {
    const auto& log = twoHourLog();
    for (auto _ : state) {
        std::ifstream in(log.path, std::ios::binary | std::ios::ate);
        std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * log.records));
}

// No file access here, so the time can be set against ReadFile. The record count is compared on
// every pass, so a decoder that drops records reports an error instead of a good speed.
void DecodeInMemory(benchmark::State& state) {
    const auto& log = twoHourLog();
    for (auto _ : state) {
        qvt::QVTPlaybackActionLogDecoder decoder(log.bytes);
        auto decoded = decoder.decode();
        auto& items = decoded.value;
        if (items.size() != log.records || decoded.error) state.SkipWithError("lost records");
        benchmark::DoNotOptimize(items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * log.records));
}

// What the replay does per file: read it and decode it.
void CacheFile(benchmark::State& state) {
    const auto& log = twoHourLog();
    for (auto _ : state) {
        // A new model for each pass, so no pass starts with items that an earlier one has cached.
        qvt::QVTPlaybackActionLogModel model({log.path.string(), 0}, ~0ull);
        model.cacheData();
        benchmark::DoNotOptimize(model.currentActionItem());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * log.records));
}

// main looks these benchmarks up by name and treats their times as milliseconds, so a changed name
// or unit has to be changed there too.
BENCHMARK(ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(CacheFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& log = bench::twoHourLog();
    // Needs both times; a filter that leaves out either benchmark also drops this line. A decode
    // of 50 ms would print 180,120 / 0.05 s = 3.60 M records/s.
    if (const auto read = reporter.best("ReadFile"), decode = reporter.best("DecodeInMemory"); read && decode)
        std::printf("\n2-hour log: %zu records, %.1f MB; read %.1f ms, decode %.1f ms (%.1fx the read): %.2f M records/s, %.0f MB/s\n",
                    log.records, log.bytes.size() / 1e6, *read, *decode, *decode / *read,
                    log.records / (*decode / 1000) / 1e6, log.bytes.size() / (*decode / 1000) / 1e6);
    // Only after the runs, since ReadFile and CacheFile open the file on every pass. With the
    // error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove(log.path, ec);
    benchmark::Shutdown();
    return 0;
}
