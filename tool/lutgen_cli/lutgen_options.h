// Command line of avs_lutgen: what a rig integrator asks the generator for.
//
// The parser only reads its arguments: it never exits, prints or touches a
// file, so it can be driven by a fuzzer. Checks that need the calibration
// (camera indices against the rig, mask file sizes) come later, once the
// rig is known.
#pragma once

#include "ot_avs_lut_generate.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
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
struct camera_tuning {
    unsigned camera;
    int32_t yaw;
    int32_t pitch;
    int32_t roll;
    int32_t offset_x;
    int32_t offset_y;
};

struct lutgen_options {
    bool help = false;
    bool version = false;
    ot_avs_type type = AVS_TYPE_AVSP;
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

struct usage_error {
    std::string message;
};

using parse_result = std::variant<lutgen_options, usage_error>;

// Parses the arguments after the program name. --help and --version end the
// parse where they stand: the options before them must still be well formed.
parse_result parse_lutgen_options(std::span<const std::string> arguments);

// Converts a decimal text such as "-1.5" or "0.005" to hundredths, rounding
// to the nearest (halves away from zero) from the digits themselves, so that
// no binary rounding of the decimal can move the result.
std::optional<int32_t> parse_hundredths(std::string_view text);

std::string_view lutgen_usage_text();

}  // namespace lutgen_cli
