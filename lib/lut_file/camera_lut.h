// One camera's LUT, decoded: for every sample of the six cube faces, the
// camera image position and blend weight the generator stored.
#pragma once

#include "lut_file/lut_words.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace avs {

// Position of sample (face, t, m) in a camera_lut's arrays.
constexpr std::size_t lut_sample_index(int face, int t, int m)
{
    return (static_cast<std::size_t>(face) * lut_grid_size + t) * lut_grid_size + m;
}

class camera_lut {
public:
    camera_lut();

    // From words as the generator leaves them in memory (host byte order).
    // Throws input_error unless there are exactly 524288.
    static camera_lut from_words(std::span<const std::uint64_t> words);
    // From the bytes of a LUT file (little-endian words). Throws input_error
    // unless there are exactly 4194304.
    static camera_lut from_bytes(std::span<const std::uint8_t> bytes);

    float x(std::size_t sample) const { return x_[sample]; }
    float y(std::size_t sample) const { return y_[sample]; }
    int weight(std::size_t sample) const { return weight_[sample]; }

    // Sets one sample; for assembling LUTs by hand.
    void set(std::size_t sample, const lut_word& word);

private:
    std::vector<float> x_;
    std::vector<float> y_;
    std::vector<std::uint16_t> weight_;
};

} // namespace avs
