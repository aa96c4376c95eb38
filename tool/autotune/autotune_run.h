// One run of avs_autotune, from parsed options to the printed result: load
// the calibration and the camera images, make the band-pass images, generate
// the rig's LUTs, search, report.
#pragma once

#include "autotune_options.h"

#include <ostream>

namespace autotune {

// Results go to out, progress lines and failures to err. Returns the exit
// status: 0, 2 for an unusable input, 1 out of memory, or the generator's
// result when it refused a request. The generator's own console lines are
// kept off standard output while the search runs.
int run_autotune(const autotune_options& options, std::ostream& out, std::ostream& err);

} // namespace autotune
