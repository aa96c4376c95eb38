// One camera's band-pass images held pixel by pixel, every band's value of a
// pixel next to the others: a score that reads all bands at a position then
// touches two cache lines instead of two per band. The search reads camera
// N's bands at a few ten thousand scattered positions per trial; kept as
// separate pictures, those reads cost more than the trial's generation.
#pragma once

#include "image/image.h"

#include <cstddef>
#include <vector>

namespace avs {

class band_stack {
public:
    // The pictures chosen from bands (all when chosen is empty), all of one
    // size, at least one; band b of the stack is picture chosen[b]. Read with
    // pixel centres as given.
    band_stack(const std::vector<plane>& bands, const std::vector<std::size_t>& chosen, pixel_centres centres);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bands() const { return bands_; }

    // values[b] = sample_bilinear(picture of band b, x, y, centres), the same
    // value from the same taps, for every band of the stack.
    void sample(double x, double y, float* values) const;

    // Asks for the memory that sample(x, y) will read, so that a read a few
    // samples ahead overlaps with the work on this one.
    void prefetch(double x, double y) const;

private:
    const float* pixel(int x, int y) const
    {
        return &values_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) *
                        bands_];
    }

    int width_;
    int height_;
    std::size_t bands_;
    pixel_centres centres_;
    std::vector<float> values_; // bands_ per pixel, rows in order
};

} // namespace avs
