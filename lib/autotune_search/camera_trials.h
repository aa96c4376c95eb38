// The trials of one camera's search, band by band: each band of the seam
// score read at as many samples as it needs. A wide band changes slowly from
// sample to sample, so it is read on every eighth sample (the widest) or every
// fourth (the next two); the narrowest, which pins the values down, on every
// sample: on every second, the fine lines of a scene beat against the sample
// grid, and where a turn and a shift move the overlap nearly alike (the
// stretched edges of rectilinear cameras) that moved its minimum half a pixel
// along the valley. A trial of a wide band then generates and reads a 64th
// or a 16th of the words a trial of the narrowest does.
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
    // LUTs the other cameras are scored with. narrowest_stride: the samples
    // of the narrowest band, every one for a search; the rig's check, which
    // needs what a camera gains and not its last half pixel, reads every
    // second (a quarter of the words).
    camera_trials(const lut_generator& generator, unsigned camera, const std::vector<lut_words>& luts,
                  const std::vector<std::vector<plane>>& band_images, float stitch_distance, unsigned threads,
                  int narrowest_stride = 1);

    std::size_t bands() const { return evaluators_.size(); }
    trial_evaluator& band(std::size_t b) { return *evaluators_.at(b); }
    const camera_seam& seam(std::size_t b) const { return *seams_.at(b); }

    // LUTs generated for trials of every band so far.
    unsigned long generations() const;

private:
    std::vector<std::unique_ptr<camera_seam>> seams_;
    std::vector<std::unique_ptr<trial_evaluator>> evaluators_;
};

// Samples read per stride for band b of n but the narrowest: every eighth
// for the widest of four or more, every fourth for the others.
int band_stride(std::size_t b, std::size_t n);

} // namespace autotune
