// The band-pass seam score of a rig, as avs_autotune minimises it: per camera,
// the mean squared difference of contrast-normalised band-pass images (blur
// scales 1 and 4 pixels on a 2688-pixel-wide image, in proportion on others)
// against every camera it overlaps, over the shared LUT samples. Unlike the
// plain colour difference it hardly moves with gain, white balance and
// vignetting, and rises steeply with a misalignment.
#pragma once

#include "image/image.h"
#include "ot_avs_lut_generate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace avs {

struct band_pass_camera_score {
    int camera;
    std::int64_t pairs; // shared samples, a sample shared with two others counting twice
    double score;       // 0 when pairs is 0
};

// LUT files PREFIX + avsp_mesh_out_N.bin, one image per camera, read in the
// pixel-centre convention of the rig's model. Throws input_error for
// unusable files.
std::vector<band_pass_camera_score> band_pass_scores(const std::string& lut_prefix,
                                                     const std::vector<rgb_image>& images, ot_avs_lut_accuracy accuracy,
                                                     pixel_centres centres, unsigned threads);

} // namespace avs
