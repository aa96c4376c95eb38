// The search for the stitching distance: the distance at which the seams of
// all cameras agree best. With camera centres off the rig origin the seams
// depend on it (parallax); a pure rotation model gives the same LUTs at every
// distance.
//
// The rig's score at a distance is the sum over its cameras of each camera's
// seam score (camera_seam) with the LUTs generated at that distance, fine
// tuning off. Distances are searched on a logarithmic scale, since parallax
// goes with the reciprocal of the distance:
//   1. nine distances spread evenly over log(MIN)..log(MAX), band 1;
//   2. golden-section search between the neighbours of the best of them,
//      band 3, until the bracket is narrower than 1 % of the distance.
#pragma once

#include "autotune_search/lut_generation.h"
#include "autotune_search/search_types.h"

#include <functional>
#include <string>
#include <vector>

namespace autotune {

// A range of stitching distances to search, both ends included.
struct distance_range {
    float min;
    float max;
};

struct distance_trial {
    float distance;
    std::vector<double> per_band; // summed over the cameras
};

struct distance_stage {
    int number;
    std::string what;
    float best;
    double score;
    unsigned long generations;
};

struct distance_result {
    float best = 0.0f;
    double score = 0.0; // band 3
    std::vector<distance_trial> trials; // in the order they were scored
    std::vector<distance_stage> stages;
    unsigned long generations = 0;      // camera LUTs
};

using distance_progress = std::function<void(const distance_stage&)>;

// band_images as for camera_seam, with the four search_bands.
distance_result search_distance(const lut_generator& generator, const std::vector<std::vector<plane>>& band_images,
                                const seam_geometry& geometry, const distance_range& range, unsigned threads,
                                const distance_progress& progress = {});

} // namespace autotune
