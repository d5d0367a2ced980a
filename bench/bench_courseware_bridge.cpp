// The courseware bridge in the real web engine: a native message to the page's callback and the page's
// answer back over "QVTDocJSSDK" (median and p99 over 1,000), and a page turn command until the page
// reports "turned" (median). Runs against the sample courseware of the local classroom service; needs an
// X display (xvfb-run).

#include "../tests/LiveCore/Component/Room/ClassroomService.h"

#include "CourseWareSDK/WebCourseWare/QVTWebCourseWare.h"
#include "Platform/Runtime/MainQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace qvt;
using Clock = std::chrono::steady_clock;

// One object serves both delegate interfaces. The counters only go up, so a benchmark waits for an
// answer by noting the count and running the queue until it is higher.
struct Listener : QVTCourseWareDelegate, QVTWebCourseWareDelegate {
    int loaded = 0;
    int pongs = 0;
    int turns = 0;
    void courseWareDidLoad(QVTCourseWare&, const std::optional<QVTError>& error) override { loaded += !error; }
    void webCourseWareReceiveMessage(QVTWebCourseWare&, const std::string& name, const boost::json::object&) override {
        if (name == "pong") ++pongs;
        if (name == "turned") ++turns;
    }
};

// Loads the courseware in its constructor. Check `ready` before use: it stays false when the page
// has not set itself up in time.
struct Page {
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    QVTWebCourseWarePtr courseWare = QVTWebCourseWare::make();
    bool ready = false;

    explicit Page(const std::string& base) {
        courseWare->setDelegate(listener);
        courseWare->setWebCourseDelegate(listener);
        // Both names are registered before the load starts, so the page cannot send either one
        // ahead of its registration.
        courseWare->registerMessageWithMessageName("pong");
        courseWare->registerMessageWithMessageName("turned");
        courseWare->webView()->setFrame(CGRectMake(0, 0, 800, 600));
        courseWare->loadURL(base + "/pages/courseware/index.html");
        // The page counts as set up once it has given a callback string. The wait runs the main
        // queue and gives up after 30 seconds.
        ready = MainQueue::shared()->runUntil([&] { return !courseWare->callBackJsString().empty(); },
                                              std::chrono::seconds(30));
    }
};

// Started on first use and shared by both benchmarks, so each of them only loads a new page.
testing::ClassroomService& service() {
    static testing::ClassroomService s;
    return s;
}

// Takes a copy, so sorting leaves the caller's samples in order. Picks the nearest rank without
// interpolating: of 1,000 samples, p = 0.5 gives index 500 and p = 0.99 gives index 989. Needs at
// least one sample, or size() - 1 wraps around.
double percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    const std::size_t i = std::min(samples.size() - 1, static_cast<std::size_t>(p * (samples.size() - 1) + 0.5));
    return samples[i];
}

void BM_BridgeRoundTrip(benchmark::State& state) {
    Page page(service().url());
    if (!page.ready) {
        state.SkipWithError("courseware did not set up (is there a display?)");
        return;
    }
    auto queue = MainQueue::shared();
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            // Noted before sending, so only a pong that arrives from here on ends the wait. The
            // next message goes out after that wait, which keeps one in flight at a time; the time
            // limit keeps a lost answer from hanging the run.
            const int before = page.listener->pongs;
            const auto start = Clock::now();
            page.courseWare->sendMessage("ping", boost::json::object{{"n", i}});
            queue->runUntil([&] { return page.listener->pongs > before; }, std::chrono::seconds(10));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        state.counters["median_us"] = percentile(micros, 0.5);
        state.counters["p99_us"] = percentile(micros, 0.99);
    }
}
// One iteration is enough, as it already holds 1,000 round trips. The counters are set anew in
// each pass, so further passes would replace them. The library's own time is for the whole batch;
// the figures per message are in the counters.
BENCHMARK(BM_BridgeRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PageTurnToTurned(benchmark::State& state) {
    Page page(service().url());
    if (!page.ready) {
        state.SkipWithError("courseware did not set up (is there a display?)");
        return;
    }
    auto queue = MainQueue::shared();
    for (auto _ : state) {
        std::vector<double> micros;
        for (int i = 0; i < 200; ++i) {
            const int before = page.listener->turns;
            const auto start = Clock::now();
            // The pages go 1, 2, 3, 1 and so on, so no two commands in a row name the same page.
            // The second argument alternates between 0 and 1, and the pairs repeat after six
            // turns.
            page.courseWare->goToPage(1 + (i % 3), i % 2);
            queue->runUntil([&] { return page.listener->turns > before; }, std::chrono::seconds(10));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        state.counters["median_us"] = percentile(micros, 0.5);
    }
}
BENCHMARK(BM_PageTurnToTurned)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's standard main: the medians and the p99 appear as counters in its table, with no
// goals recorded.
BENCHMARK_MAIN();
