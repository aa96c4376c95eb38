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

} // namespace avs
