// The search for camera N's fine-tuning values.
//
// Coarse to fine, each stage a Nelder-Mead search from the best values so
// far, on its own band of the seam score (search_bands):
//   1. the free angles, steps of 1 degree, band 0;
//   2. the free angles and offsets, steps of 1 degree and 4 pixels, band 1;
//   3. all free values, steps of a quarter of those, band 2;
//   4. all free values, steps of a sixteenth, band 3.
// The angles settle before the offsets join: a small turn and an image shift
// move an overlap alike, and searching both from the start lets the offsets
// soak up what is a turn. Stage 1 is left out when no angle is free, stage 2
// when no offset is.
//
// Trial values are whole hundredths, as the request holds them, within the
// generator's ranges (angles +-180 degrees, offsets +-W/2 and +-H/2 pixels).
//
// Then the whole-number settings around the optimum (each free value cut down
// or rounded up to a whole degree or pixel, the others cut toward zero, as
// avs_fine_tuning takes them) are scored on band 3, and the best
// of them is reported as well.
#pragma once

#include "autotune_search/search_types.h"
#include "autotune_search/trial_evaluator.h"
#include "autotune_search/tune_values.h"

#include <functional>
#include <string>
#include <vector>

namespace autotune {


// The bands of the seam score, widest first, for camera images of this
// width: blur scales (fine, coarse) of (16, 64), (8, 32), (4, 16) and (1, 4)
// pixels on a 2688-pixel-wide image, in proportion on others, no fine scale
// below 0.75 and no coarse one below 3 pixels. On a 188-degree fisheye of
// that width the widest band still sees a 2-degree turn as a slope towards
// the right values; the narrowest one tells a turn of 0.1 degree.
std::vector<band> search_bands(int width);

// Pixels at the image border the seam score leaves out for this width.
double seam_margin(int width);

struct stage_report {
    int number = 0;       // 1..4 as above
    int of = 0;           // stages run
    std::string what;     // "angles", "angles and offsets", ...
    std::size_t band = 0; // index into the seam score's bands
    double angle_step = 0.0;
    double offset_step = 0.0;
    tune_hundredths best{};
    double score = 0.0;   // in the stage's band
    unsigned long generations = 0; // trial LUTs so far
};

struct tune_search_settings {
    free_parameters free = all_parameters;
    tune_hundredths start{};
    int width = 0;  // camera image size, for the offset ranges
    int height = 0;
    // Trial LUTs the whole search may generate, whole numbers included.
    unsigned budget = 396;
};

struct tune_result {
    tune_hundredths start{};
    tune_hundredths best{};
    double score_before = 0.0; // band 3, at the start values
    double score_after = 0.0;  // band 3, at best
    tune_hundredths whole{};   // whole degrees and pixels (multiples of 100)
    double whole_score = 0.0;
    std::vector<stage_report> stages;
    unsigned long generations = 0; // trial LUTs
};

using stage_progress = std::function<void(const stage_report&)>;

// The seam score must have the four search_bands.
tune_result search_tuning(trial_evaluator& trials, const tune_search_settings& settings,
                          const stage_progress& progress = {});

// The whole-number settings next to values, in a fixed order: for every free
// value its lower then its upper whole neighbour (one when it is whole), the
// first free value varying slowest.
std::vector<tune_hundredths> whole_number_neighbours(const tune_hundredths& values, const free_parameters& free);

} // namespace autotune
