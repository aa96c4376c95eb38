// The LUT set avs_lutgen writes: the generated cameras' LUT files and the
// manifest that describes them, with what still holds of the set's previous
// manifest, replaced as one set.
#pragma once

#include "lut_request.h"
#include "lut_set/lut_set_manifest.h"
#include "rig/calibration_file.h"

#include <optional>
#include <string>

namespace lutgen_cli {

// The manifest of the set after this run: the request's making and the
// generated LUTs, joined by what still holds of previous.
avs::lut_set_manifest run_manifest(const lutgen_options& options, const avs::calibration_file& calibration,
                                   const lut_request& request, const std::optional<avs::lut_set_manifest>& previous);

// Writes the set; the message of a failure (which says what was put back).
std::optional<std::string> write_lut_set(const std::string& prefix, const lut_request& request,
                                         const avs::lut_set_manifest& manifest);

}  // namespace lutgen_cli
