#include "autotune_search/lut_generation.h"

#include "autotune_search/autotune_error.h"
#include "rig/rig_request.h"

namespace autotune {

lut_generator::lut_generator(const avs::calibration_rig& rig, ot_avs_lut_accuracy accuracy, generation_watch watch)
    : rig_(rig), accuracy_(accuracy), watch_(std::move(watch)),
      mask_(static_cast<std::size_t>(rig.width()) * static_cast<std::size_t>(rig.height()), 0)
{
}

int32_t lut_generator::generate(ot_avs_lut_generate_input request, const uint64_t* addresses) const
{
    if (watch_) {
        watch_(generations_.load());
    }
    ot_avs_lut_mask mask =
        avs::whole_image_mask(rig_.cameras(), rig_.width(), rig_.height(), reinterpret_cast<uintptr_t>(mask_.data()));
    request.mask = &mask;
    if (!mask_drawn_.load()) {
        const std::lock_guard<std::mutex> drawing(drawing_);
        if (!mask_drawn_.load()) {
            const int32_t result = hi_mpi_avs_lut_generate(&request, addresses);
            mask_drawn_.store(result == 0);
            return result;
        }
    }
    mask.input_yuv_mask_flag = 1;
    return hi_mpi_avs_lut_generate(&request, addresses);
}

void lut_generator::generate_rig(float stitch_distance, std::vector<lut_words>& luts) const
{
    const ot_avs_lut_generate_input input = avs::rig_request(rig_.type(), rig_.block(), stitch_distance, accuracy_);
    luts.resize(rig_.cameras());
    uint64_t addresses[OT_AVS_MAX_CAMERA_NUM] = {};
    for (unsigned camera = 0; camera < rig_.cameras(); ++camera) {
        luts[camera].resize(avs::lut_word_count);
        addresses[camera] = reinterpret_cast<uintptr_t>(luts[camera].data());
    }
    generations_ += rig_.cameras();
    const int32_t result = generate(input, addresses);
    if (result != 0) {
        throw autotune_error("the generator refused the rig at stitching distance " + std::to_string(stitch_distance) +
                                 " (result " + std::to_string(result) + ")",
                             result);
    }
}

void lut_generator::generate_camera(unsigned camera, const tune_hundredths& values, float stitch_distance,
                                    lut_words& lut) const
{
    ot_avs_lut_generate_input input = avs::rig_request(rig_.type(), rig_.block(), stitch_distance, accuracy_);
    avs::tune_camera(input, camera,
                     {1, values[static_cast<std::size_t>(parameter::yaw)],
                      values[static_cast<std::size_t>(parameter::pitch)], values[static_cast<std::size_t>(parameter::roll)],
                      values[static_cast<std::size_t>(parameter::offset_x)],
                      values[static_cast<std::size_t>(parameter::offset_y)]});
    lut.resize(avs::lut_word_count);
    uint64_t addresses[OT_AVS_MAX_CAMERA_NUM] = {};
    addresses[camera] = reinterpret_cast<uintptr_t>(lut.data());
    ++generations_;
    const int32_t result = generate(input, addresses);
    if (result != 0) {
        throw autotune_error("the generator refused camera " + std::to_string(camera) + " with --tune " +
                                 tune_argument(camera, values) + " (result " + std::to_string(result) + ")",
                             result);
    }
}

} // namespace autotune
