// LUTs of a rig made by the generator itself, in memory: the whole rig as
// calibrated, and one camera again and again with trial fine-tuning values.
//
// Every request is the one avs_fine_tuning and avs_lutgen send by default:
// one whole-image rectangle mask shared by every camera. The rig generation
// has the generator draw that mask; the camera trials hand the drawn mask back
// as a supplied one, which gives the same weights and lets any number of
// trials run at once on their own LUT buffers (the generator keeps no state
// between calls).
#pragma once

#include "ot_avs_lut_generate.h"
#include "rig_calibration.h"
#include "tune_values.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace autotune {

constexpr std::size_t lut_word_count = OT_AVS_LUT_SIZE / sizeof(uint64_t);

// One camera's LUT as the generator leaves it in memory.
using lut_words = std::vector<uint64_t>;

class lut_generator {
public:
    lut_generator(const rig_calibration& rig, ot_avs_lut_accuracy accuracy);

    const rig_calibration& rig() const { return rig_; }
    ot_avs_lut_accuracy accuracy() const { return accuracy_; }

    // Every camera of the rig at a stitching distance, fine tuning off; also
    // keeps the drawn mask for the camera trials. Throws autotune_error with
    // the generator's result as its status when the generator refuses.
    std::vector<lut_words> generate_rig(float stitch_distance);

    // Camera's LUT with the values into lut (resized as needed), the other
    // cameras bypassed. Needs a generate_rig call first. Thread-safe.
    void generate_camera(unsigned camera, const tune_hundredths& values, float stitch_distance,
                         lut_words& lut) const;

    // Calls of the generator so far, both kinds.
    unsigned long generations() const { return generations_.load(); }

private:
    ot_avs_lut_generate_input request(ot_avs_lut_mask& mask, float stitch_distance) const;

    const rig_calibration& rig_;
    ot_avs_lut_accuracy accuracy_;
    std::vector<uint16_t> mask_;
    mutable std::atomic<unsigned long> generations_{0};
};

} // namespace autotune
