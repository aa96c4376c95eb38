/*
 * Unpacks the 64-bit words of a LUT into three parallel arrays indexed by sample. Both factories
 * check the size first and then share decode_all, differing only in how a word is fetched.
 */
#include "lut_file/camera_lut.h"

#include "input_error/input_error.h"

#include <string>

namespace avs {

namespace {

template <class WordAt>
camera_lut decode_all(WordAt word_at)
{
    camera_lut lut;
    for (int face = 0; face < lut_face_count; ++face) {
        for (int t = 0; t < lut_grid_size; ++t) {
            for (int m = 0; m < lut_grid_size; ++m) {
                // Reads in the tiled word order and stores in plain face, row, column order:
                // sample (0, 1, 0) comes from word 8 and goes to position 256.
                lut.set(lut_sample_index(face, t, m), decode_lut_word(word_at(lut_word_index(face, t, m))));
            }
        }
    }
    return lut;
}

input_error wrong_size(std::size_t size)
{
    return input_error("LUT buffer holds " + std::to_string(size) + " bytes, a LUT holds " +
                       std::to_string(lut_byte_count));
}

} // namespace

camera_lut::camera_lut() : x_(lut_sample_count, 0.0f), y_(lut_sample_count, 0.0f), weight_(lut_sample_count, 0) {}

void camera_lut::set(std::size_t sample, const lut_word& word)
{
    // A float has 24 significant bits, so steps of 1/8192 pixel stay exact up to 2048 pixels.
    x_[sample] = static_cast<float>(word.x);
    y_[sample] = static_cast<float>(word.y);
    weight_[sample] = static_cast<std::uint16_t>(word.weight);
}

camera_lut camera_lut::from_words(std::span<const std::uint64_t> words)
{
    if (words.size() != lut_word_count) {
        throw wrong_size(words.size() * 8);
    }
    return decode_all([&](std::size_t index) { return words[index]; });
}

camera_lut camera_lut::from_bytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != lut_byte_count) {
        throw wrong_size(bytes.size());
    }
    return decode_all([&](std::size_t index) { return lut_word_at(bytes.data(), index); });
}

} // namespace avs
