/*
 * Interleaves the chosen band pictures into one array and reads them bilinearly, so that one set
 * of taps serves all bands of a position.
 */
#include "seam_score/band_stack.h"

namespace avs {

// values_ is sized from bands_, so bands_ must stay declared before it in the class.
band_stack::band_stack(const std::vector<plane>& bands, const std::vector<std::size_t>& chosen, pixel_centres centres)
    : width_(bands.front().width), height_(bands.front().height), bands_(chosen.empty() ? bands.size() : chosen.size()),
      centres_(centres), values_(bands.front().values.size() * bands_)
{
    for (std::size_t b = 0; b < bands_; ++b) {
        const std::vector<float>& picture = bands.at(chosen.empty() ? b : chosen[b]).values;
        for (std::size_t pixel = 0; pixel < picture.size(); ++pixel) {
            // With 3 bands, band 1 of pixel 10 lands at index 31.
            values_[pixel * bands_ + b] = picture[pixel];
        }
    }
}

void band_stack::prefetch(double x, double y) const
{
    const bilinear_taps taps = bilinear_taps_at(width_, height_, x, y, centres_);
    // One request per picture row is enough as a hint, because the right-hand taps normally lie
    // directly beside the left-hand ones.
    __builtin_prefetch(pixel(taps.x0, taps.y0));
    __builtin_prefetch(pixel(taps.x0, taps.y1));
}

void band_stack::sample(double x, double y, float* values) const
{
    // values must have room for bands() floats.
    const bilinear_taps taps = bilinear_taps_at(width_, height_, x, y, centres_);
    const float* p00 = pixel(taps.x0, taps.y0);
    const float* p10 = pixel(taps.x1, taps.y0);
    const float* p01 = pixel(taps.x0, taps.y1);
    const float* p11 = pixel(taps.x1, taps.y1);
    for (std::size_t b = 0; b < bands_; ++b) {
        values[b] = blend_bilinear(taps, p00[b], p10[b], p01[b], p11[b]);
    }
}

} // namespace avs
