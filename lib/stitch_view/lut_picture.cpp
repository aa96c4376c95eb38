/*
 * Turns each camera's LUT into one cubemap cross by going backwards from the output: every picture
 * pixel is assigned to a camera, a cubemap view_mapping gives its direction, and locate_on_cube
 * and nearest_sample find the LUT sample to colour. Rows are filled in parallel, since a row
 * writes nothing but its own pixels. Labels are drawn after that loop, on top of the finished
 * crosses.
 */
#include "stitch_view/lut_picture.h"

#include "image/parallel_for.h"
#include "stitch_view/picture_text.h"
#include "stitch_view/renderer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace avs {
namespace {

constexpr int crosses_per_row = 2;

// Entry i of these three tables describes one tile. The positions must agree with cross_tiles in
// panorama_view.cpp, which decides what is drawn there; changing one alone would put names on the
// wrong faces.
const char* const tile_names[] = {"up", "left", "forward", "right", "back", "down"};
const int tile_columns[] = {1, 0, 1, 2, 3, 1};
const int tile_rows[] = {0, 1, 1, 1, 1, 2};

colour sample_colour(const camera_lut& lut, std::size_t sample, int camera, const lut_picture_layout& layout)
{
    const int weight = lut.weight(sample);
    if (weight > 0) {
        // Even the smallest positive weight keeps over a quarter of the brightness, so it stays
        // distinct from black. Half of lut_max_weight gives 0.25 + 0.375 = 0.625.
        const double brightness = 0.25 + 0.75 * weight / static_cast<double>(lut_max_weight);
        const colour hue = camera_colour(static_cast<unsigned>(camera));
        return {static_cast<float>(hue[0] * brightness), static_cast<float>(hue[1] * brightness),
                static_cast<float>(hue[2] * brightness)};
    }
    // Without an image size, a weight of 0 cannot be told apart from a sample outside the image,
    // and both end up black.
    if (layout.image_size &&
        inside_image(lut.x(sample), lut.y(sample), layout.image_size->first, layout.image_size->second)) {
        return {55, 55, 55};
    }
    return {0, 0, 0};
}

std::size_t nearest_sample(const grid_position& position)
{
    // Rounding takes 127.6 to sample 128; the clamp keeps the index on the grid at its edges.
    const auto nearest = [](double k) { return std::clamp(static_cast<int>(std::lround(k)), 0, lut_grid_size - 1); };
    return lut_sample_index(position.face, nearest(position.t), nearest(position.m));
}

} // namespace

colour camera_colour(unsigned camera)
{
    static const colour colours[] = {
        {255, 90, 70}, {80, 220, 90}, {80, 140, 255}, {250, 210, 60},
        {230, 90, 230}, {70, 220, 230}, {255, 150, 60}, {200, 200, 200},
    };
    // The palette repeats after eight cameras, so camera 8 shares the colour of camera 0.
    return colours[camera % 8];
}

rgb_image draw_lut_picture(const std::vector<camera_lut>& luts, const lut_picture_layout& layout, unsigned threads)
{
    const int cross_width = 4 * layout.face_size;
    const int cross_height = 3 * layout.face_size;
    const int count = static_cast<int>(luts.size());
    const int columns = std::min(count, crosses_per_row);
    // Rounds up: three cameras need (3 + 1) / 2 = 2 rows. An empty list gives 0 columns and 0
    // rows.
    const int rows = (count + crosses_per_row - 1) / crosses_per_row;
    rgb_image picture(columns * cross_width, rows * cross_height);

    // One view the size of a single cross serves all cameras, because the crosses show the same
    // directions and differ only in the LUT read.
    panorama_view cross;
    cross.kind = projection::cubemap;
    cross.width = cross_width;
    cross.height = cross_height;
    cross.frame = layout.frame;
    const view_mapping mapping(cross);
    parallel_for(static_cast<std::size_t>(picture.height), threads, [&](std::size_t first, std::size_t last) {
        for (int row = static_cast<int>(first); row < static_cast<int>(last); ++row) {
            for (int column = 0; column < picture.width; ++column) {
                // With faces of 128 pixels a cross is 512 x 384, so pixel (600, 400) belongs to
                // camera 1 * 2 + 1 = 3, at (88, 16) within its cross.
                const int camera = row / cross_height * crosses_per_row + column / cross_width;
                Eigen::Vector3d direction;
                // With an odd number of cameras the last cell has no LUT; this test must precede
                // the access to luts below.
                if (camera >= count ||
                    !mapping.pixel_direction(column % cross_width, row % cross_height, direction)) {
                    continue;
                }
                const std::size_t sample = nearest_sample(locate_on_cube(direction, layout.accuracy));
                picture.set(column, row, sample_colour(luts[static_cast<std::size_t>(camera)], sample, camera, layout));
            }
        }
    });

    // Labels sized to fit their square: the camera's in the empty corner of
    // its cross, the face names small in theirs.
    const int scale = std::max(1, layout.face_size / 96);
    // The 8 leaves a margin of 4 pixels on either side, matching the offset at which the label is
    // drawn.
    const int camera_scale = std::max(1, (layout.face_size - 8) / text_width("camera 0", 1));
    const colour ink{235, 235, 235};
    for (int camera = 0; camera < count; ++camera) {
        const int x = camera % crosses_per_row * cross_width;
        const int y = camera / crosses_per_row * cross_height;
        draw_text(picture, x + 4, y + 4, "camera " + std::to_string(camera), camera_scale, ink);
        for (int tile = 0; tile < 6; ++tile) {
            draw_text(picture, x + tile_columns[tile] * layout.face_size + 3 * scale,
                      y + tile_rows[tile] * layout.face_size + 3 * scale, tile_names[tile], scale, {128, 128, 128});
        }
    }
    return picture;
}

} // namespace avs
