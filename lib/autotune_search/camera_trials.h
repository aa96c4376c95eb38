// The trials of one camera's search, band by band: each band of the seam
// score read at as many samples as it needs. A wide band changes slowly from
// sample to sample, so it is read on every eighth sample (the widest) or every
// fourth (the next two); the narrowest, which pins the values down, on every
// second. A trial of a wide band then generates and reads a sixteenth or a
// quarter of the words a trial of the narrowest does.
//
// Each band has a seam of its own and its own trial_evaluator (scores in its
// band only, at index 0); the LUTs generated are counted over all of them.
#pragma once

#include "autotune_search/lut_generation.h"
#include "autotune_search/trial_evaluator.h"
#include "seam_score/camera_seam.h"

#include <memory>
#include <vector>

namespace autotune {

class camera_trials {
public:
    // band_images as for camera_seam, one picture per band; luts: the rig's
    // LUTs the other cameras are scored with.
    camera_trials(const lut_generator& generator, unsigned camera, const std::vector<lut_words>& luts,
                  const std::vector<std::vector<plane>>& band_images, float stitch_distance, unsigned threads);

    std::size_t bands() const { return evaluators_.size(); }
    trial_evaluator& band(std::size_t b) { return *evaluators_.at(b); }
    const camera_seam& seam(std::size_t b) const { return *seams_.at(b); }

    // LUTs generated for trials of every band so far.
    unsigned long generations() const;

private:
    std::vector<std::unique_ptr<camera_seam>> seams_;
    std::vector<std::unique_ptr<trial_evaluator>> evaluators_;
};

// Samples read per stride for band b of n: every eighth for the widest of
// four or more, every fourth for the others but the narrowest, every second
// for the narrowest.
int band_stride(std::size_t b, std::size_t n);

} // namespace autotune
