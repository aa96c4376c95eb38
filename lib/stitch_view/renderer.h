// The panorama as a mesh-based stitcher makes it from the LUTs and the camera
// images, an approximation of the stitching engine's own blending:
//   for every output pixel, its direction; the cube face and continuous
//   position on that face's grid; per camera the image position and weight
//   interpolated bilinearly from the four surrounding LUT samples; the camera
//   image sampled bilinearly there; the cameras blended by their weights.
// Positions are interpolated over those of the four samples that lie in the
// image (a sample outside it carries no usable position); weights over all
// four, so a camera fades out towards the edge of what it sees.
#pragma once

#include "image/image.h"
#include "lut_file/camera_lut.h"
#include "stitch_view/cube_grid.h"
#include "stitch_view/panorama_view.h"

#include <cstdint>
#include <vector>

namespace avs {

// What one camera's LUT says at a continuous grid position.
struct lut_lookup {
    double weight = 0.0; // 0..1023
    bool placed = false; // some surrounding sample lies in the image
    double x = 0.0;
    double y = 0.0;
};

lut_lookup interpolate_lut(const camera_lut& lut, const grid_position& position, int width, int height);

// The grid cell a continuous grid position falls in: its first LUT sample
// (the others follow at +1, +256 and +257) and the position's offsets into
// it, 0..1 along the rows (t) and the columns (m).
struct lut_cell {
    std::uint32_t corner;
    double at;
    double am;
};

lut_cell locate_cell(const grid_position& position);

// interpolate_lut at a cell found before, for many LUTs at one position.
lut_lookup interpolate_lut(const camera_lut& lut, const lut_cell& cell, int width, int height);

// The cameras of a rig, checked to fit together: one image per LUT, all
// images of one size. Throws input_error otherwise. Keeps references: the
// LUTs and images must outlive it.
class rig_pictures {
public:
    rig_pictures(const std::vector<camera_lut>& luts, const std::vector<rgb_image>& images);

    // Blended colour at a grid position; total weight 0 means no camera sees it.
    colour blend(const grid_position& position, double& total_weight) const;

private:
    const std::vector<camera_lut>& luts_;
    const std::vector<rgb_image>& images_;
};

// The whole picture of a view; pixels no camera sees stay black.
rgb_image render_panorama(const std::vector<camera_lut>& luts, const std::vector<rgb_image>& images,
                          const panorama_view& view, ot_avs_lut_accuracy accuracy, unsigned threads = 0);

} // namespace avs
