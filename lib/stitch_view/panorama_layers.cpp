/*
 * Splits drawing a panorama into work done once per view, work done per camera and work done per
 * picture. The constructor finds the LUT cell of every output pixel, update turns one camera's LUT
 * and image into a list of weighted colours, and picture averages the lists and draws the
 * overlays. All three number pixels as row * width + column, which ties cells_, the contributions
 * and the output together. A camera adds nothing until update has been called for it, and a later
 * update replaces its earlier layer.
 */
#include "stitch_view/panorama_layers.h"

#include "image/parallel_for.h"
#include "input_error/input_error.h"
#include "stitch_view/lut_picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace avs {

namespace {

// Marks a pixel that shows no direction. It lies far above any real sample index, whereas 0 would
// be a valid corner.
constexpr std::uint32_t no_cell = ~std::uint32_t{0};
// Differences of detail of this many levels and more show white.
constexpr float full_difference = 48.0f;
// The detail of a camera: its mean luminance over 3 x 3 pixels less its
// mean over 9 x 9 (the finest scale left out: there the cameras differ by
// how each one's lens blurs and the picture resamples, aligned or not).
constexpr int fine_radius = 1;
constexpr int coarse_radius = 4;

// Black through red and yellow to white.
colour heat(float amount)
{
    // Each third of the range raises one channel: an amount of 0.5 gives t = 1.5, hence full red,
    // half green and no blue. Amounts above 1 stay white.
    const float t = std::clamp(amount, 0.0f, 1.0f) * 3.0f;
    return {255.0f * std::min(t, 1.0f), 255.0f * std::clamp(t - 1.0f, 0.0f, 1.0f),
            255.0f * std::clamp(t - 2.0f, 0.0f, 1.0f)};
}

} // namespace

// The accuracy is used here to place the cells and is not kept, so the LUTs later given to update
// must have been made with the same one. Another view or accuracy needs a new object.
panorama_layers::panorama_layers(const panorama_view& view, ot_avs_lut_accuracy accuracy, pixel_centres centres,
                                 unsigned cameras, unsigned threads)
    : view_(view), centres_(centres), threads_(threads),
      cells_(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height)), layers_(cameras)
{
    const view_mapping mapping(view);
    parallel_for(static_cast<std::size_t>(view.height), threads, [&](std::size_t first, std::size_t last) {
        for (int row = static_cast<int>(first); row < static_cast<int>(last); ++row) {
            for (int column = 0; column < view.width; ++column) {
                // Each thread writes only the cells of its own rows, so no lock is needed.
                lut_cell& cell = cells_[static_cast<std::size_t>(row) * view.width + column];
                Eigen::Vector3d direction;
                cell = mapping.pixel_direction(column, row, direction)
                           ? locate_cell(locate_on_cube(direction, accuracy))
                           : lut_cell{no_cell, 0.0, 0.0};
            }
        }
    });
}

// Replaces the camera's layer as a whole. The index is checked before anything is changed, so a
// bad camera number leaves all layers as they were.
void panorama_layers::update(unsigned camera, const camera_lut& lut, const rgb_image& image)
{
    if (camera >= layers_.size()) {
        throw input_error("camera " + std::to_string(camera) + " is not in the rig (" +
                          std::to_string(layers_.size()) + " cameras)");
    }
    // Rows in fixed parts, each part's contributions kept apart and joined in
    // order, so the layer is the same for any number of threads.
    const std::size_t rows = static_cast<std::size_t>(view_.height);
    // The number of parts depends on the height alone, never on the thread count; a picture of
    // fewer than 64 rows gets one part per row.
    const std::size_t parts = std::min<std::size_t>(rows, 64);
    std::vector<std::vector<contribution>> found(parts);
    parallel_for(parts, threads_, [&](std::size_t first_part, std::size_t last_part) {
        for (std::size_t part = first_part; part < last_part; ++part) {
            // The division happens in whole rows before multiplying by the width, so a part starts
            // at the beginning of a row. One part's end is the next one's start: with 100 rows,
            // part 0 takes row 0 and part 1 takes rows 1 and 2.
            const std::size_t first = rows * part / parts * view_.width;
            const std::size_t last = rows * (part + 1) / parts * view_.width;
            for (std::size_t pixel = first; pixel < last; ++pixel) {
                // The corner and its neighbours at +1, +lut_grid_size and both together are the
                // four samples around the pixel. The no_cell test has to come first, as that value
                // is no index into the LUT.
                const lut_cell& cell = cells_[pixel];
                // Most of the sphere lies outside any one camera's view.
                if (cell.corner == no_cell ||
                    (lut.weight(cell.corner) == 0 && lut.weight(cell.corner + 1) == 0 &&
                     lut.weight(cell.corner + lut_grid_size) == 0 && lut.weight(cell.corner + lut_grid_size + 1) == 0)) {
                    continue;
                }
                const lut_lookup lookup = interpolate_cell(lut, cell, image.width, image.height);
                // Only positive weights enter a layer. The other methods rely on this: an entry's
                // presence alone means that the camera covers the pixel.
                if (lookup.weight <= 0.0 || !lookup.placed) {
                    continue;
                }
                found[part].push_back(
                    {static_cast<std::uint32_t>(pixel), sample_bilinear(image, lookup.x, lookup.y, centres_), lookup.weight});
            }
        }
    });
    // Joining the parts in ascending order keeps the layer sorted by pixel.
    std::vector<contribution>& layer = layers_[camera];
    layer.clear();
    for (const std::vector<contribution>& part : found) {
        layer.insert(layer.end(), part.begin(), part.end());
    }
}

// Computes a weighted mean per pixel, so the weights need not add up to 1: values 100 and 200 with
// weights 3 and 1 give (300 + 200) / 4 = 125.
rgb_image panorama_layers::picture(const layer_overlays& overlays) const
{
    const std::size_t pixels = cells_.size();
    std::vector<colour> sums(pixels, colour{0.0f, 0.0f, 0.0f});
    std::vector<double> totals(pixels, 0.0);
    for (const std::vector<contribution>& layer : layers_) {
        for (const contribution& given : layer) {
            colour& sum = sums[given.pixel];
            for (int c = 0; c < 3; ++c) {
                // Float sums depend on the order of addition and on the precision, so changing
                // either here can break the exact match with render_panorama.
                sum[c] += static_cast<float>(given.weight) * given.value[c];
            }
            totals[given.pixel] += given.weight;
        }
    }
    rgb_image result(view_.width, view_.height);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        // A pixel that no camera covers is skipped, which avoids dividing by zero and leaves it as
        // the new image had it.
        if (totals[pixel] > 0.0) {
            colour value = sums[pixel];
            for (float& channel : value) {
                channel = static_cast<float>(channel / totals[pixel]);
            }
            result.set(static_cast<int>(pixel % view_.width), static_cast<int>(pixel / view_.width), value);
        }
    }
    // The difference goes first because it rewrites every pixel; drawn second, it would erase the
    // boundary lines.
    if (overlays.difference) {
        draw_difference(result);
    }
    if (overlays.boundaries) {
        draw_boundaries(result);
    }
    return result;
}

// Camera's detail at every pixel it gives: the mean of its luminance over
// the square of fine_radius around less the mean over coarse_radius (only
// the pixels it gives count), so that gain, white balance and vignetting,
// which change slowly across an image, hardly show; NaN elsewhere.
std::vector<float> panorama_layers::detail(unsigned camera) const
{
    const int width = view_.width;
    const int height = view_.height;
    const std::size_t pixels = cells_.size();
    // Pixels the camera does not give hold 0 in both arrays, so they add neither to a sum nor to
    // its count. If only three of nine pixels are given, with luminances 90, 100 and 110, the mean
    // is 300 / 3 = 100.
    std::vector<float> luminance(pixels, 0.0f);
    std::vector<float> given(pixels, 0.0f);
    for (const contribution& c : layers_[camera]) {
        luminance[c.pixel] = 0.299f * c.value[0] + 0.587f * c.value[1] + 0.114f * c.value[2];
        given[c.pixel] = 1.0f;
    }
    // Box sums along the rows, then along the columns.
    const auto box = [&](const std::vector<float>& values, int radius) {
        // Summing in two passes needs 9 + 9 additions per pixel for radius 4 instead of 81.
        std::vector<float> rows(pixels, 0.0f);
        for (int y = 0; y < height; ++y) {
            const float* line = &values[static_cast<std::size_t>(y) * width];
            for (int x = 0; x < width; ++x) {
                float sum = 0.0f;
                // The window is cut off at the picture's edges and does not wrap. The count is
                // boxed in the same way, so means near an edge stay correct.
                for (int dx = std::max(0, x - radius); dx <= std::min(width - 1, x + radius); ++dx) {
                    sum += line[dx];
                }
                rows[static_cast<std::size_t>(y) * width + x] = sum;
            }
        }
        std::vector<float> square(pixels, 0.0f);
        for (int y = 0; y < height; ++y) {
            for (int dy = std::max(0, y - radius); dy <= std::min(height - 1, y + radius); ++dy) {
                const float* line = &rows[static_cast<std::size_t>(dy) * width];
                float* target = &square[static_cast<std::size_t>(y) * width];
                for (int x = 0; x < width; ++x) {
                    target[x] += line[x];
                }
            }
        }
        return square;
    };
    const std::vector<float> fine = box(luminance, fine_radius);
    const std::vector<float> fine_count = box(given, fine_radius);
    const std::vector<float> coarse = box(luminance, coarse_radius);
    const std::vector<float> coarse_count = box(given, coarse_radius);
    std::vector<float> result(pixels, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        // A given pixel lies in its own window, so both counts are at least 1 here.
        if (given[pixel] > 0.0f) {
            result[pixel] = fine[pixel] / fine_count[pixel] - coarse[pixel] / coarse_count[pixel];
        }
    }
    return result;
}

void panorama_layers::draw_difference(rgb_image& picture) const
{
    // The first camera's detail at each pixel, and the largest difference of
    // a later one's from it.
    const std::size_t pixels = cells_.size();
    // NaN means that no camera has given the pixel yet, and -1 that no second one has. A
    // difference of 0 is therefore still recognised as overlap and drawn black.
    std::vector<float> first(pixels, std::numeric_limits<float>::quiet_NaN());
    std::vector<float> difference(pixels, -1.0f);
    for (unsigned camera = 0; camera < layers_.size(); ++camera) {
        const std::vector<float> own = detail(camera);
        for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
            if (std::isnan(own[pixel])) {
                continue;
            }
            if (std::isnan(first[pixel])) {
                first[pixel] = own[pixel];
            } else {
                // Later cameras are compared with the first one covering the pixel, not with each
                // other: details of 0, 10 and -10 give 10, not 20.
                difference[pixel] = std::max(difference[pixel], std::abs(own[pixel] - first[pixel]));
            }
        }
    }
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        // The picture holds three bytes per pixel in the same pixel order as cells_.
        std::uint8_t* target = &picture.pixels[pixel * 3];
        if (difference[pixel] >= 0.0f) {
            // A difference of 24 levels is half of full_difference and shows as orange.
            const colour shown = heat(difference[pixel] / full_difference);
            for (int c = 0; c < 3; ++c) {
                target[c] = to_byte(shown[c]);
            }
        } else {
            for (int c = 0; c < 3; ++c) {
                target[c] = static_cast<std::uint8_t>(target[c] / 4);
            }
        }
    }
}

// Marks the covered pixels that have an uncovered neighbour, so the line runs just inside the
// camera's view. Where lines of several cameras meet, the highest camera number is painted last
// and stays visible.
void panorama_layers::draw_boundaries(rgb_image& picture) const
{
    const int width = view_.width;
    const int height = view_.height;
    // The left and right edges of an equirectangular picture touch on the sphere, so a view that
    // ends exactly there still gets its line. The edges of a cubemap cross picture are not joined
    // this way.
    const bool wraps = view_.kind == projection::equirect;
    std::vector<std::uint8_t> covered(cells_.size());
    for (unsigned camera = 0; camera < layers_.size(); ++camera) {
        // The buffer is shared by all cameras and must be cleared, or earlier views would count as
        // covered.
        std::fill(covered.begin(), covered.end(), 0);
        for (const contribution& given : layers_[camera]) {
            covered[given.pixel] = 1;
        }
        const auto covers = [&](int column, int row) {
            if (wraps) {
                // Adding the width first keeps the remainder from going negative: column -1 of
                // 2048 becomes 2047.
                column = (column + width) % width;
            }
            // The picture's own edges are no boundary of a camera's view.
            if (column < 0 || column >= width || row < 0 || row >= height) {
                return true;
            }
            return covered[static_cast<std::size_t>(row) * width + column] != 0;
        };
        const colour ink = camera_colour(camera);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                // Only the four direct neighbours count; a gap that touches at a corner alone
                // draws nothing.
                if (covers(column, row) && (!covers(column + 1, row) || !covers(column - 1, row) ||
                                            !covers(column, row + 1) || !covers(column, row - 1))) {
                    picture.set(column, row, ink);
                }
            }
        }
    }
}

} // namespace avs
