// What a written LUT covers, for the JSON report.
//
// Only the 6 x 256 x 256 face samples count, not the zero blocks of the
// layout. A sample lies inside the image when its decoded coordinates, cut
// toward zero to whole pixels, fall in 0..W-1 and 0..H-1: the generator's
// own rule on the projected coordinates, applied to the 13-bit fixed-point
// values the LUT holds. The weight range is taken over the inside samples.
#pragma once

#include <cstdint>
#include <optional>

namespace lutgen_cli {

struct lut_summary {
    double inside_fraction;
    // Smallest and largest weight of the inside samples; none when no sample is inside.
    std::optional<uint32_t> weight_min;
    std::optional<uint32_t> weight_max;
};

// lut holds one camera's 4194304-byte LUT in file byte order.
lut_summary summarise_lut(const unsigned char* lut, int32_t width, int32_t height);

}  // namespace lutgen_cli
