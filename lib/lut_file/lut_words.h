// The words of one camera's LUT, as the generator writes them.
//
// A LUT is 524288 64-bit words (4194304 bytes, little-endian in a file, host
// order in memory): bits 63..37 the column x and bits 36..10 the row y, both
// 27-bit two's complement with 13 fraction bits, bits 9..0 the weight 0..1023.
// The word of face f, grid row t, column m is word 262144 (f div 3) +
// 4096 (t div 4) + 1024 (f mod 3) + 32 (m div 8) + 8 (t mod 4) + (m mod 8):
// faces 0..2 in the first half, 3..5 in the second, in blocks of four rows of
// 8-column tiles, with a block of zeros after the third face's block of every
// four rows.
#pragma once

#include "ot_avs_lut_generate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avs {

constexpr int lut_face_count = 6;
constexpr int lut_grid_size = 256;
constexpr std::size_t lut_byte_count = OT_AVS_LUT_SIZE;
constexpr std::size_t lut_word_count = lut_byte_count / sizeof(std::uint64_t);
constexpr std::size_t lut_sample_count = static_cast<std::size_t>(lut_face_count) * lut_grid_size * lut_grid_size;
constexpr int lut_max_weight = 1023;
// One pixel in the fixed-point coordinates: 13 fraction bits.
constexpr std::int64_t lut_fraction_unit = 8192;

// One camera's LUT as the generator leaves it in memory.
using lut_words = std::vector<std::uint64_t>;

// One word's fields as stored: coordinates in 1/8192 pixel.
struct lut_word_fields {
    std::int64_t x_fixed;
    std::int64_t y_fixed;
    int weight;
};

lut_word_fields split_lut_word(std::uint64_t word);

// One word taken apart; x and y in pixels.
struct lut_word {
    double x;
    double y;
    int weight;
};

lut_word decode_lut_word(std::uint64_t word);

// Position of the word of sample (face, t, m) among the 524288 words.
std::size_t lut_word_index(int face, int t, int m);

// The word at position index of a LUT stored byte for byte (little-endian).
std::uint64_t lut_word_at(const unsigned char* bytes, std::size_t index);

// True when a LUT position reads as a pixel of a width x height image (the
// generator's rule: column trunc(x) and row trunc(y) inside the image).
inline bool inside_image(double x, double y, int width, int height)
{
    return x > -1.0 && x < width && y > -1.0 && y < height;
}

// The generator clamps a position to -8192..8191 pixels before it encodes it:
// these are the extremes a word can hold.
constexpr double lut_lowest_position = -67108863.0 / lut_fraction_unit;
constexpr double lut_highest_position = 67100672.0 / lut_fraction_unit;

// True when a LUT position is where the camera model put the sample, so that
// it can be interpolated with its neighbours: any position in the image, and
// outside it every position the encoder did not clamp that lies within the
// image's own width and height of its border. The camera models map what a
// lens cannot see (behind the camera, beyond a lens's valid radius) far off:
// beyond the encoder's range, or with a jump of thousands of pixels; a sample
// next to one in the image, on a smooth stretch of the lens, lies a LUT cell
// away, a few pixels to a few tens.
inline bool usable_position(double x, double y, int width, int height)
{
    if (inside_image(x, y, width, height)) {
        return true;
    }
    const bool clamped = x <= lut_lowest_position || x >= lut_highest_position || y <= lut_lowest_position ||
                         y >= lut_highest_position;
    return !clamped && x > -width && x < 2.0 * width && y > -height && y < 2.0 * height;
}

// The grid points that span a face: indices first to last on both axes, the
// border points first and last being the same directions as the border
// points of the neighbouring faces.
struct lut_face_span {
    int first;
    int last;
};

lut_face_span lut_face_span_of(ot_avs_lut_accuracy accuracy);

// Whether sample (t, m) of a face, both within its span, is the face's own.
// A sample on the border of a face's span is the same direction as one on the
// border of each neighbouring face (the edge), or of two (the corner); that
// direction belongs to the first of its faces in the generator's order (the
// face whose axis has the largest component, the lower face index on a tie).
// So counting every face's own samples counts each direction of the cube
// exactly once.
bool lut_face_owns_sample(ot_avs_lut_accuracy accuracy, int face, int t, int m);

} // namespace avs
