// A LUT set read back: its manifest when it has one, the LUT files it names
// (or, without one, cameras 0, 1, ... up to the first missing file), and every
// file that is not what the manifest says, so that a set rewritten since (by
// avs_fine_tuning, say) or left mixed by a killed run is told.
#pragma once

#include "lut_file/camera_lut.h"
#include "lut_set/lut_set_manifest.h"

#include <optional>
#include <string>
#include <vector>

namespace avs {

struct described_lut_set {
    std::optional<lut_set_manifest> manifest;
    std::vector<camera_lut> luts; // camera order
    // One line per LUT file the manifest does not describe as it is.
    std::vector<std::string> disagreements;
};

// Throws input_error for an unusable manifest, a missing or unusable LUT file.
described_lut_set read_described_lut_set(const std::string& prefix);

// What a reader of the LUTs needs to know of their making: the calibration
// source (which way is up, where its model puts pixel centres) and the
// sampling grid.
struct lut_set_making {
    ot_avs_type kind = AVS_TYPE_AVSP;
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    // What was assumed for lack of a manifest, for the program to say; empty
    // when the manifest told.
    std::string assumed;
};

// From the manifest, when the set has one: an option given (type, accuracy)
// must agree with it, or input_error names the option and what the manifest
// says. Without one, from the options, avsp and high where they are not
// given, and assumed says so.
lut_set_making making_of(const described_lut_set& set, const std::string& prefix, std::optional<ot_avs_type> type,
                         std::optional<ot_avs_lut_accuracy> accuracy);

} // namespace avs
