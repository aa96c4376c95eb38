// Command line of avs_lutgen: what a rig integrator asks the generator for.
//
// The parser only reads its arguments: it never exits, prints or touches a
// file, so it can be driven by a fuzzer. Each option is defined in one place
// (lutgen_options.cpp), read in the order given. Checks that need the calibration
// (camera indices against the rig, mask file sizes) come later, once the
// rig is known.
#pragma once

#include "cli/command_line.h"
#include "cli/option_values.h"
#include "ot_avs_lut_generate.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lutgen_cli {

// A drawn mask for one camera, in the generator's own record.
struct camera_mask {
    unsigned camera;
    ot_avs_mask_cfg shape;
};

// A supplied mask file for one camera.
struct camera_mask_file {
    unsigned camera;
    std::string path;
};

// One tuned camera; angles in hundredths of a degree, offsets in hundredths of a pixel.
using avs::camera_tuning;

struct lutgen_options {
    std::optional<ot_avs_type> type; // given to check the calibration's own
    std::string calibration_path;
    std::string out_prefix;  // empty: the working directory
    float stitch_distance = 2.0f;
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    // At most one of the four mask kinds is given; none means the
    // whole-image rectangle shared by every camera.
    std::optional<ot_avs_mask_cfg> shared_mask;
    std::vector<camera_mask> camera_masks;
    std::optional<std::string> shared_mask_file;
    std::vector<camera_mask_file> camera_mask_files;
    std::vector<camera_tuning> tuning;
    bool json = false;
};

using avs::usage_error;

// Exit status when the LUT files could not be written (or memory ran out);
// usage errors are avs::status_usage, a refused request the generator's result.
constexpr int exit_write_failed = 1;

using parse_result = avs::read_result<lutgen_options>;

// Parses the arguments after the program name. --help and --version end the
// parse where they stand: the options before them must still be well formed.
parse_result parse_lutgen_options(std::span<const std::string> arguments);

}  // namespace lutgen_cli
