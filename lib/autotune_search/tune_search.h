// The search for camera N's fine-tuning values.
//
// Coarse to fine, each stage from the best values so far, on its own band of
// the seam score (search_bands):
//   1. Nelder-Mead on the free angles, steps of 1 degree, band 0;
//   2. Nelder-Mead on the free angles and offsets, steps of 1 degree and 4
//      pixels, band 1;
//   3. Nelder-Mead on all free values, steps of a quarter of those, band 2;
//   4. least squares on all free values, band 3 (least_squares_stage).
// The angles settle before the offsets join: a small turn and an image shift
// move an overlap alike, and searching both from the start lets the offsets
// soak up what is a turn. Stage 1 is left out when no angle is free, stage 2
// when no offset is.
//
// Trial values are whole hundredths, as the request holds them, within the
// generator's ranges (angles +-180 degrees, offsets +-W/2 and +-H/2 pixels).
//
// Then the whole-number setting is advised (whole_number_advice), unless the
// settings leave it out. Every LUT counts against the budget: the rig's LUTs
// made for the camera, every stage, the whole-number set.
#pragma once

#include "autotune_search/camera_trials.h"
#include "autotune_search/search_types.h"
#include "autotune_search/tune_values.h"
#include "autotune_search/whole_number_advice.h"

#include <functional>
#include <optional>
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

// The narrowest of the search_bands, the one the search ends on.
constexpr std::size_t narrowest_search_band = 3;

// Pixels at the image border the seam score leaves out for this width.
double seam_margin(int width);

struct stage_report {
    int number = 0;       // 1..4 as above
    int of = 0;           // stages run
    std::string what;     // "angles", "angles and offsets", ...
    std::size_t band = 0; // index into the seam score's bands
    bool least_squares = false;
    double angle_step = 0.0; // of a simplex stage
    double offset_step = 0.0;
    tune_hundredths best{};
    double score = 0.0;   // in the stage's band
    unsigned long generations = 0; // LUTs so far, the rig's included
};

// LUTs one camera's tuning may generate, everything counted.
constexpr unsigned long camera_budget = 400;

struct tune_search_settings {
    free_parameters free = all_parameters;
    tune_hundredths start{};
    int width = 0;  // camera image size, for the offset ranges
    int height = 0;
    unsigned long budget = camera_budget;
    // The rig's LUTs made for this camera's seams: part of the budget.
    unsigned long rig_generations = 0;
    // Only the last stage, for a start already near the optimum.
    bool least_squares_only = false;
    // The camera as it is, for the whole-number advice, when the search
    // starts elsewhere.
    std::optional<tune_hundredths> untouched;
    // Whole numbers are for avs_fine_tuning, which truncates to whole degrees
    // and pixels; a rig it cannot tune (PTGui, Hugin) takes the hundredths.
    bool whole_numbers = true;
};

struct tune_result {
    tune_hundredths start{};
    tune_hundredths best{};
    double score_before = 0.0; // band 3, at the start values
    double score_after = 0.0;  // band 3, at best
    // The found values' own uncertainty, pixels of sample displacement.
    double uncertainty = 0.0;
    whole_number_advice whole; // empty without whole numbers
    std::vector<stage_report> stages;
    unsigned long rig_generations = 0;
    unsigned long generations = 0; // trial LUTs: stages and whole numbers
    unsigned long whole_generations = 0;

    unsigned long all_generations() const { return rig_generations + generations; }
};

using stage_progress = std::function<void(const stage_report&)>;

// The trials must have the four search_bands. Every trial counts, those made
// before the search too.
tune_result search_tuning(camera_trials& trials, const tune_search_settings& settings,
                          const stage_progress& progress = {});

} // namespace autotune
