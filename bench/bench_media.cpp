// The media path's costs.
//  - ReceiveFrame: one 320 × 240 I420 video frame from the bytes the media service sends to the view
//    (framing into the reader's pooled buffer, decoding, the view's mailbox and its display on the main
//    queue; the frame becomes an image only when drawn); the counter core_share_16x15 is the share of one
//    core that 16 streams at 15 fps take. ReceiveAndDrawFrame adds the image for a view that is drawn.
//  - SixteenStreamsEndToEnd: 16 publishers of the local media service (Node participants) at 15 fps,
//    played by one TRTC kit into 16 views for three seconds: frames shown per second and the share of
//    one core this process (the receiver alone) used.
//  - StatisticsTick50: the TRTC back-end with 50 played streams: one kit statistics report handled, and
//    one 30 s period (its statistics report and the sixty half-second volume ticks), per iteration.
#include "BenchSupport.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaTestCard.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "../tests/support/MediaServiceProcess.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvt;

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The bytes of one frame as the service sends them: a 320 × 240 I420 test card.
std::string wireFrame() {
    MediaMessage m;
    m.type = MediaMessageType::Video;
    m.streamId = "_20001_t-9001_1";
    m.width = 320;
    m.height = 240;
    m.format = MediaVideoFormatI420;
    const auto card = drawMediaTestCard("Teacher", 1, 320, 240);
    m.data = i420FromBGRA(320, 240, std::span(reinterpret_cast<const std::uint8_t*>(card.data()), card.size()));
    return encodeMediaMessage(m);
}

// `drawn`: the view's picture is asked for after every frame (a view on screen), else frames only reach it.
void receiveFrames(benchmark::State& state, bool drawn) {
    MainQueue::shared()->adoptCurrentThread();
    const std::string wire = wireFrame();
    auto view = std::make_shared<VideoFrameView>(CGRect{0, 0, 320, 240});
    auto sink = view->sink();
    MediaFrameReader reader(MediaBufferPool::make());
    const MediaFrameReader::Visitor visit = [&](std::uint8_t type, std::span<const std::uint8_t> body,
                                                const std::shared_ptr<const void>& keeper) {
        auto message = decodeMediaMessage(type, body, nullptr, keeper);
        if (auto frame = videoFrameMakerFor(message->format, message->width, message->height, std::move(message->data)))
            sink->pushFrame(std::move(frame));
        return true;
    };
    for (auto _ : state) {
        // The copy into the reader's buffer stands for the socket's read into it.
        std::size_t at = 0;
        while (at < wire.size()) {
            const auto target = reader.readTarget();
            const std::size_t n = std::min(target.size(), wire.size() - at);
            std::memcpy(target.data(), wire.data() + at, n);
            reader.commit(n, visit);
            at += n;
        }
        MainQueue::shared()->poll();
        if (drawn) benchmark::DoNotOptimize(view->currentFrame());
    }
    state.SetItemsProcessed(state.iterations());
    // 240 frames' share of a second: seconds per frame × 240.
    state.counters["core_share_16x15"] = benchmark::Counter(static_cast<double>(state.iterations()) / (16 * 15),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(view->framesShown());
}

void ReceiveFrame(benchmark::State& state) { receiveFrames(state, false); }
BENCHMARK(ReceiveFrame)->Unit(benchmark::kMicrosecond);

void ReceiveAndDrawFrame(benchmark::State& state) { receiveFrames(state, true); }
BENCHMARK(ReceiveAndDrawFrame)->Unit(benchmark::kMicrosecond);

void SixteenStreamsEndToEnd(benchmark::State& state) {
    MainQueue::shared()->adoptCurrentThread();
    std::unique_ptr<testing::MediaServiceProcess> service;
    try {
        service = std::make_unique<testing::MediaServiceProcess>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    constexpr int kStreams = 16;
    for (int i = 0; i < kStreams; ++i) {
        const std::string user = "p" + std::to_string(i);
        service->command({{"cmd", "peerStart"}, {"room", "bench"}, {"userId", user}, {"fps", 15}});
        service->command({{"cmd", "peerPublish"}, {"userId", user}, {"streamId", user + "_main"}, {"kind", 1}});
    }
    TRTCCloud::Options options;
    options.endpoint = service->endpoint().text();
    auto kit = TRTCCloud::make(options);
    TRTCParams params;
    params.sdkAppId = 1;
    params.userId = "receiver";
    params.userSig = service->token("receiver");
    params.roomId = 1;
    params.bussInfo = R"({"strGroupId":"bench"})";
    kit->enterRoom(params, 0);
    MainQueue::shared()->runUntil([&] { return kit->facts().inRoom; }, std::chrono::seconds(10));
    std::vector<std::shared_ptr<UIView>> views;
    for (int i = 0; i < kStreams; ++i) {
        views.push_back(std::make_shared<UIView>(CGRect{0, 0, 320, 240}));
        kit->startRemoteView("p" + std::to_string(i), views.back());
    }
    auto shown = [&] {
        std::uint64_t n = 0;
        for (int i = 0; i < kStreams; ++i)
            if (auto f = kit->remoteFacts("p" + std::to_string(i))) n += f->framesShown;
        return n;
    };
    // Let every stream start before measuring.
    MainQueue::shared()->runUntil([&] { return shown() >= kStreams * 5; }, std::chrono::seconds(10));
    for (auto _ : state) {
        const auto frames0 = shown();
        const double cpu0 = processCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        const auto end = wall0 + std::chrono::seconds(3);
        MainQueue::shared()->runUntil([&] { return std::chrono::steady_clock::now() >= end; }, std::chrono::seconds(4));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["frames_per_s"] = (shown() - frames0) / wall;
        state.counters["core_share"] = (processCpuSeconds() - cpu0) / wall;
        bench::recordGoal("bench_media/sixteen_streams_core_share", state.counters["core_share"].value, "", 0.02);
    }
    kit.reset();
    MainQueue::shared()->poll();
}
BENCHMARK(SixteenStreamsEndToEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct NullDelegate : QVTLiveStreamDelegate {};

void StatisticsTick50(benchmark::State& state) {
    MainQueue::shared()->adoptCurrentThread();
    auto clock = std::make_shared<ManualClock>();
    ClockScope scope(clock);
    TRTCCloud::Options options;
    options.clock = clock;
    options.endpoint = "127.0.0.1:1";  // never entered: the large-class join only prepares
    auto kit = TRTCCloud::make(options);
    auto config = std::make_shared<QVTTRTCLiveStreamConfig>();
    config->appId = "1";
    auto stream = QVTTRTCLiveStream::initWithConfig(config, {kit, clock, MainQueue::shared()});
    auto delegate = std::make_shared<NullDelegate>();
    stream->setDelegate(delegate);
    stream->joinChannel("bench", "me", "Me", false);
    std::vector<std::shared_ptr<UIView>> views;
    TRTCStatistics stats;
    stats.rtt = 40;
    for (int i = 0; i < 50; ++i) {
        const std::string user = "u" + std::to_string(i);
        views.push_back(std::make_shared<UIView>());
        stream->startPlayStream(user + "_1", views.back(), 1);
        stream->setStreamAudioMute(user + "_1", false);
        stream->setStreamVideoMute(user + "_1", false);
        TRTCRemoteStatistics r;
        r.userId = user;
        r.frameRate = 15;
        r.videoBitrate = 300;
        r.audioBitrate = 32;
        r.width = 320;
        r.height = 240;
        stats.remoteStatistics.push_back(r);
    }
    const bool period = state.range(0) == 1;
    std::uint32_t block = 0;
    for (auto _ : state) {
        for (auto& r : stats.remoteStatistics) r.videoTotalBlockTime = block;
        block += 10;
        if (period) clock->advance(30);
        else kit->delegate()->onStatistics(stats);
    }
    state.SetLabel(period ? "one 30 s period" : "one kit report");
    stream.reset();
    kit.reset();
}
BENCHMARK(StatisticsTick50)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
