#include "Platform/Graphics/ImageBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qvt {

namespace {

// One running-sum box pass of radius r over `n` samples `step` apart; edges count as transparent.
void boxPass(std::uint8_t* line, int n, int step, int r, std::vector<int>& scratch) {
    scratch.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) scratch[static_cast<std::size_t>(i)] = line[i * step];
    const int width = 2 * r + 1;
    int sum = 0;
    for (int i = 0; i <= r && i < n; ++i) sum += scratch[static_cast<std::size_t>(i)];
    for (int i = 0; i < n; ++i) {
        line[i * step] = static_cast<std::uint8_t>((sum + width / 2) / width);
        const int add = i + r + 1, drop = i - r;
        if (add < n) sum += scratch[static_cast<std::size_t>(add)];
        if (drop >= 0) sum -= scratch[static_cast<std::size_t>(drop)];
    }
}

}  // namespace

void blurAlpha(std::uint8_t* data, int width, int height, int stride, double sigma) {
    if (data == nullptr || width <= 0 || height <= 0 || !(sigma >= 0.5)) return;
    // Three passes of a box of width w have the variance of a Gaussian when w^2 = 12 sigma^2 / 3 + 1.
    const double w = std::sqrt(4 * sigma * sigma + 1);
    const int r = std::max(1, static_cast<int>(std::lround((w - 1) / 2)));
    std::vector<int> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) boxPass(data + static_cast<std::ptrdiff_t>(y) * stride, width, 1, r, scratch);
        for (int x = 0; x < width; ++x) boxPass(data + x, height, stride, r, scratch);
    }
}

}  // namespace qvt
