/*
 * Fills in the generator's request records from plain values; each starts zeroed, so whatever is
 * not set here stays off.
 */
#include "rig/rig_request.h"

namespace avs {

ot_avs_mask_cfg whole_image_shape(int32_t width, int32_t height)
{
    // Whole-number halves: 1920x1080 gives 960 and 540.
    return ot_avs_mask_cfg{0, 0, 0, static_cast<uint32_t>(width / 2), static_cast<uint32_t>(height / 2)};
}

ot_avs_lut_mask whole_image_mask(unsigned cameras, int32_t width, int32_t height, uint64_t buffer_address)
{
    ot_avs_lut_mask mask{};
    mask.same_mask = 1;
    mask.input_yuv_mask_flag = 0;
    // Stops at the record's capacity even if more cameras are asked for.
    for (unsigned camera = 0; camera < cameras && camera < OT_AVS_MAX_CAMERA_NUM; ++camera) {
        mask.mask_cfg[camera] = whole_image_shape(width, height);
        mask.mask_vir_addr[camera] = buffer_address;
    }
    return mask;
}

ot_avs_lut_generate_input rig_request(ot_avs_type type, const char* block, float stitch_distance,
                                      ot_avs_lut_accuracy accuracy)
{
    ot_avs_lut_generate_input request{};
    request.type = type;
    // Only the address is stored, so the block must outlive the request's use.
    request.file_input_vir_addr = reinterpret_cast<uintptr_t>(block);
    request.stitch_distance = stitch_distance;
    request.lut_accuracy = accuracy;
    return request;
}

void tune_camera(ot_avs_lut_generate_input& request, unsigned camera, const ot_avs_adjust& adjust)
{
    request.fine_tuning.fine_tuning_en = 1;
    request.fine_tuning.adjust[camera] = adjust;
    // Set after the copy, so the caller's own flag does not matter.
    request.fine_tuning.adjust[camera].adjust_enable = 1;
}

} // namespace avs
