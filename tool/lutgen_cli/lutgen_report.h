// The JSON summary of a successful run: the request as sent to the
// generator, the calibration as read, the rig, what each written LUT covers
// and the set's manifest.
#pragma once

#include "lut_request.h"
#include "lut_summary.h"
#include "rig/calibration_file.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lutgen_cli {

struct written_lut {
    unsigned camera;
    std::string file;
    lut_summary summary;
};

nlohmann::json lutgen_report(const lut_request& request, const avs::calibration_file& calibration,
                             const std::vector<written_lut>& luts, const std::string& manifest);

}  // namespace lutgen_cli
