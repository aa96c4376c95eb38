/*
 * Paints the pattern in two passes. The first computes each pixel's longitude and latitude, takes
 * a background colour for them and blends the grid lines over it; the second writes the labels on
 * the finished pixels with draw_text. The order is the layering: fine lines, bold lines, equator,
 * text. Angular distances are converted to pixels before a line is drawn, so line widths do not
 * depend on the picture size.
 */
#include "stitch_view/test_pattern.h"

#include "stitch_view/picture_text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace avs {
namespace {

// Hue is counted in full turns and wraps; saturation and value run from 0 to 1, the resulting
// channels from 0 to 255. Hue 0.5 at full saturation and value lands at the start of sector 3 and
// gives red 0, green 255, blue 255.
colour from_hsv(double hue, double saturation, double value)
{
    const double h = (hue - std::floor(hue)) * 6.0;
    // A tiny negative hue can round to a whole turn, making h exactly 6; the remainder brings that
    // back to sector 0.
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * f);
    const double t = value * (1 - saturation * (1 - f));
    double r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = value, g = t, b = p; break;
    case 1: r = q, g = value, b = p; break;
    case 2: r = p, g = value, b = t; break;
    case 3: r = p, g = q, b = value; break;
    case 4: r = t, g = p, b = value; break;
    default: r = value, g = p, b = q; break;
    }
    return {static_cast<float>(r * 255), static_cast<float>(g * 255), static_cast<float>(b * 255)};
}

// Coverage 0..1 of a line of the given half width at a distance (pixels).
double line_coverage(double distance, double half_width) { return std::clamp(half_width + 0.5 - distance, 0.0, 1.0); }

// Distance in degrees to the nearest multiple of step.
double off_grid(double degrees, double step) { return std::abs(degrees - std::round(degrees / step) * step); }

// Amount 0 keeps base and 1 gives ink; it is not clamped here, so callers must stay within that
// range.
colour mix(const colour& base, const colour& ink, double amount)
{
    colour result;
    for (int c = 0; c < 3; ++c) {
        result[c] = static_cast<float>(base[c] + (ink[c] - base[c]) * amount);
    }
    return result;
}

colour background(double longitude, double latitude)
{
    const double position = (longitude + 180.0) / 30.0;
    // Clamped because longitude 180 itself would give sector 12, one past the last.
    const int sector = std::clamp(static_cast<int>(position), 0, 11);
    // Neighbouring sectors five hues apart out of twelve: never similar.
    const double hue = (sector * 5 % 12) / 12.0;
    const int band = std::clamp(static_cast<int>((latitude + 90.0) / 30.0), 0, 5);
    const double saturation = band % 2 == 0 ? 0.7 : 0.45;
    // The first factor rises from 0.45 at the south pole to 0.85 at the north pole, the second
    // from 0.8 to 1 across a sector. On the equator in mid-sector the value is 0.65 * 0.9 = 0.585.
    const double value = (0.45 + 0.4 * (latitude + 90.0) / 180.0) * (0.8 + 0.2 * (position - sector));
    return from_hsv(hue, saturation, value);
}

std::string longitude_label(int degrees)
{
    // East and west meet at 0 and 180, so these carry no letter.
    if (degrees == 0 || degrees == 180 || degrees == -180) {
        return std::to_string(std::abs(degrees));
    }
    return std::to_string(std::abs(degrees)) + (degrees > 0 ? "E" : "W");
}

std::string latitude_label(int degrees)
{
    if (degrees == 0) {
        return "0";
    }
    return std::to_string(std::abs(degrees)) + (degrees > 0 ? "N" : "S");
}

} // namespace

rgb_image draw_test_pattern(int width, int height)
{
    rgb_image picture(width, height);
    const double pixels_per_degree_x = width / 360.0;
    const double pixels_per_degree_y = height / 180.0;
    const colour dark{25, 25, 25};
    const colour light{245, 245, 245};
    for (int row = 0; row < height; ++row) {
        // Angles are taken at pixel centres, with north at the top: in a picture 180 pixels high,
        // row 0 lies at latitude 89.5.
        const double latitude = 90.0 - (row + 0.5) / height * 180.0;
        for (int column = 0; column < width; ++column) {
            const double longitude = (column + 0.5) / width * 360.0 - 180.0;
            colour value = background(longitude, latitude);
            // Longitude 37 is 3 degrees off the grid, its nearest multiple of 10 being 40. Taking
            // the larger coverage instead of the sum keeps crossings no darker than the lines
            // themselves.
            const double fine = std::max(line_coverage(off_grid(longitude, 10) * pixels_per_degree_x, 0.6),
                                         line_coverage(off_grid(latitude, 10) * pixels_per_degree_y, 0.6));
            value = mix(value, dark, 0.7 * fine);
            // Multiples of 30 are also multiples of 10, so these lines must come after the fine
            // ones to cover them.
            const double bold = std::max(line_coverage(off_grid(longitude, 30) * pixels_per_degree_x, 1.5),
                                         line_coverage(off_grid(latitude, 30) * pixels_per_degree_y, 1.5));
            value = mix(value, light, bold);
            const double equator = line_coverage(std::abs(latitude) * pixels_per_degree_y, 2.0);
            value = mix(value, dark, equator);
            picture.set(column, row, value);
        }
    }
    const int scale = std::max(1, height / 512);
    for (int latitude = -60; latitude <= 60; latitude += 30) {
        // Stops short of 180, which is the same meridian as -180 and would put its labels beyond
        // the right edge.
        for (int longitude = -180; longitude < 180; longitude += 30) {
            const int x = static_cast<int>((longitude + 180) * pixels_per_degree_x) + 3 * scale;
            const int y = static_cast<int>((90 - latitude) * pixels_per_degree_y) + 3 * scale;
            draw_text(picture, x, y, longitude_label(longitude) + " " + latitude_label(latitude), scale, dark);
        }
    }
    // In order of longitude from -180 in steps of 90, as the loop computes it.
    const char* directions[] = {"BACK", "LEFT", "FRONT", "RIGHT"};
    for (int i = 0; i < 4; ++i) {
        const int longitude = -180 + 90 * i;
        const std::string name = directions[i];
        const int big = 3 * scale;
        // Half the text width is subtracted to centre the word on its meridian.
        const int x = static_cast<int>((longitude + 180) * pixels_per_degree_x) - text_width(name, big) / 2;
        const int y = static_cast<int>((90 - 15) * pixels_per_degree_y);
        draw_text(picture, x, y, name, big, light);
        // BACK straddles the picture's edge: its other half on the right.
        if (longitude == -180) {
            // The copy at x begins left of column 0, so clipping leaves only the end of the word
            // there; one picture width further right, the beginning shows.
            draw_text(picture, x + width, y, name, big, light);
        }
    }
    return picture;
}

} // namespace avs
