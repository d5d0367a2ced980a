// Recorded video: the cost of decoding and showing one frame at 320x240 and 1280x720 (frames per second
// on one core), and of an exact seek into a 60-minute file (the jump, the read from there and the
// picture at the target). Media is made once per run with the `ffmpeg` command into a temporary folder.

#include "Platform/Player/AVPlayer.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& mediaDir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / ("qvt-bench-media-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("qvt-bench-media-" + std::to_string(::getpid())), ec);
        });
        return d;
    }();
    return dir;
}

// A test card as a camera would record it: H.264 with a key frame every two seconds.
fs::path media(const std::string& name, const std::string& size, int fps, int seconds, int gop) {
    auto out = mediaDir() / name;
    if (fs::exists(out)) return out;
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(fps) +
                            ":duration=" + std::to_string(seconds) +
                            " -c:v libx264 -preset ultrafast -tune zerolatency -g " + std::to_string(gop) +
                            " -pix_fmt yuv420p '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
    return out;
}

struct Session {
    std::shared_ptr<qvt::ManualClock> clock = std::make_shared<qvt::ManualClock>();
    qvt::ClockScope scope{clock};
    Session() { qvt::MainQueue::shared()->adoptCurrentThread(); }
    bool runUntil(const std::function<bool()>& done) {
        return qvt::MainQueue::shared()->runUntil(done, std::chrono::seconds(60));
    }
};

void BM_DecodeAndShowFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto file = media("card-" + size + ".mp4", size, 25, 8, 50);
    Session s;
    auto item = qvt::AVPlayerItem::playerItemWithURL("file://" + file.string());
    if (!s.runUntil([&] { return item->status() != qvt::AVPlayerItemStatus::Unknown && item->isPlaybackLikelyToKeepUp(); })) {
        state.SkipWithError("media did not open");
        return;
    }
    auto player = qvt::AVPlayer::playerWithPlayerItem(item);
    player->play();
    std::size_t shown = 0;
    for (auto _ : state) {
        s.clock->advance(1.0 / 25);
        benchmark::DoNotOptimize(item->copyPixelBufferForCurrentTime());
        ++shown;
        if (item->currentTime() >= item->duration() - 0.05) {
            state.PauseTiming();
            bool done = false;
            item->seekToTime(0, [&](bool) { done = true; });
            s.runUntil([&] { return done; });
            player->play();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(shown));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndShowFrame)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeekIntoSixtyMinuteFile(benchmark::State& state) {
    // 60 minutes at 2 frames a second, a key frame every 5 s: long, and small enough to make quickly.
    auto file = media("hour.mp4", "160x120", 2, 3600, 10);
    Session s;
    auto item = qvt::AVPlayerItem::playerItemWithURL("file://" + file.string());
    item->setMaximumBufferBytes(256 * 1024);
    if (!s.runUntil([&] { return item->status() != qvt::AVPlayerItemStatus::Unknown; })) {
        state.SkipWithError("media did not open");
        return;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> where(0, item->duration() - 1);
    for (auto _ : state) {
        bool done = false;
        item->seekToTime(where(random), [&](bool) { done = true; });
        s.runUntil([&] { return done; });
        benchmark::DoNotOptimize(item->copyPixelBufferForCurrentTime());
    }
}
BENCHMARK(BM_SeekIntoSixtyMinuteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
