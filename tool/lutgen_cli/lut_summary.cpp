/*
 * Measures a LUT by walking its face samples, decoding each word and counting those that land in
 * the image, while tracking the range of their weights. The count becomes a fraction of all face
 * samples.
 */
#include "lut_summary.h"

#include "lut_file/lut_words.h"

#include <algorithm>

namespace lutgen_cli {
namespace {

// trunc(value / 8192) in 0..limit-1.
bool within(int64_t fixed, int32_t limit)
{
    // Compared without dividing: with 8192 units to a pixel, -8191 cuts to 0 and is inside, -8192
    // is pixel -1 and outside. For a limit of 100, 819199 is pixel 99 and 819200 is outside. The
    // limit is widened so that the product cannot overflow 32 bits.
    return fixed > -avs::lut_fraction_unit && fixed < static_cast<int64_t>(limit) * avs::lut_fraction_unit;
}

}  // namespace

lut_summary summarise_lut(const unsigned char* lut, int32_t width, int32_t height)
{
    std::size_t inside = 0;
    uint32_t lowest = 1023;
    uint32_t highest = 0;
    for (int f = 0; f < avs::lut_face_count; ++f) {
        for (int t = 0; t < avs::lut_grid_size; ++t) {
            for (int m = 0; m < avs::lut_grid_size; ++m) {
                const avs::lut_word_fields word = avs::split_lut_word(avs::lut_word_at(lut, avs::lut_word_index(f, t, m)));
                if (!within(word.x_fixed, width) || !within(word.y_fixed, height)) {
                    continue;
                }
                const auto weight = static_cast<uint32_t>(word.weight);
                ++inside;
                lowest = std::min(lowest, weight);
                highest = std::max(highest, weight);
            }
        }
    }
    lut_summary summary{static_cast<double>(inside) / avs::lut_sample_count, std::nullopt, std::nullopt};
    // With no sample inside, lowest and highest still hold their starting values, which are no
    // range, so the weights stay unset.
    if (inside > 0) {
        summary.weight_min = lowest;
        summary.weight_max = highest;
    }
    return summary;
}

}  // namespace lutgen_cli
