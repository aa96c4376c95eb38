// LUTs of a rig made by the generator itself, in memory: the whole rig as
// calibrated, and one camera again and again with trial fine-tuning values.
//
// Every request is the one avs_fine_tuning and avs_lutgen send by default:
// one whole-image rectangle mask shared by every camera. The first request
// has the generator draw that mask into the generator's mask buffer; every
// later one hands the drawn mask back as a supplied mask: the weights are the
// same as when the generator draws it, and any number of requests can run at
// once, each on LUT buffers of its own (the generator keeps no state between
// calls and only reads a supplied mask).
#pragma once

#include "autotune_search/search_types.h"
#include "autotune_search/tune_values.h"
#include "avs_lut_sampler.h"
#include "ot_avs_lut_generate.h"
#include "rig/calibration_rig.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace autotune {

// Called before every generator request, with the count of camera LUTs
// asked for so far (this request's included), on the thread that asks (in a
// batch several at once): how a long search is followed as it goes, and
// stopped, by a watch that throws.
using generation_watch = std::function<void(unsigned long generations)>;

// A watch that stops the search with search_cancelled once cancel is set.
generation_watch cancel_when(const std::atomic<bool>& cancel);

class lut_generator {
public:
    lut_generator(const avs::calibration_rig& rig, ot_avs_lut_accuracy accuracy, generation_watch watch = {});

    const avs::calibration_rig& rig() const { return rig_; }
    ot_avs_lut_accuracy accuracy() const { return accuracy_; }

    // Every camera of the rig at a stitching distance, fine tuning off, into
    // luts (resized as needed). Throws autotune_error with the generator's
    // result as its status when the generator refuses. Thread-safe.
    void generate_rig(float stitch_distance, std::vector<lut_words>& luts) const;

    // Camera's LUT with the values into lut (resized as needed), the other
    // cameras bypassed. Throws as generate_rig. Thread-safe.
    void generate_camera(unsigned camera, const tune_hundredths& values, float stitch_distance,
                         lut_words& lut) const;

    // Only the words at positions of camera's LUT with the values: words[i]
    // is the word the whole LUT of generate_camera holds at positions[i]
    // (avs_lut_sampler), at a fraction of the cost when the positions are
    // few. Counts as one generation. Throws as generate_camera. Thread-safe.
    void generate_camera_words(unsigned camera, const tune_hundredths& values, float stitch_distance,
                               const std::vector<uint32_t>& positions, uint64_t* words) const;

    // Camera LUTs generated so far, all kinds.
    unsigned long generations() const { return generations_.load(); }

private:
    // The generator's result for the request, with the shared mask drawn
    // by the first request that succeeds and supplied to all others.
    int32_t generate(ot_avs_lut_generate_input request, const uint64_t* addresses) const;
    // The sampler of the rig's request at a stitching distance, made on
    // first use (drawing the shared mask if no request has yet).
    const avs_lut_sampler& sampler(float stitch_distance) const;

    const avs::calibration_rig& rig_;
    ot_avs_lut_accuracy accuracy_;
    generation_watch watch_;
    mutable std::vector<uint16_t> mask_;
    mutable std::mutex drawing_;
    mutable std::atomic<bool> mask_drawn_{false};
    mutable std::atomic<unsigned long> generations_{0};
    // The request's calibration, checks and mask, made once per distance.
    mutable std::mutex samplers_lock_;
    mutable std::map<float, std::unique_ptr<avs_lut_sampler>> samplers_;
};

} // namespace autotune
