// The tuned LUT set --write writes: every camera's LUT as the search scored
// the seams with it, the tuned cameras made again with the values found, in
// hundredths (no whole-degree truncation on the way).
#pragma once

#include "autotune_search/search_types.h"

#include <string>
#include <vector>

namespace autotune {

// Exit status of a tuned LUT set that could not be written.
constexpr int status_write_failed = 4;

struct written_set {
    std::string prefix;
    std::vector<std::string> files;
    unsigned long generations = 0; // the tuned cameras' whole LUTs made for it
};

// Writes luts[c] to prefix + "avsp_mesh_out_<c>.bin" for every camera, each
// in full beside its final name before any is renamed into place, so that a
// failure leaves the set under prefix as it was. Throws autotune_error with
// status_write_failed naming the file and the cause.
written_set write_tuned_set(const std::string& prefix, const std::vector<lut_words>& luts,
                            unsigned long generations);

} // namespace autotune
