// Seeking in the replay of a synthetic 2-hour class (twelve 10-minute log files; signalling at 5
// messages/s with indexes, whiteboard packets at 20/s): ms from the seek request to the rebuilt state,
// that is every item up to the target published again through the playback center (backward seeks
// reset and replay from the first item), against a small forward step.

#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackManager.h"
#include "Platform/Runtime/MainQueue.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace bench {
namespace {

namespace fs = std::filesystem;
// All three are in milliseconds: 7,200,000 for the class over 600,000 for a file gives the twelve
// files.
constexpr std::uint64_t kBegin = 1700000000000;
constexpr std::uint64_t kLength = 2 * 3600 * 1000;
constexpr std::uint64_t kFile = 10 * 60 * 1000;

// Lowest byte first: 0x01020304 is written as 04 03 02 01. Only an item's outer length uses this
// order; the numbers inside it go through u32be.
void u32le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void u32be(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Writes a length and then two bytes per character, a zero before each, so the input must be
// ASCII. The length counts bytes, not characters: "start" gives 10. An empty string leaves just
// the four length bytes.
void field(std::string& out, const std::string& ascii) {
    std::string t;
    // The braces make a two-character string; parentheses would be read as a count of zero and
    // give an empty one.
    for (char c : ascii) t += std::string{'\0', c};
    u32be(out, static_cast<std::uint32_t>(t.size()));
    out += t;
}
// The outer length leaves out its own four bytes: the "start" item has 8 bytes of time, 4 of field
// length and 10 of text, so 22. The payload is appended as it is, so the caller must already have
// framed it.
void item(std::string& file, std::uint64_t time, const std::string& type, const std::string& payload) {
    std::string it;
    // The time does not fit in 32 bits, so it goes out as two words, high one first; for kBegin
    // the high word is 395.
    u32be(it, static_cast<std::uint32_t>(time >> 32));
    u32be(it, static_cast<std::uint32_t>(time));
    field(it, type);
    it += payload;
    u32le(file, static_cast<std::uint32_t>(it.size()));
    file += it;
}

struct Class {
    fs::path dir;
    std::vector<qvt::QVTPlaybackActionLogItem> logs;
};

// The files are written on the first call and the same object is returned afterwards, so all
// benchmarks share one class on disk.
const Class& twoHourClass() {
    static const Class c = [] {
        Class out;
        // The process id keeps the folders of runs going on at the same time apart.
        out.dir = fs::temp_directory_path() / ("qvt-bench-replay-" + std::to_string(::getpid()));
        fs::create_directories(out.dir);
        std::uint64_t index = 0;
        for (std::uint64_t from = 0; from < kLength; from += kFile) {
            std::string bytes = "KWZ0";
            if (from == 0) item(bytes, kBegin, "start", "");
            // One packet each 50 ms makes 12,000 per file; each fourth step also carries a
            // message, written before the packet of the same time, so items stay in time order.
            for (std::uint64_t ms = from; ms < from + kFile; ms += 50) {
                if (ms % 200 == 0) {
                    // Starts at 1 and runs on across files: the first holds 1 to 3000, the second
                    // begins at 3001.
                    ++index;
                    std::string p;
                    field(p, "");
                    field(p, R"({"api":"removeStream","streamUrl":"u","actorId":"T1","msg_index":)" +
                                 std::to_string(index) +
                                 R"(,"msg_sender":"T1","msg_group_key":1,"msg_receiver":"all","msg_uuid":"u)" +
                                 std::to_string(index) + "\"}");
                    item(bytes, kBegin + ms, "message", p);
                }
                std::string s(4, '\0');
                // The payload is four zero bytes, the length 120 and then 120 bytes of one value,
                // 128 in all.
                u32be(s, 120);
                s.append(120, static_cast<char>(ms & 0x7F));
                item(bytes, kBegin + ms, "scribble", s);
            }
            auto path = out.dir / ("R1_t_" + std::to_string(kBegin + from) + ".log");
            // The temporary stream closes at the end of this statement, so the file is complete
            // before it is listed.
            std::ofstream(path, std::ios::binary) << bytes;
            out.logs.push_back({path.string(), kBegin + from});
        }
        return out;
    }();
    return c;
}

// Both fetches call `done` before they return, so no network or waiting enters the setup.
struct Resources : qvt::QVTPlaybackResourceFetching {
    void fetchActionLog(LogCompletion done) override { done(twoHourClass().logs); }
    void fetchPlaybackVideo(VideoCompletion done) override {
        done(std::vector<qvt::QVTPlaybackVideoItem>{{"T1", kBegin, kLength, ""}});
    }
};

// The subscriptions capture `this`, so a Replay must stay where it was built; the benchmarks hold
// it as a local.
struct Replay {
    std::shared_ptr<qvt::QVTActionPlaybackMessageCenter> center;
    std::shared_ptr<qvt::QVTPlaybackManager> manager;
    std::uint64_t published = 0;

    Replay() {
        auto teacher = qvt::QVTUser::initWithUID("T1", 2);
        center = qvt::QVTActionPlaybackMessageCenter::initWithMessageChannel(
            nullptr, nullptr, qvt::QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 3, 2),
            qvt::QVTUser::initWithUID("S1", 1), qvt::QVTLiveServices::defaults());
        qvt::QVTLiveServices services;
        services.messageFilter = std::make_shared<qvt::QVTFilterMsgModel>();
        center->useServices(services);
        center->removeStreamSubject().subscribeNext([this](const auto&) { ++published; });
        center->doodleDataSubject().subscribeNext([this](const std::string& b) { published += b.size() > 0; });
        auto resources = std::make_shared<Resources>();
        manager = qvt::QVTPlaybackManager::initWithRoomUUID(
            "R1", qvt::QVTUser::initWithUID("S1", 1), "T1", qvt::QVTLiveServices::defaultLogger(),
            [resources] { return resources; },
            [](std::uint64_t begin, std::uint64_t total, const auto&, const auto& baseline, const std::string&) {
                return std::make_shared<qvt::QVTPlaybackClockTimeline>(qvt::currentClock(), qvt::MainQueue::shared(),
                                                                       begin, total, baseline);
            });
        // The center is attached before the fetch, whose logs are published through it.
        manager->setUpMessageCenter(center);
        manager->fetchResource();
    }
    // Moves to `from`, clears the count, then moves to `to`, so `published` covers the second leg
    // alone. The first leg is announced as forward, so `from` must not lie behind the current
    // position.
    void seek(double from, double to) {
        manager->seekBegin(false);
        manager->seek(from);
        manager->seekEnd();
        manager->pause();
        published = 0;
        manager->seekBegin(to < from);
        manager->seek(to);
        manager->seekEnd();
        manager->pause();
    }
};

// From the end back to a fraction of the class: reset, then the log up to the target.
void SeekBack(benchmark::State& state) {
    Replay replay;
    // The argument is a percentage of the class: 1 is 72 seconds in, 50 is one hour.
    const double to = static_cast<double>(state.range(0)) / 100.0;
    for (auto _ : state) {
        state.PauseTiming();
        // Going back to the end is untimed; the count is then cleared, so the counter below
        // reports the last pass only.
        replay.manager->seekBegin(false);
        replay.manager->seek(1.0);
        replay.manager->seekEnd();
        replay.manager->pause();
        replay.published = 0;
        state.ResumeTiming();
        replay.manager->seekBegin(true);
        replay.manager->seek(to);
        replay.manager->seekEnd();
        replay.manager->pause();
    }
    state.counters["items"] = static_cast<double>(replay.published);
}

// Ten seconds forward: only the gap goes out.
void SeekForward10s(benchmark::State& state) {
    Replay replay;
    // Ten seconds is about 0.00139 of the class, a stretch in which the log holds some 250 items.
    const double step = 10000.0 / static_cast<double>(kLength);
    double at = 0.5;
    for (auto _ : state) {
        // A step past 1.0 would leave the class, so the position returns to the middle with the
        // timer stopped.
        if (at + step > 1.0) {
            state.PauseTiming();
            at = 0.5;
            replay.seek(1.0, at);
            state.ResumeTiming();
        }
        at += step;
        replay.manager->seekBegin(false);
        replay.manager->seek(at);
        replay.manager->seekEnd();
        replay.manager->pause();
    }
}

BENCHMARK(SeekBack)->Arg(1)->Arg(50)->Arg(99)->Unit(benchmark::kMillisecond);
BENCHMARK(SeekForward10s)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::error_code ec;
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // fail the run.
    std::filesystem::remove_all(bench::twoHourClass().dir, ec);
    return 0;
}
