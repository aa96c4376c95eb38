// The JSON summary of a successful run: the request as sent to the
// generator, the rig, and what each written LUT covers.
#pragma once

#include "lut_request.h"
#include "lut_summary.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lutgen_cli {

struct written_lut {
    unsigned camera;
    std::string file;
    lut_summary summary;
};

nlohmann::json lutgen_report(const lut_request& request, const std::vector<written_lut>& luts);

}  // namespace lutgen_cli
