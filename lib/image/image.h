// Pictures in memory and how they are sampled: 8-bit colour pictures as read
// and written, three float channels for what the seam score compares, and one
// float channel (a plane) for filtered luminance.
//
// Pixel centres. A camera image is read at the positions its rig's LUTs
// give, and the camera models disagree on where a pixel's centre lies:
//   at_half   pixel (i, j) covers [i, i + 1) x [j, j + 1), its centre at
//             (i + 0.5, j + 0.5): the AVSP model, and the generator's reading
//             of a position (column trunc(x), row trunc(y))
//   at_whole  pixel (i, j) is centred on (i, j): the PTGui/Hugin model
// Pictures the tools draw themselves (panoramas, scenes) are at_half.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace avs {

using colour = std::array<float, 3>;

// 8-bit RGB, row after row, three bytes per pixel.
struct rgb_image {
    static constexpr int channels = 3;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    rgb_image() = default;
    rgb_image(int width, int height); // black

    std::uint8_t* pixel(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
    const std::uint8_t* pixel(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
    void set(int x, int y, const colour& value);
};

// Three float channels per pixel, any real values: camera images turned into
// whatever the seam score compares (plain colours, or filtered images).
struct float_image {
    static constexpr int channels = 3;
    int width = 0;
    int height = 0;
    std::vector<float> values;

    float_image() = default;
    float_image(int width, int height); // zero
    explicit float_image(const rgb_image& image);

    float* pixel(int x, int y) { return &values[(static_cast<std::size_t>(y) * width + x) * 3]; }
    const float* pixel(int x, int y) const { return &values[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// One channel of float values, row after row.
struct plane {
    static constexpr int channels = 1;
    int width = 0;
    int height = 0;
    std::vector<float> values;

    plane() = default;
    plane(int width, int height) : width(width), height(height), values(static_cast<std::size_t>(width) * height) {}

    float at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
    float& at(int x, int y) { return values[static_cast<std::size_t>(y) * width + x]; }
    const float* pixel(int x, int y) const { return &values[static_cast<std::size_t>(y) * width + x]; }
};

// Rec. 601 luminance of an 8-bit RGB picture.
plane luminance(const rgb_image& image);

// The picture reduced by a whole factor, each pixel the mean of a factor x
// factor square (a partial square at the right and bottom edges).
float_image shrink_image(const float_image& image, int factor);

// A colour rounded to the nearest 8-bit value and clamped to 0..255.
std::uint8_t to_byte(float value);

// Where pixel centres lie in the positions a picture is read at (above).
enum class pixel_centres { at_half, at_whole };

// Where the centre of pixel 0 lies: 0.5 or 0.
constexpr double first_pixel_centre(pixel_centres centres) { return centres == pixel_centres::at_half ? 0.5 : 0.0; }

// The same point in a picture of the same view resized by scale (0.5 for one
// shrunk by two), in the same convention: pixel edges scale, centres do not.
inline double scaled_position(double position, double scale, pixel_centres centres)
{
    const double to_edge = 0.5 - first_pixel_centre(centres);
    return (position + to_edge) * scale - to_edge;
}

// The four pixels a bilinear sample at (x, y) of a width x height picture
// blends, its pixel centres as given, and the weights along x and y. Beyond
// the outermost pixel centres the edge pixels are repeated. The position is
// held inside the image before its cell is chosen, in double precision (the
// searches that minimise scores built from samples see no rounding steps).
struct bilinear_taps {
    int x0;
    int y0;
    int x1;
    int y1;
    float ax;
    float ay;
};

inline bilinear_taps bilinear_taps_at(int width, int height, double x, double y, pixel_centres centres)
{
    const double centre = first_pixel_centre(centres);
    const double fx = std::clamp(x - centre, 0.0, width - 1.0);
    const double fy = std::clamp(y - centre, 0.0, height - 1.0);
    const int x0 = std::min(static_cast<int>(fx), std::max(width - 2, 0));
    const int y0 = std::min(static_cast<int>(fy), std::max(height - 2, 0));
    return {x0, y0, std::min(x0 + 1, width - 1), std::min(y0 + 1, height - 1), static_cast<float>(fx - x0),
            static_cast<float>(fy - y0)};
}

// The blend, in single precision, of the values at (x0, y0), (x1, y0),
// (x0, y1) and (x1, y1) with the taps' weights.
inline float blend_bilinear(const bilinear_taps& taps, float p00, float p10, float p01, float p11)
{
    const float top = p00 + taps.ax * (p10 - p00);
    const float bottom = p01 + taps.ax * (p11 - p01);
    return top + taps.ay * (bottom - top);
}

// Bilinear sample at (x, y) of any picture with `channels` values per pixel
// (a colour for three, a float for one), its pixel centres as given:
// bilinear_taps_at, then blend_bilinear per channel.
template <class Picture>
auto sample_bilinear(const Picture& picture, double x, double y, pixel_centres centres)
{
    const bilinear_taps taps = bilinear_taps_at(picture.width, picture.height, x, y, centres);
    const auto* p00 = picture.pixel(taps.x0, taps.y0);
    const auto* p10 = picture.pixel(taps.x1, taps.y0);
    const auto* p01 = picture.pixel(taps.x0, taps.y1);
    const auto* p11 = picture.pixel(taps.x1, taps.y1);
    std::array<float, Picture::channels> result;
    for (int c = 0; c < Picture::channels; ++c) {
        result[static_cast<std::size_t>(c)] =
            blend_bilinear(taps, static_cast<float>(p00[c]), static_cast<float>(p10[c]), static_cast<float>(p01[c]),
                           static_cast<float>(p11[c]));
    }
    if constexpr (Picture::channels == 1) {
        return result[0];
    } else {
        return result;
    }
}

} // namespace avs
