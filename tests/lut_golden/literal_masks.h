// Blend masks evaluated word for word as their formulas read, slowly: one
// float square root per pixel and boundary point for the ellipse. The pinned
// mask values come from here, not from the generator.
#pragma once

#include "ot_avs_lut_generate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace golden {

// Computes a blend mask as row-major 16-bit values, together with their maximum. A rectangle or a
// circle is clipped to the image and valued from a pixel's distances to its edges. Any other
// ellipse is sampled as 400 boundary points, then filled column by column, upper and lower half
// apart. Both paths write through one lambda, so maximum and values stay in step; unwritten pixels
// keep 0.
struct literal_mask {
    std::vector<uint16_t> values;
    double maximum = 0.0;
};

inline int64_t clip_to(int64_t value, int64_t limit) { return std::min(std::max(value, int64_t{0}), limit); }

inline literal_mask literal_shape(const ot_avs_mask_cfg& cfg, int width, int height)
{
    literal_mask mask;
    mask.values.assign(std::size_t(width) * height, 0);
    const int64_t cx = int64_t{cfg.offset_h} + width / 2;
    const int64_t cy = int64_t{cfg.offset_v} + height / 2;
    const int64_t a = cfg.half_major_axis;
    const int64_t b = cfg.half_minor_axis;
    const auto store = [&](int64_t x, int64_t y, int value) {
        mask.values[std::size_t(y) * width + std::size_t(x)] = static_cast<uint16_t>(value);
        // Compared after narrowing to 16 bits, so the maximum is that of the stored values: 65536
        // would count as 0.
        mask.maximum = std::max(mask.maximum, static_cast<double>(static_cast<uint16_t>(value)));
    };
    if (cfg.mask_shape == 0 || a == b) {
        const int64_t x0 = std::min(std::max(cx - a, int64_t{0}), int64_t{width});
        const int64_t x1 = std::max(std::min(cx + a, int64_t{width}), int64_t{0});
        const int64_t y0 = std::min(std::max(cy - b, int64_t{0}), int64_t{height});
        const int64_t y1 = std::max(std::min(cy + b, int64_t{height}), int64_t{0});
        if (x0 >= x1) {
            return mask;
        }
        const float r = static_cast<float>(a);
        for (int64_t y = y0; y < y1; ++y) {
            for (int64_t x = x0; x < x1; ++x) {
                // Steps to the nearest edge of the clipped rectangle. With columns 2 to 6 and rows
                // 3 to 5, pixel (4, 4) has m = 1 and a rectangle stores 2.
                const int64_t m = std::min({x - x0, x1 - 1 - x, y - y0, y1 - 1 - y});
                if (cfg.mask_shape == 0) {
                    store(x, y, static_cast<int>(1 + m));
                    continue;
                }
                const int64_t sum = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                const float d = static_cast<float>(std::sqrt(static_cast<double>(sum)));
                if (!(d < r)) {
                    continue;
                }
                const float inside = r - d;
                // For an unclipped circle of radius 3, the centre has inside 3 but m 2, because
                // the end column is excluded, and stores 3.
                store(x, y, inside <= static_cast<float>(m) ? static_cast<int>(inside) + 1 : static_cast<int>(m) + 1);
            }
        }
        return mask;
    }
    float px[400];
    float py[400];
    for (int k = 0; k < 400; ++k) {
        // Point 0 is the top and the points run through the right, so the hundreds are the upper
        // right, lower right, lower left and upper left quarters. The column calls below rely on
        // this order.
        const double theta = std::fma(static_cast<double>(k), 0.015707963267948967, -1.5707963267948966);
        px[k] = static_cast<float>(static_cast<double>(cx) + static_cast<double>(a) * std::cos(theta));
        py[k] = static_cast<float>(static_cast<double>(cy) + static_cast<double>(b) * std::sin(theta));
    }
    const auto pass = [&](int64_t x, int64_t first_row, int64_t end_row, int first_point) {
        for (int64_t y = first_row; y < end_row; ++y) {
            // Starts at the distance to the image border, then drops to the whole part of d + 1
            // for nearer points: 10 with d = 3.4 becomes 4.
            int value = static_cast<int>(std::min({x, width - 1 - x, y, height - 1 - y}));
            for (int k = first_point; k < first_point + 100; ++k) {
                const float dx = static_cast<float>(x) - px[k];
                const float dy = static_cast<float>(y) - py[k];
                const float d = std::sqrt(dx * dx + dy * dy);
                if (static_cast<float>(value) > d + 1.0f) {
                    value = static_cast<int>(d + 1.0f);
                }
            }
            store(x, y, value);
        }
    };
    const auto column = [&](int64_t x, int upper_points, int lower_points) {
        const int64_t dx = x - cx;
        // Both loops below keep |dx| within a and run only for a above 0, so the root is real.
        // With a = 4, b = 2, dx = -2 and cy = 5, h is 1.73 and rows 4 and 5 are filled.
        const double h = static_cast<double>(b) *
                         std::sqrt(1.0 - static_cast<double>(dx * dx) / static_cast<double>(a * a));
        const float half = static_cast<float>(h);
        const float top = std::ceil(static_cast<float>(cy) - half);
        const float bottom = std::floor(static_cast<float>(cy) + half);
        const int64_t ytop = static_cast<int64_t>(std::min(std::max(top, 0.0f), static_cast<float>(height)));
        const int64_t ybot = static_cast<int64_t>(std::min(std::max(bottom, 0.0f), static_cast<float>(height)));
        const int64_t ymid = clip_to(cy, height);
        pass(x, ytop, ymid, upper_points);
        pass(x, ymid, ybot, lower_points);
    };
    for (int64_t x = std::max(cx - a, int64_t{0}); x < std::min(cx, int64_t{width}); ++x) {
        column(x, 300, 200);
    }
    for (int64_t x = std::max(cx, int64_t{0}); x < std::min(cx + a, int64_t{width}); ++x) {
        column(x, 0, 100);
    }
    return mask;
}

}  // namespace golden
