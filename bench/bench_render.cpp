// Time per frame of rendering a 1280 × 800 screen of about 300 views (tiles with rounded corners, borders
// and shadows, each with a Chinese and Latin label and a picture) into an in-memory picture and into PNG
// data, at scale 1 and 2; and, to tell the parts apart, the same screen with the deterministic text model
// (boxes instead of glyphs) and the text layout of one label alone.
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/ViewRenderer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace qvt;

constexpr int kColumns = 10, kRows = 10;  // 100 tiles of three views each, plus the root

std::shared_ptr<UIView> screen() {
    // The folder has to be set before the imageNamed calls below, which look the icons up in the
    // framework bundle.
    ImageBundle::setFrameworkFolder(std::string(QVT_SOURCE_DIR) + "/resources/images");
    const char* icons[] = {"defaulthead", "playerView_award", "handUpNormal", "classroom_chat_selected", "toolbar_wifi4"};
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 1280, 800));
    root->setBackgroundColor(UIColor::colorWithHex(0x1B1D27));
    // A cell is 128 × 80 and its tile 120 × 72, inset by 4 on each side: row 1, column 2 is tile
    // 12, at (260, 84).
    const CGFloat w = 1280.0 / kColumns, h = 800.0 / kRows;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const int i = r * kColumns + c;
            auto tile = std::make_shared<UIView>(CGRectMake(c * w + 4, r * h + 4, w - 8, h - 8));
            tile->setBackgroundColor(UIColor::colorWithHex(0x454961));
            tile->layer()->setCornerRadius(6);
            // Borders fall on 34 of the 100 tiles and shadows on 25; the 9 whose index divides by
            // 12 have both, so one frame covers each combination.
            if (i % 3 == 0) {
                tile->layer()->setBorderWidth(1);
                tile->layer()->setBorderColor(UIColor::colorWithHex(0x4BD1B1));
            }
            if (i % 4 == 0) {
                tile->layer()->setShadowOpacity(0.4);
                tile->layer()->setShadowRadius(3);
                tile->layer()->setShadowOffset({0, 2});
            }
            auto picture = std::make_shared<UIImageView>(CGRectMake(6, 6, 28, 28));
            // With ten columns, i % 5 equals c % 5: a column keeps one icon, and each icon appears
            // 20 times.
            picture->setImage(UIImage::imageNamed(icons[i % 5], ImageBundle::framework()));
            picture->setContentMode(UIViewContentMode::ScaleAspectFit);
            tile->addSubview(picture);
            // The picture ends at x = 34, so the label starts 4 further on; its width of 78 leaves
            // 4 free at the tile's right edge.
            auto label = std::make_shared<UILabel>(CGRectMake(38, 6, w - 50, h - 20));
            label->setNumberOfLines(2);
            label->setFont(UIFont::systemFontOfSize(12));
            label->setTextColor(UIColor::whiteColor());
            label->setText("学生 " + std::to_string(i + 1) + " · Student " + std::to_string(i + 1));
            tile->addSubview(label);
            root->addSubview(tile);
        }
    }
    // Lays the tree out once here, before the caller enters its timed loop.
    root->layoutIfNeeded();
    return root;
}

void RenderToImage(benchmark::State& state) {
    auto root = screen();
    const CGFloat scale = static_cast<CGFloat>(state.range(0));
    for (auto _ : state) {
        // The picture is released at the end of each pass, so freeing it is part of the measured
        // frame.
        auto image = renderViewToImage(*root, scale);
        benchmark::DoNotOptimize(image);
    }
    state.SetLabel("frames");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RenderToImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void RenderToPNG(benchmark::State& state) {
    auto root = screen();
    const CGFloat scale = static_cast<CGFloat>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const ImageData png = renderViewToPNGData(*root, scale);
        // Overwritten rather than summed: the counter reports the size of one picture, the last,
        // and the tree does not change between frames.
        bytes = png.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(RenderToPNG)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void RenderToImageDeterministicText(benchmark::State& state) {
    // Declared before the screen is built and alive until the function returns, so both building
    // and rendering fall under the deterministic model.
    DeterministicTextScope deterministic;
    auto root = screen();
    for (auto _ : state) {
        auto image = renderViewToImage(*root, 1);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(RenderToImageDeterministicText)->Unit(benchmark::kMillisecond);

void LabelTextLayout(benchmark::State& state) {
    UILabel label(CGRectMake(0, 0, 80, 40));
    label.setNumberOfLines(2);
    label.setFont(UIFont::systemFontOfSize(12));
    // The same text, font and line limit as tile 41 of the screen, in a box of nearly the same
    // width (80 against 78).
    label.setText("学生 42 · Student 42");
    for (auto _ : state) {
        TextLayout layout = label.layoutInBounds();
        benchmark::DoNotOptimize(layout.size());
    }
}
BENCHMARK(LabelTextLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
