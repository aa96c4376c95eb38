// Nelder-Mead downhill simplex minimisation, deterministic: the same
// objective gives the same sequence of trial points whatever evaluates them.
//
// Points whose values are needed together (the first simplex, a shrink) are
// handed to the objective as one batch, so that it may evaluate them in
// parallel.
#pragma once

#include <functional>
#include <vector>

namespace autotune {

using point = std::vector<double>;

// Values of a batch of points, in the batch's order.
using batch_objective = std::function<std::vector<double>(const std::vector<point>&)>;

struct simplex_settings {
    // Initial simplex: the start and the start moved by step[i] along axis i.
    point steps;
    // Converged when every vertex lies within tolerance[i] of the best along
    // every axis i.
    point tolerance;
    // Batches stop being asked for once this many points were evaluated, or
    // once more_allowed (when set) says no; a batch is never cut short.
    unsigned max_evaluations = 200;
    std::function<bool()> more_allowed;
};

struct simplex_result {
    point best;
    double value = 0.0;
    unsigned evaluations = 0; // points handed to the objective
    bool converged = false;
};

simplex_result nelder_mead(const batch_objective& objective, const point& start, const simplex_settings& settings);

} // namespace autotune
