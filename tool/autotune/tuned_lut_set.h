// The tuned LUT set --write writes: every camera's LUT as the search scored
// the seams with it, the tuned cameras made again with the values found, in
// hundredths (no whole-degree truncation on the way), with the manifest that
// says how it was made, replaced as one set.
#pragma once

#include "autotune_search/search_types.h"
#include "autotune_search/tune_values.h"
#include "rig/calibration_file.h"

#include <string>
#include <utility>
#include <vector>

namespace autotune {

// Exit status of a tuned LUT set that could not be written.
constexpr int status_write_failed = 4;

// What the manifest says of the set's making.
struct tuned_set_making {
    const avs::calibration_file& calibration;
    int width;
    int height;
    ot_avs_lut_accuracy accuracy;
    float stitch_distance;
    std::vector<std::pair<unsigned, tune_hundredths>> tunes; // the tuned cameras
};

struct written_set {
    std::string prefix;
    std::vector<std::string> files;
    unsigned long generations = 0; // the tuned cameras' whole LUTs made for it
};

// Before any work: refuses (autotune_error, status_write_failed) a prefix
// whose directory cannot take the set, and removes what runs killed while
// they replaced a set there left behind; the names removed.
std::vector<std::string> prepare_write_prefix(const std::string& prefix);

// Writes luts[c] to prefix + "avsp_mesh_out_<c>.bin" for every camera and the
// manifest prefix + "avs_lut_set.json", as one set: a failure leaves the set
// under prefix as it was and throws autotune_error with status_write_failed.
written_set write_tuned_set(const std::string& prefix, const std::vector<lut_words>& luts,
                            const tuned_set_making& making, unsigned long generations);

} // namespace autotune
