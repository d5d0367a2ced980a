// The playback screen's once-a-second tick with a class of 500 interactions (the model's second, which
// the control bar observes: its texts, the slider and its marker scan), and the reward animation's
// frames: the second award of a kind looks up no frames. Goals: at most 50 µs per tick; 0 frame
// look-ups on the second award.

#include "BenchSupport.h"
#include "LiveUI/Playback/QBUPlaybackModel.h"
#include "LiveUI/Playback/QVTPlaybackSliderView.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"

#include <boost/json/array.hpp>

#include <cstdio>
#include <memory>

namespace {

using namespace qvt;

constexpr double kTickGoalUs = 50;
constexpr std::uint64_t kTotalSeconds = 3 * 3600;

boost::json::array interactions(int count) {
    boost::json::array list;
    const char* types[] = {"xz", "pd", "hb"};
    for (int i = 0; i < count; i += 2) {
        const double start = 10.0 + i * 20.0;
        list.push_back(boost::json::object{{"cmd", "start"}, {"type", types[i % 3]}, {"time", start}});
        list.push_back(boost::json::object{{"cmd", "stop"}, {"type", types[i % 3]}, {"time", start + 12}});
    }
    return list;
}

void PlaybackTick(benchmark::State& state) {
    auto context = std::make_shared<QVTClassRoomContext>(QVTUIServices::defaults());
    auto model = std::make_shared<QBUPlaybackModel>();
    model->frame = CGRect{{0, 0}, {1024, 768}};
    auto bar = std::make_shared<QVTPlaybackControlView>(model, context);
    // Counts open interactions; the player goes where an interaction starts, as the view model sends it.
    struct Owner : QVTPlaybackControlViewDelegate {
        QBUPlaybackModel* model = nullptr;
        int opened = 0;
        void startPlaybackViewInteraction(const boost::json::object&) override { ++opened; }
        void stopPlaybackViewInteraction(const boost::json::object&) override { --opened; }
        void playbackControlViewSeekToTime(QVTPlaybackControlView&, std::uint64_t s) override { model->currentSeconds = s; }
    };
    auto owner = std::make_shared<Owner>();
    owner->model = model.get();
    bar->setDelegate(owner);
    const int& opened = owner->opened;
    bar->setInteractionArr(interactions(static_cast<int>(state.range(0))));
    model->totalSeconds = kTotalSeconds;
    bar->setTotalSeconds(static_cast<double>(kTotalSeconds));
    bar->layoutIfNeeded();
    std::uint64_t second = 0;
    for (auto _ : state) {
        second = (second + 1) % kTotalSeconds;
        model->currentSeconds = second;
        bar->layoutIfNeeded();
    }
    benchmark::DoNotOptimize(opened);
    state.counters["markers"] = static_cast<double>(bar->slider()->interactionSliderBtnArr().size());
}
BENCHMARK(PlaybackTick)->Arg(500)->Unit(benchmark::kMicrosecond);

// Frame look-ups made by the second award of the same kind (the first makes them).
double secondAwardLookups() {
    auto container = std::make_shared<UIView>(CGRect{{0, 0}, {1024, 768}});
    auto tile = std::make_shared<UIView>(CGRect{{20, 600}, {160, 120}});
    container->addSubview(tile);
    QVTRewardAnimationManager manager(std::make_shared<QVTClassRoomContext>(QVTUIServices::defaults()), container);
    manager.startRewardAnimationWithPlayerViews({tile}, 1, 1, nullptr);
    manager.addRewardCountAnimationWithPlayerViews({tile}, 1, nullptr);
    const auto first = manager.frameLookups();
    manager.startRewardAnimationWithPlayerViews({tile}, 1, 1, nullptr);
    manager.addRewardCountAnimationWithPlayerViews({tile}, 1, nullptr);
    return static_cast<double>(manager.frameLookups() - first);
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::initializeInterleaved(argc, argv)) return 1;
    bench::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto us = reporter.best("PlaybackTick")) {
        bench::recordGoal("bench_playback_tools/tick_us_500_interactions", *us, "us", kTickGoalUs);
        std::printf("playback tick with 500 interactions: %.2f us (goal <= %.0f us: %s)\n", *us, kTickGoalUs,
                    *us <= kTickGoalUs ? "met" : "missed");
    }
    const double lookups = secondAwardLookups();
    bench::recordGoal("bench_playback_tools/second_award_frame_lookups", lookups, "lookups", 0);
    std::printf("second award of a kind: %.0f frame look-ups (goal 0: %s)\n", lookups, lookups == 0 ? "met" : "missed");
    benchmark::Shutdown();
    return 0;
}
