/*
 * Allocates, converts and shrinks in-memory pictures stored row after row. Colour pictures
 * interleave three values per pixel, and float results become bytes through to_byte, which
 * rgb_image::set applies to each channel.
 */
#include "image/image.h"

#include <algorithm>

namespace avs {

rgb_image::rgb_image(int width, int height)
    : width(width), height(height), pixels(static_cast<std::size_t>(width) * height * 3, 0)
{
}

void rgb_image::set(int x, int y, const colour& value)
{
    std::uint8_t* target = pixel(x, y);
    for (int c = 0; c < 3; ++c) {
        target[c] = to_byte(value[c]);
    }
}

float_image::float_image(int width, int height)
    : width(width), height(height), values(static_cast<std::size_t>(width) * height * 3, 0.0f)
{
}

float_image::float_image(const rgb_image& image)
    : width(image.width), height(image.height), values(image.pixels.begin(), image.pixels.end())
{
}

float_image shrink_image(const float_image& image, int factor)
{
    // Rounds up so that leftover pixels get a cell: width 5 with factor 2 gives 3 columns, the
    // last averaging a single source column. Each cell thus covers at least one pixel and count is
    // not 0; factor must be positive.
    float_image small((image.width + factor - 1) / factor, (image.height + factor - 1) / factor);
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            float sum[3] = {0, 0, 0};
            int count = 0;
            for (int sy = y * factor; sy < std::min(image.height, (y + 1) * factor); ++sy) {
                for (int sx = x * factor; sx < std::min(image.width, (x + 1) * factor); ++sx) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += image.pixel(sx, sy)[c];
                    }
                    ++count;
                }
            }
            for (int c = 0; c < 3; ++c) {
                small.pixel(x, y)[c] = sum[c] / static_cast<float>(count);
            }
        }
    }
    return small;
}

plane luminance(const rgb_image& image)
{
    plane result(image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            result.at(x, y) = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
    }
    return result;
}

std::uint8_t to_byte(float value)
{
    // Written as a negation so that NaN also gives 0.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 255.0f) {
        return 255;
    }
    // The cast truncates, so adding a half rounds: 12.6 becomes 13.1, then 13.
    return static_cast<std::uint8_t>(value + 0.5f);
}

} // namespace avs
