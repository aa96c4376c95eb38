// Reading camera images and scenes, writing pictures: PNG and JPEG through
// the stb image headers.
#pragma once

#include "image/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace avs {

// Largest picture accepted on reading, per side and in pixels.
constexpr int max_picture_side = 16384;
constexpr long long max_picture_pixels = 1LL << 27;

// Any PNG or JPEG (grey, palette and alpha pictures are turned into RGB).
// Throws input_error naming the file and the reason.
rgb_image read_image(const std::string& path);

// The picture encoded for the file name's extension: ".png", or ".jpg" and
// ".jpeg" (quality 95). Throws input_error for any other name.
std::vector<std::uint8_t> encode_image(const std::string& path, const rgb_image& image);

// The picture as JPEG of the quality (1 to 100).
std::vector<std::uint8_t> encode_jpeg(const rgb_image& image, int quality);

// Encodes and writes one picture, whole or not at all.
void write_image(const std::string& path, const rgb_image& image);

} // namespace avs
