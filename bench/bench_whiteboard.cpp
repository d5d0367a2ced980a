// The whiteboard's hot paths: decoding a page answer of 2,000 lines of 200 points (against a memcpy
// of the same bytes, the limit), filing those lines in an area's line store, and the relay latency of
// one stroke from one client through the local whiteboard server to another on loopback.

#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "DoodleSDK/MessageRef/QVTDoodlePacketDecoder.h"
#include "DoodleSDK/Model/QVTDoodleViewModel.h"
#include "DoodleSDK/Utils/QVTDoodleSocketManager.h"
#include "DoodleSDK/View/QVTDrawView.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Foundation/ChildProcess.h"
#include "Platform/Runtime/MainQueue.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace bench {
namespace {

using namespace qvt;

constexpr int kLines = 2000;
constexpr int kPoints = 200;

// Coordinates wrap at 1024 and 768 so that every point stays on the page. For s = 100 and i = 150,
// x is (700 + 450) % 1024 = 126 and y is (500 + 150) % 768 = 650. A line that wraps jumps back
// across the page, which makes its redraw rectangle wide.
std::vector<QVTLinePtr> pageLines() {
    std::vector<QVTLinePtr> lines;
    for (int s = 0; s < kLines; ++s) {
        QVTLineObject::Fields f;
        f.userId = 100;
        f.strokeId = s + 1;
        f.pageTypeId = "courseware-1";
        f.status = 7;
        f.pageId = 3;
        f.strokeColor = 0xE53935;
        f.lineWidth = 4;
        f.drawType = 1;
        f.originSuperWidth = 1024;
        f.originSuperHeight = 768;
        f.drawFlag = 1;
        auto line = QVTLineObject::initWith(f);
        for (int i = 0; i < kPoints; ++i)
            line->addWePointModel(QVTPointModel::initWithDoodlePoint({double((s * 7 + i * 3) % 1024), double((s * 5 + i) % 768)}, i));
        lines.push_back(line);
    }
    return lines;
}

// Built on first use and then shared, so the decode, the memcpy, the framing run and the size
// printed by main all refer to the same bytes.
const DoodleBytes& pagePacket() {
    static const DoodleBytes packet = [] {
        auto bytes = DoodleStaticMessageSend::initWithResultId(0, 200, kLines, "courseware-1", 3, pageLines()).sendData;
        // The send class writes its own message number, so the two bytes are replaced, high byte
        // first: 0x03 x 256 + 0xEE = 768 + 238 = 1006.
        bytes[6] = 0x03;  // as the received answer, 1006
        bytes[7] = 0xEE;
        return bytes;
    }();
    return packet;
}

void DecodePageAnswer(benchmark::State& state) {
    const auto& packet = pagePacket();
    for (auto _ : state) {
        auto m = DoodleStaticMessageReceive::initWithReceivedStream(packet);
        benchmark::DoNotOptimize(m);
        // The line count is checked because a page decoded only in part would otherwise show up as
        // a fast result.
        if (!m || m->dynamicMessageAry.size() != kLines) state.SkipWithError("page did not decode");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet.size()));
}

void MemcpyPageAnswer(benchmark::State& state) {
    const auto& packet = pagePacket();
    // Allocated before the loop, so that the timing covers the copy alone.
    std::vector<std::uint8_t> copy(packet.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), packet.data(), packet.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet.size()));
}

// The page answer arriving in 64 KiB reads, framed and decoded.
void FrameAndDecodePage(benchmark::State& state) {
    const auto& packet = pagePacket();
    struct Sink : PacketDecoderDelegate {
        std::size_t lines = 0;
        void packetDecoderDidDecode(DoodleByteView p) override {
            if (auto m = DoodleStaticMessageReceive::initWithReceivedStream(p)) lines += m->dynamicMessageAry.size();
        }
    } sink;
    for (auto _ : state) {
        // A new decoder for each pass means that no buffered bytes carry over from the pass
        // before.
        QVTDoodlePacketDecoder decoder;
        // The last read is cut to what remains: a packet of 150,000 bytes would arrive as 65,536,
        // 65,536 and 18,928.
        for (std::size_t at = 0; at < packet.size(); at += 65536)
            decoder.decodeData(DoodleByteView(packet.data() + at, std::min<std::size_t>(65536, packet.size() - at)), &sink);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// Filing a page's lines in an area's store with their redraw rectangles.
void StorePage(benchmark::State& state) {
    // The lines are built once, outside the timing, and filed again in each pass; only the store
    // is new.
    const auto lines = pageLines();
    for (auto _ : state) {
        QVTDoodleViewModel vm;
        vm.currentUserID = 200;
        vm.setCurrentDocumentID("courseware-1", 3);
        for (const auto& line : lines) {
            vm.updateDrawRectOfLineObject(line, kQVTUpdateWhole, {{0, 0}, {1024, 768}});
            vm.addLine(line);
        }
        benchmark::DoNotOptimize(vm.allShowLineCounts());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// Redraw of the whole page (2,000 lines at 1024 x 768) and of one new stroke's rectangle.
struct RedrawFixture {
    // The view is given the address of the lines member, so the fixture must stay where it was
    // built. The view is declared after lines and is therefore released before them.
    RedrawFixture() : lines(pageLines()), view(QVTDrawView::create()) {
        view->setContentSize({1024, 768});
        for (const auto& line : lines) store.updateDrawRectOfLineObject(line, kQVTUpdateWhole, {{0, 0}, {1024, 768}});
        view->setAllLines(&lines);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 768);
        context = std::make_unique<CGContext>(surface, 1.0);
    }
    ~RedrawFixture() {
        // Members are destroyed only after this body has run, so without the reset the surface
        // would be given up while the context drawing on it still existed.
        context.reset();
        cairo_surface_destroy(surface);
    }
    QVTDoodleViewModel store;
    std::vector<QVTLinePtr> lines;
    std::shared_ptr<QVTDrawView> view;
    cairo_surface_t* surface = nullptr;
    std::unique_ptr<CGContext> context;
};

void RedrawFullPage(benchmark::State& state) {
    RedrawFixture f;
    for (auto _ : state) f.view->drawRect(*f.context, {{0, 0}, {1024, 768}});
    state.SetItemsProcessed(state.iterations() * kLines);
}

void RedrawOneStroke(benchmark::State& state) {
    RedrawFixture f;
    // A short live stroke on top of the page; only its rectangle is drawn again.
    QVTLineObject::Fields fields;
    fields.userId = 7;
    fields.strokeId = 1;
    fields.pageTypeId = "courseware-1";
    fields.pageId = 3;
    fields.lineWidth = 4;
    fields.drawType = 1;
    fields.originSuperWidth = 1024;
    fields.drawFlag = 1;
    auto stroke = QVTLineObject::initWith(fields);
    // Twelve points run from (500, 400) to (533, 411), so the rectangle drawn again is a tiny part
    // of the page.
    for (int i = 0; i < 12; ++i) stroke->addWePointModel(QVTPointModel::initWithDoodlePoint({500.0 + i * 3, 400.0 + i}, 0));
    f.store.updateDrawRectOfLineObject(stroke, kQVTUpdateWhole, {{0, 0}, {1024, 768}});
    f.lines.push_back(stroke);
    for (auto _ : state) {
        // A clip can only narrow the one in force, so each pass saves and restores the state to
        // begin again from the unclipped context.
        f.context->saveGState();
        f.context->clipToRect(stroke->drawRect);
        f.view->drawRect(*f.context, stroke->drawRect);
        f.context->restoreGState();
    }
}

// ---- relay latency ----

struct Receiver : QVTDoodleSocketDelegate {
    int entered = 0;
    int strokes = 0;
    // Only a result of 0 counts as entered; after a refusal the count stays at 0 and the wait in
    // RelayStroke runs out.
    void doodleEntryRoomAck(const DoodleEntryMessageAck& m) override { entered += m.enterResultId == 0; }
    void doodleDynamicNoti(const DoodleDynamicMessageNoti&) override { ++strokes; }
};

// One entry per stroke that arrived, in microseconds. It outlives the benchmark because main works
// out the median and p99 after the run.
std::vector<double> relaySamples;

// Runs queued main-queue work one item at a time until done() holds or ten seconds pass. An empty
// queue yields instead of sleeping, which keeps sleep granularity out of the relay times. The last
// done() catches a condition met by the final item.
bool pump(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        if (done()) return true;
        if (!MainQueue::shared()->pollOne()) std::this_thread::yield();
    }
    return done();
}

void RelayStroke(benchmark::State& state) {
    ChildProcess node;
    std::atomic<int> port{0};
    ChildProcess::Options options;
    options.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/whiteboard/main.js", "--guard-ms", "600000"};
    options.onLine = [&](const std::string& line) {
        // The number is read from just after the 7 characters of "port":, so a line that contains
        // listening and "port":8123 gives 8123.
        const auto at = line.find("\"port\":");
        if (line.find("listening") != std::string::npos && at != std::string::npos) port = std::atoi(line.c_str() + at + 7);
    };
    // Ready means that a port has been parsed, since the clients below need it to connect.
    options.ready = [&](const std::string&) { return port > 0; };
    if (node.start(std::move(options)) != ChildProcess::StartResult::started) {
        state.SkipWithError("whiteboard server did not start");
        return;
    }
    auto make = [&](std::int32_t user, const std::shared_ptr<Receiver>& r) {
        auto s = QVTDoodleSocketManager::create();
        s->socketDelegate = r;
        s->userId = user;
        s->roomId = "bench";
        s->tcpUrl = "127.0.0.1";
        s->tcpPort = std::to_string(port.load());
        s->connect();
        return s;
    };
    auto ra = std::make_shared<Receiver>(), rb = std::make_shared<Receiver>();
    auto a = make(100, ra), b = make(200, rb);
    // Both clients must be in the room before the first stroke, or it could be relayed before the
    // receiver is there.
    if (!pump([&] { return ra->entered && rb->entered; })) {
        state.SkipWithError("no entry");
        return;
    }
    QVTLineObject::Fields f;
    f.userId = 100;
    f.pageTypeId = "d1";
    f.status = 2;
    f.drawType = 1;
    f.originSuperWidth = 1024;
    f.drawFlag = 1;
    auto line = QVTLineObject::initWith(f);
    for (int i = 0; i < 8; ++i) line->addWePointModel(QVTPointModel::initWithDoodlePoint({double(i), double(i)}, i));
    relaySamples.clear();
    for (auto _ : state) {
        // One stroke is under way at a time, so the next rise of this count belongs to the send
        // below.
        const int before = rb->strokes;
        const auto start = std::chrono::steady_clock::now();
        a->requestDynamicDoodleSendWithDestinationUserId(-1, 0, "d1", *line);
        if (!pump([&] { return rb->strokes > before; })) {
            state.SkipWithError("stroke did not arrive");
            break;
        }
        relaySamples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    a->disconnect();
    b->disconnect();
    node.stop();
}

BENCHMARK(DecodePageAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyPageAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameAndDecodePage)->Unit(benchmark::kMillisecond);
BENCHMARK(StorePage)->Unit(benchmark::kMillisecond);
BENCHMARK(RedrawFullPage)->Unit(benchmark::kMillisecond);
BENCHMARK(RedrawOneStroke)->Unit(benchmark::kMicrosecond);
// Real time is used because much of the wait is spent in the server process, which this thread's
// CPU time would leave out. The fixed count gives up to 500 samples.
BENCHMARK(RelayStroke)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(500)->Repetitions(1);

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    // RelayStroke polls the main queue from this thread, so the thread is adopted before any
    // benchmark runs.
    qvt::MainQueue::shared()->adoptCurrentThread();
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto decode = reporter.best("DecodePageAnswer"), copy = reporter.best("MemcpyPageAnswer");
    // Both results are needed, so a run that leaves one out prints no line. The stroke is
    // registered in microseconds and the page in milliseconds, hence the division: 250 us prints
    // as 0.250 ms.
    if (const auto full = reporter.best("RedrawFullPage"), one = reporter.best("RedrawOneStroke"); full && one)
        std::printf("\nredraw at 1024x768: full page of %d lines %.1f ms, one live stroke's rectangle %.3f ms (aim: under 1 ms)\n",
                    bench::kLines, *full, *one / 1000);
    // The decode time is in milliseconds and is divided by 1000 for the rate: 10 ms would give
    // 2000 / 0.01 = 200,000 lines/s.
    if (decode && copy)
        std::printf("\npage of %d lines x %d points (%zu bytes): decode %.2f ms, memcpy %.3f ms, ratio %.0fx; %.0f lines/s\n",
                    bench::kLines, bench::kPoints, bench::pagePacket().size(), *decode, *copy, *decode / *copy,
                    bench::kLines / (*decode / 1000));
    auto& s = bench::relaySamples;
    if (!s.empty()) {
        // The median and p99 are picked by position, so the samples must be in order. With 500 of
        // them these are indexes 250 and 495, leaving four slower strokes above the p99.
        std::sort(s.begin(), s.end());
        std::printf("stroke relay client -> server -> client on loopback: median %.0f us, p99 %.0f us (%zu strokes)\n",
                    s[s.size() / 2], s[std::min(s.size() - 1, s.size() * 99 / 100)], s.size());
    }
    benchmark::Shutdown();
    return 0;
}
