// The panorama as a mesh-based stitcher makes it from the LUTs and the camera
// images, an approximation of the stitching engine's own blending:
//   for every output pixel, its direction; the cube face and continuous
//   position on that face's grid; per camera the image position and weight
//   interpolated bilinearly from the four surrounding LUT samples; the camera
//   image sampled bilinearly there; the cameras blended by their weights.
// Weights and positions are interpolated over all four samples, so a camera
// fades out towards the edge of what it sees and its image is read where its
// model puts the direction, up to the image border and beyond it; only a
// sample whose position is unusable (usable_position: clamped by the encoder,
// or thrown far off by what the lens cannot see) is left out of the position,
// the others' factors scaled up to make one. Camera images are read in the
// pixel-centre convention of the rig's model (image.h), which the caller
// names from the rig type: the images alone do not tell it.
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
    bool placed = false; // some surrounding sample has a usable position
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
lut_lookup interpolate_cell(const camera_lut& lut, const lut_cell& cell, int width, int height);

// The cameras of a rig, checked to fit together: one image per LUT, all
// images of one size. Throws input_error otherwise. Keeps references: the
// LUTs and images must outlive it.
class rig_pictures {
public:
    rig_pictures(const std::vector<camera_lut>& luts, const std::vector<rgb_image>& images, pixel_centres centres);

    // Blended colour at a grid position; total weight 0 means no camera sees it.
    colour blend(const grid_position& position, double& total_weight) const;

private:
    const std::vector<camera_lut>& luts_;
    const std::vector<rgb_image>& images_;
    pixel_centres centres_;
};

// The whole picture of a view; pixels no camera sees stay black.
rgb_image render_panorama(const std::vector<camera_lut>& luts, const std::vector<rgb_image>& images,
                          const panorama_view& view, ot_avs_lut_accuracy accuracy, pixel_centres centres,
                          unsigned threads = 0);

} // namespace avs
