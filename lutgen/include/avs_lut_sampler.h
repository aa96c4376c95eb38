// Chosen words of a camera's LUT without the rest, for a caller that reads a
// few thousand words of one camera's LUT again and again with other
// fine-tuning values (a search scoring the samples two cameras share).
//
// The words are those hi_mpi_avs_lut_generate writes at the same positions
// for the same request with that camera's fine tuning, made by the same road:
// the same checks, the same sampling directions, the model's own batch
// projection (whose positions do not depend on which directions share a
// batch) and the same encoder. C++ only; results and messages as the
// generator's.
#pragma once

#include "ot_avs_lut_generate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class cal;

class avs_lut_sampler {
public:
    // Checks the request as hi_mpi_avs_lut_generate does, loads its
    // calibration and builds its mask once: one mask shared by every camera
    // (drawn into buffer 0, as the generator draws it), or a mask supplied per
    // camera. Masks drawn per camera are refused (result 5, with a message):
    // the generator draws those one after the other into one buffer. The
    // request's fine tuning is not read. The mask buffers must outlive the
    // sampler; the request itself and its calibration block need not.
    static int32_t create(const ot_avs_lut_generate_input* lut_input, std::unique_ptr<avs_lut_sampler>& sampler);
    ~avs_lut_sampler();

    unsigned long cameras() const;

    // words[i] = the word at positions[i] (0 to 524287, in words) of camera's
    // LUT for the request with fine tuning on and only camera's adjustment
    // enabled, with adjust's values. Returns 0, or what the generator returns
    // for such a request (a value out of range, a camera not in the rig) with
    // its message, and then writes nothing; 5 for a position beyond the LUT.
    // Any number of calls may run at once.
    int32_t words(unsigned long camera, const ot_avs_adjust& adjust, const uint32_t* positions, std::size_t count,
                  uint64_t* words) const;

private:
    avs_lut_sampler() = default;
    int32_t checked_words(unsigned long camera, const ot_avs_adjust& adjust, const uint32_t* positions,
                          std::size_t count, uint64_t* words) const;

    std::unique_ptr<cal> model_;
    ot_avs_lut_mask mask_{};
    int32_t accuracy_ = 0;
    std::vector<double> mask_maximum_; // per camera
    mutable std::mutex model_lock_;    // preparing a projection is not const
};
