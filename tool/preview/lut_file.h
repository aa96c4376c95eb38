// One camera's LUT, decoded: for every sample of the six cube faces, the
// camera image position and blend weight the generator stored.
//
// A LUT is 524288 little-endian 64-bit words (4194304 bytes): bits 63..37 the
// column x and bits 36..10 the row y, both 27-bit two's complement with 13
// fraction bits, bits 9..0 the weight 0..1023. The word of face f, grid row t,
// column m is word 262144 (f div 3) + 4096 (t div 4) + 1024 (f mod 3) +
// 32 (m div 8) + 8 (t mod 4) + (m mod 8): faces 0..2 in the first half,
// 3..5 in the second, in blocks of four rows of 8-column tiles, with a block
// of zeros after the third face's block of every four rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace avs_preview {

constexpr int lut_face_count = 6;
constexpr int lut_grid_size = 256;
constexpr std::size_t lut_word_count = 524288;
constexpr std::size_t lut_byte_count = lut_word_count * 8;
constexpr std::size_t lut_sample_count = static_cast<std::size_t>(lut_face_count) * lut_grid_size * lut_grid_size;
constexpr int lut_max_weight = 1023;

// One word taken apart; x and y in pixels.
struct lut_word {
    double x;
    double y;
    int weight;
};

lut_word decode_lut_word(std::uint64_t word);

// Position of the word of sample (face, t, m) among the 524288 words.
std::size_t lut_word_index(int face, int t, int m);

// Position of sample (face, t, m) in a camera_lut's arrays.
constexpr std::size_t lut_sample_index(int face, int t, int m)
{
    return (static_cast<std::size_t>(face) * lut_grid_size + t) * lut_grid_size + m;
}

class camera_lut {
public:
    camera_lut();

    // From words as the generator leaves them in memory (host byte order).
    static camera_lut from_words(std::span<const std::uint64_t> words);
    // From the bytes of a LUT file (little-endian words).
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

// Reads one LUT file; throws preview_error unless it holds exactly 4194304 bytes.
camera_lut read_lut_file(const std::string& path);

// The file of camera i under prefix: prefix + "avsp_mesh_out_<i>.bin".
std::string lut_file_name(const std::string& prefix, int camera);

// The LUT files of cameras 0, 1, ... under prefix, up to the first missing one
// (at most 8). Throws preview_error when there is none or one is unusable.
std::vector<camera_lut> read_lut_set(const std::string& prefix);

} // namespace avs_preview
