// Several cameras of a rig tuned one after the other, each against the
// others as they stand: a camera whose neighbour is off too finds a
// compromise at first, and better values once that neighbour is tuned. So
// the cameras are tuned in rounds, the first a whole search per camera
// (tune_search), the later ones the least-squares stage alone from the
// values found, until a round in which no camera's values move by more than
// a hundredth (at most ten rounds). After each camera's search its whole LUT is made again with the
// values found, for the seams of the cameras after it.
//
// Each camera's LUTs count against its own budget of camera_budget: the
// rig's LUTs, its own trials in every round and its whole LUTs. A camera
// whose budget is spent takes no further round.
#pragma once

#include "autotune_search/lut_generation.h"
#include "autotune_search/tune_search.h"

#include <functional>
#include <vector>

namespace autotune {

struct rig_tuning_settings {
    std::vector<unsigned> cameras; // in the order they are tuned
    free_parameters free = all_parameters;
    float stitch_distance = 2.0f;
    unsigned threads = 0;
    bool whole_numbers = true; // as tune_search_settings
};

struct camera_tuning {
    unsigned camera = 0;
    // Of its last round, but for the start and the score before, which are
    // those before the first round; the whole numbers are advised against
    // that start.
    tune_result last;
    tune_hundredths start{};
    double first_score = 0.0;
    int rounds = 0;
    unsigned long generations = 0; // all its LUTs, the rig's included
};

struct rig_tuning_result {
    std::vector<camera_tuning> cameras;
    int rounds = 0;
};

using camera_progress = std::function<void(unsigned camera, int round, const stage_report&)>;

// luts: the rig's LUTs as generated (rig_generations of them), replaced by
// the tuned cameras' LUTs. band_images as for camera_seam, with the four
// search_bands.
rig_tuning_result tune_rig(const lut_generator& generator, const std::vector<std::vector<plane>>& band_images,
                           std::vector<lut_words>& luts, unsigned long rig_generations,
                           const rig_tuning_settings& settings, const camera_progress& progress = {});

} // namespace autotune
