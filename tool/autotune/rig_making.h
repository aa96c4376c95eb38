// How the rig that avs_autotune searches was made: the calibration, its
// source, the LUTs' sampling grid and stitching distance, settled from the
// command line and the manifest of the LUT set it names (--luts).
#pragma once

#include "autotune_options.h"
#include "rig/calibration_file.h"

#include <optional>
#include <ostream>
#include <string>

namespace autotune {

// The options with the making settled. With a manifest: the calibration it
// names unless --cal is given, its accuracy and stitching distance; a given
// option that contradicts it is refused (autotune_error). A set without a manifest leaves
// the options' values (or their defaults), and says which were assumed on
// err; so do LUT files the manifest does not describe.
autotune_options settle_making(const autotune_options& options, std::ostream& err);

// The calibration read must be the one the LUT set was made from; refused
// (autotune_error) when its digest differs from the manifest's.
void check_set_calibration(const autotune_options& options, const avs::calibration_file& calibration);

} // namespace autotune
