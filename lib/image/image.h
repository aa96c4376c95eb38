// Pictures in memory and how they are sampled: 8-bit colour pictures as read
// and written, three float channels for what the seam score compares, and one
// float channel (a plane) for filtered luminance.
//
// Pixel convention, shared by everything that maps LUT coordinates to pixels:
// pixel (i, j) covers x in [i, i + 1) and y in [j, j + 1), so its centre lies
// at (i + 0.5, j + 0.5). This is the generator's own reading of a coordinate
// (column trunc(x), row trunc(y)).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace avs {

using colour = std::array<float, 3>;

// 8-bit RGB, row after row, three bytes per pixel.
struct rgb_image {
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
    int width = 0;
    int height = 0;
    std::vector<float> values;

    plane() = default;
    plane(int width, int height) : width(width), height(height), values(static_cast<std::size_t>(width) * height) {}

    float at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
    float& at(int x, int y) { return values[static_cast<std::size_t>(y) * width + x]; }
};

// Rec. 601 luminance of an 8-bit RGB picture.
plane luminance(const rgb_image& image);

// The picture reduced by a whole factor, each pixel the mean of a factor x
// factor square (a partial square at the right and bottom edges).
float_image shrink_image(const float_image& image, int factor);

// A colour rounded to the nearest 8-bit value and clamped to 0..255.
std::uint8_t to_byte(float value);

// Bilinear sample of a colour picture at (x, y) in the pixel convention
// above, in single precision from the position on. Beyond the outermost pixel
// centres the edge pixels are repeated.
template <class Picture>
colour sample_bilinear(const Picture& picture, double x, double y)
{
    const float fx = static_cast<float>(x) - 0.5f;
    const float fy = static_cast<float>(y) - 0.5f;
    const float x_floor = std::floor(fx);
    const float y_floor = std::floor(fy);
    const float ax = fx - x_floor;
    const float ay = fy - y_floor;
    int x0 = static_cast<int>(x_floor);
    int y0 = static_cast<int>(y_floor);
    int x1 = x0 + 1;
    int y1 = y0 + 1;
    if (x0 < 0 || y0 < 0 || x1 >= picture.width || y1 >= picture.height) {
        const auto clamp_index = [](int value, int size) { return value < 0 ? 0 : value > size - 1 ? size - 1 : value; };
        x0 = clamp_index(x0, picture.width);
        x1 = clamp_index(x1, picture.width);
        y0 = clamp_index(y0, picture.height);
        y1 = clamp_index(y1, picture.height);
    }
    const auto* p00 = picture.pixel(x0, y0);
    const auto* p01 = picture.pixel(x1, y0);
    const auto* p10 = picture.pixel(x0, y1);
    const auto* p11 = picture.pixel(x1, y1);
    colour result;
    for (int c = 0; c < 3; ++c) {
        const float top = static_cast<float>(p00[c]) + ax * (static_cast<float>(p01[c]) - static_cast<float>(p00[c]));
        const float bottom = static_cast<float>(p10[c]) + ax * (static_cast<float>(p11[c]) - static_cast<float>(p10[c]));
        result[c] = top + ay * (bottom - top);
    }
    return result;
}

// The four pixels a bilinear value of a width x height picture at (x, y)
// blends, in the pixel convention above, and the weights along x and y:
// beyond the outermost pixel centres the edge pixels are repeated. The
// position stays in double precision and is held inside the image before its
// cell is chosen: the band-pass seam score is computed this way, and the
// colour sampler's rounding would move its values (and the searches that
// minimise them).
struct bilinear_taps {
    int x0;
    int y0;
    int x1;
    int y1;
    float ax;
    float ay;
};

inline bilinear_taps bilinear_taps_at(int width, int height, double x, double y)
{
    const double fx = std::clamp(x - 0.5, 0.0, width - 1.0);
    const double fy = std::clamp(y - 0.5, 0.0, height - 1.0);
    const int x0 = std::min(static_cast<int>(fx), width - 2 < 0 ? 0 : width - 2);
    const int y0 = std::min(static_cast<int>(fy), height - 2 < 0 ? 0 : height - 2);
    return {x0, y0, std::min(x0 + 1, width - 1), std::min(y0 + 1, height - 1), static_cast<float>(fx - x0),
            static_cast<float>(fy - y0)};
}

// The blend of four pixel values (top left, top right, bottom left, bottom
// right) with the taps' weights.
inline float blend_bilinear(const bilinear_taps& taps, float p00, float p10, float p01, float p11)
{
    const float top = p00 + taps.ax * (p10 - p00);
    const float bottom = p01 + taps.ax * (p11 - p01);
    return top + taps.ay * (bottom - top);
}

// Bilinear value of a plane at (x, y): bilinear_taps_at, then blend_bilinear.
float sample_bilinear(const plane& image, double x, double y);

} // namespace avs
