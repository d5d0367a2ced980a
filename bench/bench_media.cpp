// The media path's costs.
//  - ReceiveFrame: one 320 × 240 I420 video frame from the bytes the media service sends to the view
//    (framing into the reader's pooled buffer, decoding, the view's mailbox and its display on the main
//    queue; the frame becomes an image only when drawn); the counter core_share_16x15 is the share of one
//    core that 16 streams at 15 fps take. ReceiveAndDrawFrame adds the image for a view that is drawn.
//  - SixteenStreamsEndToEnd: 16 publishers of the local media service (Node participants) at 15 fps,
//    played by one TRTC kit into 16 views for three seconds: frames shown per second and the share of
//    one core this process (the receiver alone) used (through_shared_memory: the share of the frames
//    relayed whose pixels came through the service's shared ring, not the socket; QVT_MEDIA_SHARED_MEMORY=0
//    measures the socket path). SixteenStreamsReceivedAndDrawn: the same with the
//    16 views in a 1280 x 960 tree that a display draws as a window host does, 60 times a second (layout
//    when pending, the damage found, and only that drawn into a back buffer): each frame shown is made
//    into a picture and drawn. ZegoSixteenStreamsEndToEnd and
//    ZundraSixteenStreamsEndToEnd: the same for the Zego and the Zundra kit (frames shown counted by the
//    render views the kits put into the 16 views). allocations_per_frame: operator new calls of the
//    whole process per frame shown.
//  - StatisticsTick50: the TRTC back-end with 50 played streams: one kit statistics report handled, and
//    one 30 s period (its statistics report and the sixty half-second volume ticks), per iteration.
#include "BenchSupport.h"
#include "CountedAllocations.h"
#include "LiveStreamSDK/TRTC/QVTTRTCLiveStream.h"
#include "Platform/MediaService/MediaCodec.h"
#include "Platform/MediaService/MediaTestCard.h"
#include "Platform/Quellon/ZundraRtc.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/LayerDamage.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/Zego/ZegoLiveApi.h"
#include "../tests/support/MediaServiceProcess.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvt;

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double processCpuSeconds() { return cpuSeconds(RUSAGE_SELF); }
// The calling thread's (the main queue's, in the stream benchmarks).
double threadCpuSeconds() { return cpuSeconds(RUSAGE_THREAD); }
// Times a thread gave up its core to wait (each is a wake-up later): the whole process's, the caller's.
double waits(int who) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_nvcsw);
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

constexpr int kStreams = 16;

// The local media service with 16 publishers at 15 fps in the room "bench": users `user(i)`, each
// publishing the camera stream `streamOf(user(i))`. None when the service cannot start.
using StreamOf = std::function<std::string(const std::string& user)>;
std::unique_ptr<testing::MediaServiceProcess> sixteenPublishers(benchmark::State& state,
                                                                const std::function<std::string(int)>& user,
                                                                const StreamOf& streamOf) {
    std::unique_ptr<testing::MediaServiceProcess> service;
    try {
        service = std::make_unique<testing::MediaServiceProcess>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
    for (int i = 0; i < kStreams; ++i) {
        service->command({{"cmd", "peerStart"}, {"room", "bench"}, {"userId", user(i)}, {"fps", 15}});
        service->command({{"cmd", "peerPublish"}, {"userId", user(i)}, {"streamId", streamOf(user(i))}, {"kind", 1}});
    }
    return service;
}

// Once every stream has started: frames shown per second and the share of one core this process used,
// over three seconds of the main queue's work. `shown` counts the frames the views showed so far.
// A window host's display without the window: 60 times a second on the main queue, the tree's damage
// drawn into a back buffer.
class Display {
public:
    explicit Display(std::shared_ptr<UIView> root) : root_(std::move(root)) {
        const CGRect b = root_->bounds();
        back_ = createDisplayBackBuffer(static_cast<int>(b.width()), static_cast<int>(b.height()));
    }
    ~Display() {
        stop();
        cairo_surface_destroy(back_);
    }
    // Ticks on the main thread's own wait, as a window host's frame clock does in the main loop: the
    // thread wakes once a display frame, for the frame.
    void start() {
        VideoFramePacing::attachDisplay();  // as the window host does while shown
        loop_ = std::make_shared<Ticks>(this);
        MainQueue::shared()->setLoopIntegration(loop_);
        running_ = true;
    }
    void stop() {
        if (!running_) return;
        running_ = false;
        MainQueue::shared()->setLoopIntegration(nullptr);
        loop_.reset();
        VideoFramePacing::detachDisplay();
    }
    void frame() {
        const auto start = std::chrono::steady_clock::now();
        VideoFramePacing::deliverWaiting();
        if (LayerDamageTracker::layoutPending(*root_->layer())) root_->layoutIfNeeded();
        const std::vector<CGRect>& rects = tracker_.damage(*root_->layer());
        if (!rects.empty()) {
            cairo_t* cr = cairo_create(back_);
            for (const CGRect& r : rects) drawnArea_ += r.width() * r.height();
            {
                // Over black, as the window host draws.
                CGContext ctx(cr, 1);
                renderLayerInRects(ctx, *root_->layer(), rects, tracker_.paintedAreas(*root_->layer()), CGColor::black(),
                                   &tracker_.changedParts());
            }
            cairo_destroy(cr);
            cairo_surface_flush(back_);
            ++frames_;
        }
        tracker_.settle();
        busy_ += std::chrono::steady_clock::now() - start;
    }
    std::uint64_t frames() const { return frames_; }
    // The window's share drawn per frame drawn (1: all of it).
    double drawnShare() const {
        const CGRect b = root_->bounds();
        return frames_ ? drawnArea_ / (b.width() * b.height()) / static_cast<double>(frames_) : 0;
    }
    // The main queue's time in the display's frames, per frame drawn.
    double millisPerFrame() const {
        return frames_ ? std::chrono::duration<double, std::milli>(busy_).count() / static_cast<double>(frames_) : 0;
    }

private:
    std::shared_ptr<UIView> root_;
    LayerDamageTracker tracker_;
    cairo_surface_t* back_ = nullptr;
    // The main loop with the display's frame clock in it: a frame 60 times a second, between tasks.
    class Ticks final : public MainLoopIntegration {
    public:
        explicit Ticks(Display* display) : display_(display), next_(std::chrono::steady_clock::now() + kPeriod) {}
        bool dispatchReady() override {
            const auto now = std::chrono::steady_clock::now();
            if (now < next_) return false;
            while (next_ <= now) next_ += kPeriod;  // a late frame is one frame, not a burst
            display_->frame();
            return true;
        }
        void waitUntil(std::chrono::steady_clock::time_point until) override {
            std::unique_lock lock(mutex_);
            woken_.wait_until(lock, std::min(until, next_), [&] { return wake_; });
            wake_ = false;
        }
        void wake() override {
            {
                std::lock_guard lock(mutex_);
                wake_ = true;
            }
            woken_.notify_one();
        }

    private:
        static constexpr std::chrono::microseconds kPeriod{16667};
        Display* display_;
        std::chrono::steady_clock::time_point next_;  // main thread only
        std::mutex mutex_;
        std::condition_variable woken_;
        bool wake_ = false;
    };
    std::shared_ptr<Ticks> loop_;
    bool running_ = false;
    std::uint64_t frames_ = 0;
    double drawnArea_ = 0;
    std::chrono::steady_clock::duration busy_{};
};

void measureThreeSeconds(benchmark::State& state, const std::function<std::uint64_t()>& shown,
                         Display* display = nullptr) {
    // The display is there before the frames, as a window is: its first frames (the tree's first
    // layout and whole draw, its lists' first growth) fall in the warm-up with the streams' first frames.
    if (display) display->start();
    MainQueue::shared()->runUntil([&] { return shown() >= kStreams * 5; }, std::chrono::seconds(10));
    for (auto _ : state) {
        const auto frames0 = shown();
        const double cpu0 = processCpuSeconds(), main0 = threadCpuSeconds();
        const double waits0 = waits(RUSAGE_SELF), mainWaits0 = waits(RUSAGE_THREAD);
        const long allocations0 = bench::gAllocations.load();
        const auto wall0 = std::chrono::steady_clock::now();
        // The main queue runs as a host's would, woken only by work: runUntil's own re-checks (every
        // 20 ms) are the harness's cost, not the media path's.
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            MainQueue::shared()->stop();
        });
        MainQueue::shared()->run();
        stopper.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["frames_per_s"] = (shown() - frames0) / wall;
        state.counters["core_share"] = (processCpuSeconds() - cpu0) / wall;
        // Of it, the main queue's thread (views, the kit's main-queue work, the display's frames).
        state.counters["main_thread_core_share"] = (threadCpuSeconds() - main0) / wall;
        // Wake-ups per second: every thread of the process, and the main queue's alone.
        state.counters["wakeups_per_s"] = (waits(RUSAGE_SELF) - waits0) / wall;
        state.counters["main_thread_wakeups_per_s"] = (waits(RUSAGE_THREAD) - mainWaits0) / wall;
        // Operator new calls of the whole process per frame shown (the display's frames, the service's
        // other messages and the ring's releases included).
        const auto framesShown = shown() - frames0;
        state.counters["allocations_per_frame"] =
            framesShown ? static_cast<double>(bench::gAllocations.load() - allocations0) / static_cast<double>(framesShown) : 0;
    }
    if (display) {
        display->stop();
        MainQueue::shared()->poll();
        state.counters["display_frames"] = static_cast<double>(display->frames());
        state.counters["display_ms_per_frame"] = display->millisPerFrame();
        state.counters["display_drawn_share_per_frame"] = display->drawnShare();
    }
}

void sixteenStreams(benchmark::State& state, bool drawn) {
    MainQueue::shared()->adoptCurrentThread();
    const auto user = [](int i) { return "p" + std::to_string(i); };
    auto service = sixteenPublishers(state, user, [](const std::string& u) { return u + "_main"; });
    if (!service) return;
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
    auto root = std::make_shared<UIView>(CGRect{0, 0, 4 * 320, 4 * 240});
    std::vector<std::shared_ptr<UIView>> views;
    for (int i = 0; i < kStreams; ++i) {
        views.push_back(std::make_shared<UIView>(CGRect{(i % 4) * 320.0, (i / 4) * 240.0, 320, 240}));
        root->addSubview(views.back());
        kit->startRemoteView(user(i), views.back());
    }
    std::unique_ptr<Display> display;
    if (drawn) display = std::make_unique<Display>(root);
    measureThreeSeconds(state, [&] {
        std::uint64_t n = 0;
        for (int i = 0; i < kStreams; ++i)
            if (auto f = kit->remoteFacts(user(i))) n += f->framesShown;
        return n;
    }, display.get());
    const auto relayed = service->command({{"cmd", "mediaState"}});
    if (const auto video = relayed.at("relayedVideo").to_number<double>(); video > 0)
        state.counters["through_shared_memory"] = relayed.at("throughRing").to_number<double>() / video;
    if (state.counters.contains("core_share")) {
        if (drawn)
            bench::recordGoal("bench_media/sixteen_streams_received_and_drawn_core_share", state.counters["core_share"].value,
                              "", 0.02);
        else
            bench::recordGoal("bench_media/sixteen_streams_core_share", state.counters["core_share"].value, "", 0.02);
    }
    if (drawn && state.counters.contains("allocations_per_frame")) {
        // What is left comes with display frames and batches, not frames: an allocation of each frame
        // would bring at least one.
        bench::recordGoal("bench_media/sixteen_streams_received_and_drawn_allocations_per_frame",
                          state.counters["allocations_per_frame"].value, "count", 1.0);
    }
    if (drawn) {
        // Frames drawn by writing them straight into the back buffer, per frame shown.
        std::uint64_t straight = 0, shown = 0;
        for (const auto& view : views)
            for (const auto& sub : view->subviews())
                if (auto frames = std::dynamic_pointer_cast<VideoFrameView>(sub))
                    straight += frames->framesWrittenStraight(), shown += frames->framesShown();
        state.counters["written_straight_per_shown"] = shown ? static_cast<double>(straight) / static_cast<double>(shown) : 0;
    }
    display.reset();
    kit.reset();
    MainQueue::shared()->poll();
}

void SixteenStreamsEndToEnd(benchmark::State& state) { sixteenStreams(state, false); }
BENCHMARK(SixteenStreamsEndToEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void SixteenStreamsReceivedAndDrawn(benchmark::State& state) { sixteenStreams(state, true); }
BENCHMARK(SixteenStreamsReceivedAndDrawn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Numeric users, as the Zundra engine knows them; the Zego kit plays the same.
std::string numericUser(int i) { return std::to_string(1001 + i); }
std::string cameraStreamOf(const std::string& user) { return "bench_" + user + "_1"; }

// Frames shown in the render views a kit put into `views`.
std::uint64_t framesShownIn(const std::vector<std::shared_ptr<UIView>>& views) {
    std::uint64_t n = 0;
    for (const auto& view : views)
        for (const auto& sub : view->subviews())
            if (auto frames = std::dynamic_pointer_cast<VideoFrameView>(sub)) n += frames->framesShown();
    return n;
}

void recordKitFigures(benchmark::State& state, const std::string& kit) {
    if (!state.counters.contains("core_share")) return;
    bench::recordFigure("bench_media/" + kit + "_sixteen_streams_core_share", state.counters["core_share"].value, "");
    bench::recordFigure("bench_media/" + kit + "_sixteen_streams_frames_per_s", state.counters["frames_per_s"].value,
                        "frames/s");
}

void ZegoSixteenStreamsEndToEnd(benchmark::State& state) {
    MainQueue::shared()->adoptCurrentThread();
    auto service = sixteenPublishers(state, numericUser, cameraStreamOf);
    if (!service) return;
    MediaServiceEndpoint::setDefault(service->endpoint());
    struct Login final : ZegoLiveApiDelegate {
        std::atomic<bool> in{false};
        void onLoginChannel(const std::string&, std::uint32_t error) override { in = error == 0; }
    };
    auto login = std::make_shared<Login>();
    auto kit = ZegoLiveApi::initWithAppID(1, service->token("9000"));
    kit->setDelegate(login);
    kit->loginChannel("bench", ZegoUser{"9000", "Receiver"});
    MainQueue::shared()->runUntil([&] { return login->in.load(); }, std::chrono::seconds(10));
    std::vector<std::shared_ptr<UIView>> views;
    for (int i = 0; i < kStreams; ++i) {
        views.push_back(std::make_shared<UIView>(CGRect{0, 0, 320, 240}));
        kit->setRemoteView(i, views.back());
        kit->startPlayStream(cameraStreamOf(numericUser(i)), i);
    }
    measureThreeSeconds(state, [&] { return framesShownIn(views); });
    recordKitFigures(state, "zego");
    kit->logoutChannel();
    kit.reset();
    MediaServiceEndpoint::setDefault({});
    MainQueue::shared()->poll();
}
BENCHMARK(ZegoSixteenStreamsEndToEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ZundraSixteenStreamsEndToEnd(benchmark::State& state) {
    MainQueue::shared()->adoptCurrentThread();
    auto service = sixteenPublishers(state, numericUser, cameraStreamOf);
    if (!service) return;
    MediaServiceEndpoint::setDefault(service->endpoint());
    struct Joined final : ZundraRtcLiveChannelDelegate {
        std::atomic<bool> in{false};
        void rtcChannelDidJoinChannel(std::uint64_t, std::int64_t) override { in = true; }
    };
    auto joined = std::make_shared<Joined>();
    auto engine = ZundraRtcLiveEngine::initWithDelegate({});
    engine->setJoinToken(service->token("9000"));
    auto channel = ZundraRtcLiveChannel::initWithEngine(engine, "bench", 0, "", "bench", "9000", joined);
    channel->joinChannel();
    MainQueue::shared()->runUntil([&] { return joined->in.load(); }, std::chrono::seconds(10));
    std::vector<std::shared_ptr<UIView>> views;
    for (int i = 0; i < kStreams; ++i) {
        views.push_back(std::make_shared<UIView>(CGRect{0, 0, 320, 240}));
        const auto uid = static_cast<std::uint64_t>(1001 + i);
        const auto stream = cameraStreamOf(numericUser(i));
        channel->setupRemoteVideo(uid, views.back(), stream);
        channel->muteRemoteVideo(uid, false, stream);
    }
    measureThreeSeconds(state, [&] { return framesShownIn(views); });
    recordKitFigures(state, "zundra");
    channel->leaveChannel();
    channel->destroy();
    channel.reset();
    engine->destroy();
    engine.reset();
    MediaServiceEndpoint::setDefault({});
    MainQueue::shared()->poll();
}
BENCHMARK(ZundraSixteenStreamsEndToEnd)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
