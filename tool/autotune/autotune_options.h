// Command line of avs_autotune: which camera of which rig to tune from which
// captured images, and how.
//
// The parser only reads its arguments: it never exits, prints or touches a
// file, so it can be driven by a fuzzer. Each option is defined in one place
// (autotune_options.cpp), read in the order given. Checks that need the rig (the camera
// index against its camera count, the start values against its image size)
// come later, once the calibration is loaded.
#pragma once

#include "autotune_search/distance_search.h"
#include "autotune_search/tune_values.h"
#include "cli/command_line.h"
#include "ot_avs_lut_generate.h"

#include <optional>
#include <span>
#include <string>

namespace autotune {

// What the command line said of the rig's making. The calibration tells its
// source, a LUT set's manifest (--luts) its calibration, accuracy and
// stitching distance; what is given here must agree with them.
struct given_making {
    std::optional<ot_avs_type> type;
    std::optional<ot_avs_lut_accuracy> accuracy;
    std::optional<float> stitch_distance;
    std::string luts; // the LUT set's prefix; empty: none named
};

struct autotune_options {
    given_making given;
    // The rig's making as the search uses it, settled from given, the
    // calibration and the LUT set (settle_making, then the calibration's own
    // source).
    ot_avs_type type = AVS_TYPE_AVSP;
    std::string calibration_path; // empty until settled when only --luts names it
    // Camera image file names with "%d" standing for the camera index (and
    // "%%" for a percent sign).
    std::string image_pattern;
    // The camera to tune; absent for a distance search, a check, or all cameras.
    std::optional<unsigned> camera;
    // --camera all: every camera out of tune, or every camera but reference.
    bool all_cameras = false;
    std::optional<unsigned> reference;
    // --check: which cameras are out of tune, nothing tuned.
    bool check = false;
    float stitch_distance = 2.0f;
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    free_parameters free = all_parameters;
    tune_hundredths start{};
    std::optional<distance_range> distance_search;
    unsigned threads = 0; // 0: the machine's count
    bool json = false;
    // --lut-dir: the LUT directory the printed command names, when it is not
    // the set's (the device's own path to it).
    std::optional<std::string> lut_dir;
    // --write: the prefix to write the tuned LUT set under.
    std::optional<std::string> write_prefix;
};

using avs::usage_error;

using parse_result = avs::read_result<autotune_options>;

// Parses the arguments after the program name. --help and --version end the
// parse where they stand: the options before them must still be well formed.
parse_result parse_autotune_options(std::span<const std::string> arguments);

} // namespace autotune
