// The whole-number setting to advise beside the found values, for the front
// end that takes whole degrees and pixels only.
//
// Chosen by what the eye sees, not by a score: the whole-number setting whose
// LUT places camera N's shared samples closest to where the found values'
// LUT places them (sample_displacement: root mean square over the samples,
// in pixels). That needs no image and, unlike a narrow band's score, does not
// saturate once a setting is a fraction of a degree off, so a setting two
// whole steps away is told from one that is one step away.
//
// The displacement of every whole-number setting near the found values
// (each free value from one below its lower whole neighbour to one above its
// upper one) follows to first order from the position derivatives without a
// LUT; the few best of them and the plain rounding of the found values are
// then generated and measured exactly, and the best measured one is advised,
// so the advice never leaves more displacement than the rounding. Values not
// searched are cut toward zero, as the front end takes them.
//
// The camera left as it is (the start values) is measured as well: when the
// advice does not bring the samples closer than that by more than the noise
// of the found values, whole numbers cannot improve on the camera.
#pragma once

#include "autotune_search/sample_displacement.h"
#include "autotune_search/trial_evaluator.h"
#include "autotune_search/tune_values.h"

#include <vector>

namespace autotune {

struct whole_number_choice {
    tune_hundredths values{};
    double displacement = 0.0; // pixels, from the found values' LUT
    double score = 0.0;        // in the band given
};

struct whole_number_advice {
    whole_number_choice best;
    whole_number_choice rounded;   // each found value rounded, halves away from zero
    whole_number_choice untouched; // the start values
    double noise = 0.0;            // pixels
    // False when best brings the samples no closer to the found values'
    // places than untouched does, beyond the noise.
    bool improves = false;
    unsigned long generations = 0;
};

struct whole_number_request {
    tune_hundredths found{};
    std::vector<uint64_t> found_words; // at the seam's word_positions()
    tune_hundredths untouched{};
    free_parameters free{};
    // At found or near it; without them only the rounding is measured.
    const position_derivatives* derivatives = nullptr;
    std::size_t band = 0;
    double noise = 0.0;
};

// Generates at most whole_number_generations LUTs.
whole_number_advice advise_whole_numbers(trial_evaluator& trials, const whole_number_request& request);

constexpr unsigned long whole_number_generations = 5;

// The noise of comparing whole-number settings by their displacement from
// found values of this uncertainty (pixels of sample displacement).
double displacement_noise(double uncertainty);

// The advice for values found otherwise (set by hand, say), every value
// free: their words and the position derivatives there are made first (one
// LUT for the values, one per value), then as advise_whole_numbers, with the
// noise of values without an uncertainty of their own.
whole_number_advice advise_whole_numbers_at(trial_evaluator& trials, const tune_hundredths& values,
                                            const tune_hundredths& untouched, const value_limits& limits);

// The whole-number settings near values, each free value taking the whole
// numbers from one below its lower whole neighbour to one above its upper
// (three when it is whole), the others cut toward zero; in a fixed order, the
// first value varying slowest.
std::vector<tune_hundredths> whole_number_settings(const tune_hundredths& values, const free_parameters& free);

} // namespace autotune
