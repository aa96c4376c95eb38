/*
 * Renders a panorama backwards, from each output pixel to the camera images. render_panorama turns
 * a pixel into a direction and a cube position; rig_pictures::blend looks that position up in the
 * LUT of each camera, samples the images and averages the colours by weight. The lookup has two
 * steps, locate_cell for the position and interpolate_cell for one LUT. A total weight of zero is
 * handed back up as the sign that the pixel has no colour.
 */
#include "stitch_view/renderer.h"

#include "image/parallel_for.h"
#include "input_error/input_error.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace avs {
namespace {

// Lower grid index of the cell holding k, and the offset into that cell.
void grid_cell(double k, int& lower, double& fraction)
{
    const double floor_k = std::floor(k);
    // The lower index stops at lut_grid_size - 2 so that its upper neighbour exists too. On a grid
    // of 256, k = 255 gives index 254 with fraction 1, which is exactly the last sample; k = -0.3
    // gives index 0 with fraction 0, so positions off the grid take the value at its edge.
    lower = static_cast<int>(std::clamp(floor_k, 0.0, static_cast<double>(lut_grid_size - 2)));
    fraction = std::clamp(k - lower, 0.0, 1.0);
}

} // namespace

lut_cell locate_cell(const grid_position& position)
{
    int t0 = 0;
    int m0 = 0;
    lut_cell cell{};
    grid_cell(position.t, t0, cell.at);
    grid_cell(position.m, m0, cell.am);
    cell.corner = static_cast<std::uint32_t>(lut_sample_index(position.face, t0, m0));
    return cell;
}

lut_lookup interpolate_cell(const camera_lut& lut, const lut_cell& cell, int width, int height)
{
    // One step in m moves the index by 1, one step in t by lut_grid_size. The factors below follow
    // the same corner order and must be changed together with it.
    const std::size_t corners[4] = {cell.corner, cell.corner + 1, cell.corner + lut_grid_size,
                                    cell.corner + lut_grid_size + 1};
    const double at = cell.at;
    const double am = cell.am;
    // The four factors sum to 1: at = 0.25 and am = 0.5 give 0.375, 0.375, 0.125 and 0.125.
    const double factors[4] = {(1 - at) * (1 - am), (1 - at) * am, at * (1 - am), at * am};
    lut_lookup result;
    double placed_factor = 0.0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t sample = corners[i];
        result.weight += factors[i] * lut.weight(sample);
        if (factors[i] > 0.0 && usable_position(lut.x(sample), lut.y(sample), width, height)) {
            placed_factor += factors[i];
            result.x += factors[i] * lut.x(sample);
            result.y += factors[i] * lut.y(sample);
        }
    }
    // If the usable corners have factors 0.375 and 0.125, dividing by their sum 0.5 makes them
    // count 0.75 and 0.25. With no usable corner, placed stays false and x and y are zeros that
    // mean nothing.
    if (placed_factor > 0.0) {
        result.placed = true;
        result.x /= placed_factor;
        result.y /= placed_factor;
    }
    return result;
}

lut_lookup interpolate_lut(const camera_lut& lut, const grid_position& position, int width, int height)
{
    return interpolate_cell(lut, locate_cell(position), width, height);
}

rig_pictures::rig_pictures(const std::vector<camera_lut>& luts, const std::vector<rgb_image>& images,
                           pixel_centres centres)
    : luts_(luts), images_(images), centres_(centres)
{
    // Emptiness is tested first because the loop below reads images[0]; equal counts let blend use
    // one index for both vectors.
    if (luts.empty() || luts.size() != images.size()) {
        throw input_error("the rig has " + std::to_string(luts.size()) + " LUTs but " +
                            std::to_string(images.size()) + " camera images");
    }
    for (std::size_t camera = 0; camera < images.size(); ++camera) {
        const rgb_image& image = images[camera];
        if (image.width != images[0].width || image.height != images[0].height) {
            throw input_error("camera image " + std::to_string(camera) + " is " + std::to_string(image.width) +
                                "x" + std::to_string(image.height) + ", camera 0's is " +
                                std::to_string(images[0].width) + "x" + std::to_string(images[0].height));
        }
    }
}

colour rig_pictures::blend(const grid_position& position, double& total_weight) const
{
    colour sum{0.0f, 0.0f, 0.0f};
    total_weight = 0.0;
    for (std::size_t camera = 0; camera < luts_.size(); ++camera) {
        const rgb_image& image = images_[camera];
        const lut_lookup lookup = interpolate_lut(luts_[camera], position, image.width, image.height);
        // A positive weight is not enough: all four positions can be unusable, and then there is
        // no place to read the image.
        if (lookup.weight <= 0.0 || !lookup.placed) {
            continue;
        }
        const colour sample = sample_bilinear(image, lookup.x, lookup.y, centres_);
        for (int c = 0; c < 3; ++c) {
            sum[c] += static_cast<float>(lookup.weight) * sample[c];
        }
        // Only cameras that were sampled are counted, so the division below yields a true average:
        // weights 600 and 200 count 3/4 and 1/4.
        total_weight += lookup.weight;
    }
    if (total_weight > 0.0) {
        for (float& channel : sum) {
            channel = static_cast<float>(channel / total_weight);
        }
    }
    return sum;
}

rgb_image render_panorama(const std::vector<camera_lut>& luts, const std::vector<rgb_image>& images,
                          const panorama_view& view, ot_avs_lut_accuracy accuracy, pixel_centres centres,
                          unsigned threads)
{
    const rig_pictures rig(luts, images, centres);
    const view_mapping mapping(view);
    rgb_image picture(view.width, view.height);
    // Each call writes only the rows of its own range, and rig and mapping are only read, so the
    // threads share the picture without a lock.
    parallel_for(static_cast<std::size_t>(view.height), threads, [&](std::size_t first, std::size_t last) {
        for (int row = static_cast<int>(first); row < static_cast<int>(last); ++row) {
            for (int column = 0; column < view.width; ++column) {
                Eigen::Vector3d direction;
                // A pixel without a direction keeps the colour the picture was created with.
                if (!mapping.pixel_direction(column, row, direction)) {
                    continue;
                }
                double total_weight = 0.0;
                const colour value = rig.blend(locate_on_cube(direction, accuracy), total_weight);
                if (total_weight > 0.0) {
                    picture.set(column, row, value);
                }
            }
        }
    });
    return picture;
}

} // namespace avs
