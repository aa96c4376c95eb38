// Reading camera images and scenes, writing pictures: PNG and JPEG through
// the stb image headers.
#pragma once

#include "image/image.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace avs {

// Largest picture accepted on reading, per side and in pixels.
constexpr int max_picture_side = 16384;
constexpr long long max_picture_pixels = 1LL << 27;
// Largest camera image: the generator takes no larger one.
constexpr int max_camera_side = 8192;

struct picture_size {
    int width = 0;
    int height = 0;
    bool operator==(const picture_size&) const = default;
};

// Any PNG or JPEG from a regular file (grey, palette and alpha pictures are
// turned into RGB). Its size is read from its header and judged before the
// picture is decoded: it must be expected when given, and within the limits
// above. Throws input_error naming the file and the reason.
rgb_image read_image(const std::string& path, std::optional<picture_size> expected = std::nullopt);

// The camera images of one rig, in camera order: each of the expected size
// (the calibration's) when it is known, otherwise all of the first one's and
// at most max_camera_side per side; each judged from its header.
std::vector<rgb_image> read_camera_images(const std::vector<std::string>& files,
                                          std::optional<picture_size> expected);

// The picture encoded for the file name's extension: ".png", or ".jpg" and
// ".jpeg" (quality 95). Throws input_error for any other name.
std::vector<std::uint8_t> encode_image(const std::string& path, const rgb_image& image);

// The picture as JPEG of the quality (1 to 100).
std::vector<std::uint8_t> encode_jpeg(const rgb_image& image, int quality);

// Throws input_error unless a picture can be written under path: a ".png",
// ".jpg" or ".jpeg" name in a directory that exists and may be written.
// Checked before the work that makes the picture.
void check_picture_output(const std::string& path);

// Encodes and writes one picture, whole or not at all.
void write_image(const std::string& path, const rgb_image& image);

} // namespace avs
