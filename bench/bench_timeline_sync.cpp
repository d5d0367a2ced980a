// The recorded-video timeline's sync pass: every 100 ms tick brings each shown user's player to the
// clock. Measured with the teacher and 16 shown students in step (the steady case: every file is
// looked up, its position read and compared, its player left playing). Media is made once per run
// with the `ffmpeg` command into a temporary folder and opened from disk.

#include "LiveCore/QVTLiveServices.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackBaselineVideoManager.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path media() {
    static const fs::path out = [] {
        auto dir = fs::temp_directory_path() / ("qvt-bench-timeline-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("qvt-bench-timeline-" + std::to_string(::getpid())), ec);
        });
        auto file = dir / "seat.mp4";
        const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=5:duration=60 "
                                "-c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p '" +
                                file.string() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
        return file;
    }();
    return out;
}

void BM_TimelineSyncPass(benchmark::State& state) {
    const int users = static_cast<int>(state.range(0));
    auto clock = std::make_shared<qvt::ManualClock>();
    qvt::ClockScope scope{clock};
    qvt::MainQueue::shared()->adoptCurrentThread();
    constexpr std::uint64_t T = 1700000000000;
    const std::string url = "file://" + media().string();
    std::map<std::string, std::vector<qvt::QVTPlaybackVideoItem>> files;
    std::vector<qvt::QVTPlaybackVideoItem> baseline{{"T1", T, 60000, url}};
    files["T1"] = baseline;
    for (int u = 0; u < users; ++u) {
        const std::string uid = "S" + std::to_string(u);
        files[uid] = {{uid, T, 60000, url}};
    }
    qvt::NotificationCenter center;
    auto timeline = qvt::QVTPlaybackBaselineVideoManager::initWithBeginTime(
        {clock, qvt::MainQueue::shared(), &center, qvt::QVTLiveServices::defaultLogger()}, T, 60000, files, baseline, "T1");
    for (int u = 0; u < users; ++u) timeline->startPlayWithRemoteView(nullptr, "S" + std::to_string(u));
    const bool ready = qvt::MainQueue::shared()->runUntil(
        [&] {
            for (const auto& [uid, models] : timeline->userVideoModels())
                for (const auto& m : models)
                    if (m->playerItem->status() != qvt::AVPlayerItemStatus::ReadyToPlay) return false;
            return true;
        },
        std::chrono::seconds(60));
    if (!ready) {
        state.SkipWithError("media did not open");
        return;
    }
    timeline->start();
    clock->advance(1.0);
    for (auto _ : state) timeline->checkVideoSync();
    state.SetItemsProcessed(state.iterations() * (users + 1));
    state.counters["users"] = users;
}

}  // namespace

BENCHMARK(BM_TimelineSyncPass)->Arg(16)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
