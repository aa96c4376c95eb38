// A picture of what each camera's LUT covers: per camera the six cube faces
// as a cross (up above forward; left, forward, right, back; down below, in
// the rig frame's terms), each pixel showing the nearest LUT sample: its
// weight as the brightness of the camera's colour, samples outside the image
// black. With the camera image size known, samples inside the image with
// weight 0 (masked out) show dark grey. The camera's number stands in the
// empty corner of its cross; cameras are laid out two per row.
#pragma once

#include "image/image.h"
#include "lut_file/camera_lut.h"
#include "stitch_view/cube_grid.h"
#include "stitch_view/panorama_view.h"

#include <optional>
#include <utility>
#include <vector>

namespace avs {

struct lut_picture_layout {
    int face_size = 128;
    rig_frame frame = rig_frame::avsp;
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    std::optional<std::pair<int, int>> image_size; // camera image width, height
};

// The colour that tells a camera apart in pictures of the rig.
colour camera_colour(unsigned camera);

rgb_image draw_lut_picture(const std::vector<camera_lut>& luts, const lut_picture_layout& layout,
                           unsigned threads = 0);

} // namespace avs
