/*
 * Allocates zero-filled byte and float images with three values per pixel, and converts floats to
 * bytes with clamping and rounding.
 */
#include "image.h"

namespace avs_preview {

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

std::uint8_t to_byte(float value)
{
    // The negated test also sends NaN to 0; casting NaN to an integer would be undefined.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 255.0f) {
        return 255;
    }
    // Adding 0.5 before the cast rounds to the nearest whole number: 99.5 gives 100, and 254.9
    // gives 255, which still fits.
    return static_cast<std::uint8_t>(value + 0.5f);
}

} // namespace avs_preview
