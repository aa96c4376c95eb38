// The last stage of the search: one band's seam score minimised as the
// least-squares problem it is (Levenberg-Marquardt).
//
// The score is the mean of the squared differences between camera N's band
// value at each shared sample and the other camera's. To first order a
// difference changes with the sample's position through camera N's band
// gradient there, and the position with the free values through its
// derivatives (position_derivatives, from one LUT per free value): so the
// normal equations give the change of all free values that best lowers the
// score at once. A simplex creeps along the narrow valley where a small turn
// and an image shift move the overlap almost alike (yaw against offset x,
// pitch against offset y) and stalls short of its floor; the normal equations
// cross it.
//
// A step is taken only when the score really falls (a step that does not is
// damped and tried again); the derivatives are made again once the values
// have moved away from where they were made. Trial values are whole
// hundredths within the generator's ranges; the stage ends when the step
// rounds to nothing, when no damped step lowers the score, or at the
// generation limit.
#pragma once

#include "autotune_search/sample_displacement.h"
#include "autotune_search/trial_evaluator.h"
#include "autotune_search/tune_values.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace autotune {

struct least_squares_settings {
    std::vector<parameter> axes; // the free values
    std::size_t band = 0;
    value_limits limits{0, 0};
    // The stage stops before the evaluator's generations would pass this,
    // but for the start's words, which it always makes.
    unsigned long generation_limit = 0;
};

struct least_squares_result {
    tune_hundredths best{};
    double score = 0.0;               // in the band, at best
    std::vector<uint64_t> words;      // at best, at the seam's word_positions()
    // Derivatives of the sample positions, made at or near best; absent when
    // the limit left no room for them.
    std::optional<position_derivatives> derivatives;
    // The found values' own uncertainty, in pixels of sample displacement:
    // the score's pair variance carried through the normal equations. 0 when
    // there were no derivatives.
    double uncertainty = 0.0;
};

// The derivatives of the sample positions at the values (words: theirs, at
// the seam's word_positions()), from one LUT per free value, each moved by
// 0.1 degree or 1 pixel (backwards where forwards would leave the
// generator's range).
position_derivatives derivatives_at(trial_evaluator& trials, const tune_hundredths& at,
                                    const std::vector<uint64_t>& words, const std::vector<parameter>& axes,
                                    const value_limits& limits);

least_squares_result least_squares_stage(trial_evaluator& trials, const tune_hundredths& start,
                                         const least_squares_settings& settings);

} // namespace autotune
