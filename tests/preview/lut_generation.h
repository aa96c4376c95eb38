// LUTs of a test rig generated in memory through the generator's entry point,
// the way avs_lutgen requests them: one whole-image rectangle mask shared by
// all cameras, fine tuning only for the cameras given a tuning.
#pragma once

#include "lut_file/lut_file.h"
#include "ot_avs_lut_generate.h"
#include "stitch_view/cube_grid.h"

#include <map>
#include <string>
#include <vector>

namespace preview_test {

// As avs_lutgen's --tune CAM:YAW,PITCH,ROLL,OX,OY: degrees and pixels.
struct tuning {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    double offset_x = 0;
    double offset_y = 0;
};

using lut_buffer = std::vector<std::uint64_t>;

// Raw LUT buffers (524288 words each) of every camera, no tuning. Throws
// std::runtime_error with the generator's messages on a generator error.
std::vector<lut_buffer> generate_lut_words(ot_avs_type type, const std::string& calibration, float distance,
                                           ot_avs_lut_accuracy accuracy);

// The buffer of one camera generated with fine tuning on for it alone.
lut_buffer generate_tuned_lut_words(ot_avs_type type, const std::string& calibration, float distance,
                                    ot_avs_lut_accuracy accuracy, int camera, const tuning& tune);

std::vector<avs::camera_lut> decode_luts(const std::vector<lut_buffer>& buffers);

// Writes buffers as LUT files PREFIX + avsp_mesh_out_N.bin.
void write_lut_files(const std::string& prefix, const std::vector<lut_buffer>& buffers);

} // namespace preview_test
