// Layout passes of a classroom-sized view tree: a strip of seat tiles, each with its icon row tied by
// constraints, as the seat strip builds it.
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIWindow.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace qvt;

// The width constraints are kept beside the views so that a benchmark can change a constant after
// the tree is built.
struct Strip {
    std::shared_ptr<UIWindow> window;
    std::vector<std::shared_ptr<UIView>> tiles;
    std::vector<std::shared_ptr<MASConstraint>> widths;
};

// Only views and constraints are made here; no frame is worked out until the caller runs
// layoutIfNeeded on the window.
Strip buildStrip(int tiles) {
    Strip s;
    s.window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    std::shared_ptr<UIView> previous;
    for (int i = 0; i < tiles; ++i) {
        auto tile = std::make_shared<UIView>();
        s.window->addSubview(tile);
        tile->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.top().equalTo(s.window);
            // Each tile hangs from the right edge of the one before, so they start at x = 0, 162,
            // 324 and so on, and a change to one width moves every later tile.
            if (previous) make.left().equalTo(previous->mas_right()).offset(2);
            else make.left().equalTo(s.window);
            s.widths.push_back(make.width().mas_equalTo(160));
            // A width of 160 gives a height of 160 x 0.5625 = 90.
            make.height().equalTo(tile->mas_width()).multipliedBy(0.5625);
        });
        // Holds the icon placed last. The row grows leftwards from the tile's right edge: in a 160
        // wide tile the icons' right edges lie at 158, 138, 118, 98 and 78.
        std::shared_ptr<UIView> right;
        for (int k = 0; k < 5; ++k) {
            auto icon = std::make_shared<UIView>();
            tile->addSubview(icon);
            icon->mas_makeConstraints([&](MASConstraintMaker& make) {
                if (right) make.right().equalTo(right->mas_left()).offset(-4);
                else make.right().equalTo(tile).offset(-2);
                make.top().equalTo(tile).offset(2);
                make.size().mas_equalTo(CGSizeMake(16, 16));
            });
            right = icon;
        }
        auto name = std::make_shared<UIView>();
        tile->addSubview(name);
        name->mas_makeConstraints([&](MASConstraintMaker& make) {
            make.left().bottom().equalTo(tile);
            // After the loop this is the leftmost icon, whose left edge is at 62, so the name runs
            // from 0 to 62.
            make.right().equalTo(right->mas_left());
            make.height().mas_equalTo(28);
        });
        s.tiles.push_back(tile);
        previous = tile;
    }
    return s;
}

// Building the tree and its first pass (every constraint enters the solver).
void BM_FirstLayout(benchmark::State& state) {
    for (auto _ : state) {
        Strip s = buildStrip(static_cast<int>(state.range(0)));
        s.window->layoutIfNeeded();
        benchmark::DoNotOptimize(s.tiles.back()->frame());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FirstLayout)->RangeMultiplier(4)->Range(4, 64)->Complexity();

// One constant changes (a drag or a keyboard step) and the tree is laid out again.
void BM_ConstantChangePass(benchmark::State& state) {
    Strip s = buildStrip(static_cast<int>(state.range(0)));
    s.window->layoutIfNeeded();
    double w = 160;
    for (auto _ : state) {
        // The width alternates between 160 and 170, so each pass has a real change to solve; a
        // fixed value would differ only once.
        w = w == 160 ? 170 : 160;
        s.widths.front()->setOffset(w);
        s.window->layoutIfNeeded();
        benchmark::DoNotOptimize(s.tiles.back()->frame());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConstantChangePass)->RangeMultiplier(4)->Range(4, 64)->Complexity();

// A pass with nothing to do.
void BM_CleanPass(benchmark::State& state) {
    Strip s = buildStrip(static_cast<int>(state.range(0)));
    s.window->layoutIfNeeded();
    for (auto _ : state) s.window->layoutIfNeeded();
}
BENCHMARK(BM_CleanPass)->Arg(16)->Arg(64);

void BM_HitTest(benchmark::State& state) {
    Strip s = buildStrip(16);
    s.window->layoutIfNeeded();
    // Tiles repeat every 162 points, so x = 700 falls in the fifth one (648 to 808). At y = 50 the
    // point lies below its icons (2 to 18) and above its name (62 to 90).
    for (auto _ : state) benchmark::DoNotOptimize(s.window->hitTest({700, 50}, nullptr));
}
BENCHMARK(BM_HitTest);

}  // namespace

BENCHMARK_MAIN();
