/*
 * Stores several band images of one camera interleaved, so the values of all bands at one pixel
 * lie side by side in memory. The constructor does the interleaving; sample then reads four
 * neighbouring pixels once for every band, and prefetch can ask for those pixels ahead of time.
 */
#include "band_stack.h"

#include <algorithm>

namespace autotune {

// Needs at least one band, and equal sizes throughout. An empty chosen takes every band in order.
// With 3 bands, band 2 of pixel 5 lands at 5 * 3 + 2 = 17.
band_stack::band_stack(const std::vector<plane>& bands, const std::vector<std::size_t>& chosen)
    : width_(bands.front().width), height_(bands.front().height), bands_(chosen.empty() ? bands.size() : chosen.size()),
      values_(bands.front().values.size() * bands_)
{
    for (std::size_t b = 0; b < bands_; ++b) {
        const std::vector<float>& picture = bands.at(chosen.empty() ? b : chosen[b]).values;
        for (std::size_t pixel = 0; pixel < picture.size(); ++pixel) {
            values_[pixel * bands_ + b] = picture[pixel];
        }
    }
}

void band_stack::prefetch(double x, double y) const
{
    // Keeps both addresses inside the array, the row below included; NaN fails the test as well.
    // Skipping costs speed only, never a result.
    if (!(x >= 0.0 && y >= 0.0 && x < width_ && y + 1.0 < height_)) {
        return;
    }
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    const std::size_t column = static_cast<std::size_t>(x);
    __builtin_prefetch(&values_[(row + column) * bands_]);
    __builtin_prefetch(&values_[(row + static_cast<std::size_t>(width_) + column) * bands_]);
}

// The arithmetic of sample_bilinear, band by band.
void band_stack::sample(double x, double y, float* values) const
{
    // Pixel centres lie at half coordinates: x = 3.75 gives fx = 3.25, so x0 = 3 and ax = 0.25.
    // Points outside are clamped to the border pixels.
    const double fx = std::clamp(x - 0.5, 0.0, width_ - 1.0);
    const double fy = std::clamp(y - 0.5, 0.0, height_ - 1.0);
    // Stopping at width - 2 keeps x1 inside: at the right edge ax becomes 1 instead. An image one
    // pixel wide uses column 0 twice.
    const int x0 = std::min(static_cast<int>(fx), width_ - 2 < 0 ? 0 : width_ - 2);
    const int y0 = std::min(static_cast<int>(fy), height_ - 2 < 0 ? 0 : height_ - 2);
    const int x1 = std::min(x0 + 1, width_ - 1);
    const int y1 = std::min(y0 + 1, height_ - 1);
    const auto ax = static_cast<float>(fx - x0);
    const auto ay = static_cast<float>(fy - y0);
    const auto at = [this](int px, int py) {
        return &values_[(static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(px)) *
                        bands_];
    };
    const float* p00 = at(x0, y0);
    const float* p10 = at(x1, y0);
    const float* p01 = at(x0, y1);
    const float* p11 = at(x1, y1);
    for (std::size_t b = 0; b < bands_; ++b) {
        const float top = p00[b] + ax * (p10[b] - p00[b]);
        const float bottom = p01[b] + ax * (p11[b] - p01[b]);
        values[b] = top + ay * (bottom - top);
    }
}

} // namespace autotune
