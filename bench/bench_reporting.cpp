// Reporting on the main queue: one key event converted, laid over the base block and handed to the
// queue, with and without the beacon's query string (the sending itself is left out: a service that
// answers at once); and the stall monitor's cost on each turn of the main queue, watched and not.
#include "Base/HTTP/QueryString.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "LiveCore/Component/Report/PZWLMonitor.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "LiveCore/QVTLiveServices.h"
#include "CountedAllocations.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

using namespace qvt;

// Builds each beacon's query, as the real service does, and answers at once.
class InstantService final : public QVTHTTPService {
public:
    std::size_t bytes = 0;
    bool buildQuery = true;
    URLSessionTaskPtr getWithUrl(const std::string&, const Parameters&, const std::optional<HeaderFields>&,
                                 ProgressBlock, SuccessBlock, FailureBlock) override {
        return nullptr;
    }
    URLSessionTaskPtr postWithUrl(const std::string&, const Parameters&, ProgressBlock, SuccessBlock,
                                  FailureBlock) override {
        return nullptr;
    }
    URLSessionTaskPtr postWithUrl(const std::string&, const Parameters&, const std::optional<HeaderFields>&,
                                  ProgressBlock, SuccessBlock, FailureBlock) override {
        return nullptr;
    }
    URLSessionTaskPtr dataTaskWithRequest(URLRequest, ProgressBlock, ProgressBlock, ResponseSuccessBlock,
                                          FailureBlock) override {
        return nullptr;
    }
    URLSessionTaskPtr beaconWithUrl(const std::string& url, const Parameters& parameters,
                                    std::function<void()> success, FailureBlock) override {
        bytes += url.size() + (buildQuery ? queryStringFromParameters(parameters).size() : 0);
        if (success) success();
        return nullptr;
    }
    const Property<std::int64_t>& reachabilityStatusProperty() const override { return reachability_; }

private:
    Property<std::int64_t> reachability_{2};
};

void ReportKeyEvent(benchmark::State& state) {
    auto facts = Device::defaults();
    facts.idiom = DeviceIdiom::Phone;
    DeviceScope device(facts);
    auto http = std::make_shared<InstantService>();
    http->buildQuery = state.range(0) != 0;
    auto teacher = QVTUser::initWithUIDToken("t1", "tok", "Teacher", "", 2);
    auto info = QVTRoomInfo::initWithRoomID("r1", "app1", "Maths", teacher, 2, 2, 15);
    const auto services = QVTLiveServices::defaults();
    auto base = QVTDataReportBaseInfo::initWithRoomInfo(info, QVTUser::initWithUIDToken("u1", "t", "Lin", "", 1), nullptr,
                                                          qvt::UserDefaults::standardUserDefaults(), services.device);
    auto vm = QVTDataReportInfoVM::initWith(base, "https://report.example", http, QVTLiveServices::defaultLogger(),
                                            currentClock(), MainQueue::shared());
    const QVTDataReportKeyEvent event = QVTDataReportStartPull::initWithStreamId("stream-1", 2);
    const auto allocationsBefore = bench::gAllocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(vm->reportKeyEvent(event));
    const auto allocations = bench::gAllocations.load() - allocationsBefore;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["beacon_bytes"] = static_cast<double>(http->bytes) / static_cast<double>(state.iterations());
}
// Range 0: convert and enqueue only; 1: and the beacon's query string as the HTTP service builds it.
BENCHMARK(ReportKeyEvent)->Arg(0)->Arg(1);

// One turn of an empty main queue; range 1 with the stall monitor watching.
void MainQueueTurn(benchmark::State& state) {
    std::shared_ptr<PZWLMonitor> monitor;
    if (state.range(0)) {
        monitor = PZWLMonitor::make([](const std::string&) {}, currentClock(), QVTLiveServices::defaults().mainQueueWatch);
        monitor->startMonitor();
    }
    auto queue = MainQueue::shared();
    for (auto _ : state) benchmark::DoNotOptimize(queue->poll());
    if (monitor) monitor->stopMonitor();
}
BENCHMARK(MainQueueTurn)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
