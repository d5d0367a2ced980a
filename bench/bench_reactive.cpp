// Cost of the reactive core's hot paths: a subject send fanned out to subscribers, a send through an
// operator chain, a delegate call through a proxy, and a subscribe/dispose round trip.
#include "Platform/Reactive/Reactive.h"

#include <benchmark/benchmark.h>

#include <string>
#include <tuple>

namespace {

using namespace qvt;

void SubjectSend(benchmark::State& state) {
    Subject<int> subject;
    long long sum = 0;
    DisposeBag bag;
    // The bag is declared after `sum` and so destroyed before it, which ends the subscriptions
    // while the captured reference is still valid.
    for (int i = 0; i < state.range(0); ++i) subject.subscribeNext([&sum](int v) { sum += v; }).disposedBy(bag);
    for (auto _ : state) subject.sendNext(1);
    benchmark::DoNotOptimize(sum);
    // Counts deliveries, not sends: 1,000 sends to 100 subscribers are 100,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SubjectSend)->Arg(1)->Arg(10)->Arg(100);

void OperatorChainSend(benchmark::State& state) {
    Subject<int> subject;
    long long sum = 0;
    DisposeBag bag;
    subject.filter([](int v) { return v >= 0; })
        .distinctUntilChanged()
        .map([](int v) { return v * 2; })
        .subscribeNext([&sum](int v) { sum += v; })
        .disposedBy(bag);
    int i = 0;
    // Rising values exercise the whole chain: 3 passes the filter, differs from 2 and reaches the
    // subscriber as 6. A constant would stop at distinctUntilChanged after the first send.
    for (auto _ : state) subject.sendNext(i++);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(OperatorChainSend);

class Delegate {
public:
    virtual ~Delegate() = default;
    virtual void updateNetDelay(unsigned) {}
};
class Proxy final : public DelegateProxy<Delegate> {
public:
    // Names the same member as signalFor in DelegateProxyCall, which ties this call to that
    // subscriber.
    void updateNetDelay(unsigned d) override { forward<&Delegate::updateNetDelay>(d); }
};

void DelegateProxyCall(benchmark::State& state) {
    auto proxy = std::make_shared<Proxy>();
    unsigned long long sum = 0;
    DisposeBag bag;
    proxy->signalFor<&Delegate::updateNetDelay>()
        .subscribeNext([&sum](const std::tuple<unsigned>& a) { sum += std::get<0>(a); })
        .disposedBy(bag);
    for (auto _ : state) proxy->updateNetDelay(30);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(DelegateProxyCall);

void SubscribeDispose(benchmark::State& state) {
    Subject<std::string> subject;
    for (auto _ : state) {
        // Each subscription is disposed before the next is made, so subscribers do not pile up
        // over the iterations; no value is sent.
        Disposable d = subject.subscribeNext([](const std::string&) {});
        d.dispose();
    }
}
BENCHMARK(SubscribeDispose);

}  // namespace

BENCHMARK_MAIN();
