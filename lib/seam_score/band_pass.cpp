/*
 * Blurs a plane with repeated box filters and subtracts two such blurs to get band-pass images.
 * gaussian_blur turns sigma into three box widths and runs a row pass and a column pass for each,
 * passing the picture back and forth between two buffers. Both passes keep running sums, so the
 * cost per pixel does not grow with the radius. band_pass_set takes its blurs from a cache local
 * to the call, and normalise_contrast is a separate step that the caller applies afterwards.
 */
#include "seam_score/band_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace avs {

namespace {

constexpr int box_passes = 3;

// Widths (odd) of the three boxes whose repeated application has variance
// sigma^2: the first boxes one width, the rest the next odd width.
std::array<int, box_passes> box_widths(double sigma)
{
    // A box of odd width w has variance (w * w - 1) / 12 and the variances of successive boxes add
    // up; this is the width three equal boxes would need.
    const double ideal = std::sqrt(12.0 * sigma * sigma / box_passes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    // Widths stay odd so that each box is centred on its pixel; an even one would shift the
    // picture by half a pixel.
    if (lower % 2 == 0) {
        --lower;
    }
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    // Solves for how many boxes must be narrow for the variances to add up to sigma squared. For
    // sigma 4, ideal is 8.06, lower 7 and upper 9; narrow comes to 1.5, rounds to 2, and the
    // widths are 7, 7, 9.
    const double narrow = (12.0 * sigma * sigma - box_passes * lower * lower - 4.0 * box_passes * lower -
                           3.0 * box_passes) /
                          (-4.0 * lower - 4.0);
    const int narrow_count = std::clamp(static_cast<int>(std::lround(narrow)), 0, box_passes);
    std::array<int, box_passes> widths{};
    for (int i = 0; i < box_passes; ++i) {
        widths[static_cast<std::size_t>(i)] = i < narrow_count ? lower : upper;
    }
    return widths;
}

// Mean over the window of 2 radius + 1 values around each value of a line,
// over the part of the window inside the line: the blur stays a mean of real
// pixels up to the border. Lines of count values, the first at in[0] and the
// next at in[stride], several lines side by side (lines apart) so that their
// running sums do not wait on one another.
template <int lines>
void box_lines(const float* in, float* out, int count, std::size_t stride, std::size_t apart, int radius)
{
    // Sums are double because values are added and later subtracted along the whole line, and
    // rounding errors would build up in float. in and out must not overlap: a value is read again
    // when it leaves the window, after its place in out has been written.
    double sum[lines] = {};
    int taken = 0;
    // Loads the first radius values only; the loop below adds the value at i + radius before it
    // writes position i, which completes the first window.
    for (int i = 0; i < std::min(radius, count); ++i) {
        for (int k = 0; k < lines; ++k) {
            sum[k] += in[k * apart + static_cast<std::size_t>(i) * stride];
        }
        ++taken;
    }
    const double full = 1.0 / (2 * radius + 1);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * stride;
        if (i + radius < count) {
            const std::size_t added = static_cast<std::size_t>(i + radius) * stride;
            for (int k = 0; k < lines; ++k) {
                sum[k] += in[k * apart + added];
            }
            ++taken;
        }
        if (i - radius - 1 >= 0) {
            const std::size_t dropped = static_cast<std::size_t>(i - radius - 1) * stride;
            for (int k = 0; k < lines; ++k) {
                sum[k] -= in[k * apart + dropped];
            }
            --taken;
        }
        // taken is at least 1, as the window always holds position i itself. With radius 1 and 5
        // values, the two ends divide by 2 and the rest by 3.
        const double scale = taken == 2 * radius + 1 ? full : 1.0 / taken;
        for (int k = 0; k < lines; ++k) {
            out[k * apart + at] = static_cast<float>(sum[k] * scale);
        }
    }
}

void box_rows(const plane& in, plane& out, int radius)
{
    constexpr int together = 4;
    const auto width = static_cast<std::size_t>(in.width);
    int y = 0;
    // Rows go in groups of four, and the remainder singly: a height of 10 gives two groups, then
    // rows 8 and 9.
    for (; y + together <= in.height; y += together) {
        const std::size_t first = static_cast<std::size_t>(y) * width;
        box_lines<together>(&in.values[first], &out.values[first], in.width, 1, width, radius);
    }
    for (; y < in.height; ++y) {
        const std::size_t first = static_cast<std::size_t>(y) * width;
        box_lines<1>(&in.values[first], &out.values[first], in.width, 1, width, radius);
    }
}

// Columns, all at once, with one row of running sums: memory is read in rows.
void box_columns(const plane& in, plane& out, int radius)
{
    const int width = in.width;
    const int height = in.height;
    std::vector<double> sums(static_cast<std::size_t>(width), 0.0);
    const auto add_row = [&](int y, double sign) {
        const float* values = &in.values[static_cast<std::size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            sums[static_cast<std::size_t>(x)] += sign * values[x];
        }
    };
    int count = 0;
    for (int y = 0; y < std::min(radius, height); ++y) {
        add_row(y, 1.0);
        ++count;
    }
    for (int y = 0; y < height; ++y) {
        if (y + radius < height) {
            add_row(y + radius, 1.0);
            ++count;
        }
        if (y - radius - 1 >= 0) {
            add_row(y - radius - 1, -1.0);
            --count;
        }
        // Every column has the same number of rows in its window, so one count and one scale serve
        // the whole row.
        const double scale = 1.0 / count;
        float* target = &out.values[static_cast<std::size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            target[x] = static_cast<float>(sums[static_cast<std::size_t>(x)] * scale);
        }
    }
}

} // namespace

plane gaussian_blur(const plane& image, double sigma)
{
    plane current = image;
    plane scratch(image.width, image.height);
    if (image.values.empty()) {
        return current;
    }
    for (const int width : box_widths(sigma)) {
        const int radius = width / 2;
        // A box of width 1 changes nothing, so it is skipped; for sigma 1 the widths are 1, 1, 3
        // and a single pass runs.
        if (radius == 0) {
            continue;
        }
        box_rows(current, scratch, radius);
        // The column pass writes back into current, so current holds the finished result after
        // each round, however many rounds are skipped.
        box_columns(scratch, current, radius);
    }
    return current;
}

plane band_pass(const plane& image, const band& scales)
{
    return band_pass_set(image, {scales}).front();
}

std::vector<plane> band_pass_set(const plane& image, const std::vector<band>& scales)
{
    // Keyed by the exact sigma: bands 1 to 4 and 4 to 16 need three blurs, not four. A map also
    // keeps references to its entries valid while later blurs are inserted.
    std::map<double, plane> blurred;
    const auto blur = [&](double sigma) -> const plane& {
        auto found = blurred.find(sigma);
        if (found == blurred.end()) {
            found = blurred.emplace(sigma, gaussian_blur(image, sigma)).first;
        }
        return found->second;
    };
    std::vector<plane> result;
    for (const band& each : scales) {
        // A copy, since the subtraction below would otherwise spoil a cached blur that another
        // band may still need.
        plane difference = blur(each.fine);
        const plane& coarse = blur(each.coarse);
        for (std::size_t i = 0; i < difference.values.size(); ++i) {
            difference.values[i] -= coarse.values[i];
        }
        result.push_back(std::move(difference));
    }
    return result;
}

void normalise_contrast(plane& image, int margin)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (int y = margin; y < image.height - margin; ++y) {
        for (int x = margin; x < image.width - margin; ++x) {
            const double value = image.at(x, y);
            sum += value * value;
            ++count;
        }
    }
    // Covers a margin that leaves no pixels and an all-zero interior, where the scale would divide
    // by zero; the negated test also catches a NaN sum.
    if (count == 0 || !(sum > 0.0)) {
        return;
    }
    const auto scale = static_cast<float>(1.0 / std::sqrt(sum / static_cast<double>(count)));
    // The factor is measured inside the margin but applied to the whole image, border included. A
    // root mean square of 0.02 gives a factor of 50.
    for (float& value : image.values) {
        value *= scale;
    }
}

} // namespace avs
