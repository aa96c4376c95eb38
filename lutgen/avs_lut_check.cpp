/*
 * Compares a generation request with fixed limits and with the loaded calibration, stopping at the
 * first value out of range. avs_lut_input_check runs the other checks in turn and passes on the
 * first result that is not CHECK_OK. The order matters: image sizes are settled before fine
 * tuning, whose offset limits derive from camera 0's size, and the mask flags before
 * avs_mask_check, which branches on them. Nothing in the request or model is changed; the only
 * output besides the result is the message on standard output.
 */
#include "avs_lut_check.h"

#include <algorithm>
#include <iostream>

namespace {

constexpr int32_t CHECK_OK = 0;
constexpr int32_t CHECK_FAILED = 5;

constexpr float MIN_STITCH_DISTANCE = 0.5f;
constexpr float MAX_STITCH_DISTANCE = 10000.0f;
constexpr int32_t MIN_IMAGE_WIDTH = 720;
constexpr int32_t MIN_IMAGE_HEIGHT = 540;
constexpr int32_t MAX_IMAGE_SIZE = 8192;
constexpr int32_t MAX_ADJUST_ANGLE = 18000;
// Held in 64 bits, so comparisons with the mask fields are made in that width.
constexpr int64_t MAX_MASK_EXTENT = int64_t{1} << 30;

bool is_boolean(uint32_t value) { return value <= 1; }

// Both ends are included. The 64-bit parameters let callers pass 32-bit fields and scaled bounds
// without overflow.
bool within(int64_t value, int64_t bound) { return value >= -bound && value <= bound; }

// The arrays of the request hold this many cameras, whatever a model reports.
unsigned long examined_cameras(unsigned long camera_count)
{
    // The model's count may exceed the fixed array length; without this limit the loops over
    // adjust, mask_vir_addr and mask_cfg would read past their ends.
    return std::min<unsigned long>(camera_count, OT_AVS_MAX_CAMERA_NUM);
}

// Checks the settings of one camera; i serves only to name the entry in the messages.
int32_t adjust_check(unsigned long i, const ot_avs_adjust& adjust, int width, int height)
{
    const int64_t half_width = width / 2;
    const int64_t half_height = height / 2;
    // Offsets are in hundredths of a pixel, hence the factor 100: a width of 1920 allows -96000 to
    // 96000. The message converts back to whole pixels.
    if (!within(adjust.offset_x, half_width * 100)) {
        std::cout << "adjust[" << i << "].offset_x should be [-width/2(" << half_width << "), width/2("
                  << half_width << ")], which got:" << adjust.offset_x / 100 << std::endl;
        return CHECK_FAILED;
    }
    if (!within(adjust.offset_y, half_height * 100)) {
        std::cout << "adjust[" << i << "].offset_y should be [-height/2(" << half_height
                  << "), height / g_double(" << half_height << ")], got:" << adjust.offset_y / 100
                  << std::endl;
        return CHECK_FAILED;
    }
    // The angle limits are fixed, unlike those of the offsets, which grow with the image.
    if (!within(adjust.yaw, MAX_ADJUST_ANGLE)) {
        std::cout << "adjust[" << i << "].yaw should be [-18000, 18000], got:" << adjust.yaw << std::endl;
        return CHECK_FAILED;
    }
    if (!within(adjust.pitch, MAX_ADJUST_ANGLE)) {
        std::cout << "adjust[" << i << "].pitch should be [-18000, 18000], got:" << adjust.pitch << std::endl;
        return CHECK_FAILED;
    }
    if (!within(adjust.roll, MAX_ADJUST_ANGLE)) {
        std::cout << "adjust[" << i << "].roll should be [-18000, 18000], got:" << adjust.roll << std::endl;
        return CHECK_FAILED;
    }
    return CHECK_OK;
}

// Checks the shape settings of one mask. The limits do not depend on the image size, so a shape
// may reach far beyond the picture.
int32_t mask_cfg_check(unsigned long i, const ot_avs_mask_cfg& cfg)
{
    if (cfg.mask_shape != 0 && cfg.mask_shape != 1) {
        std::cout << "MaskShape[" << i << "] should be 0 or 1, got:" << cfg.mask_shape << std::endl;
        return CHECK_FAILED;
    }
    if (cfg.half_major_axis > MAX_MASK_EXTENT) {
        std::cout << "HalfMajorAxis[" << i << "] should be [0, 2^30], got:" << cfg.half_major_axis << std::endl;
        return CHECK_FAILED;
    }
    if (cfg.half_minor_axis > MAX_MASK_EXTENT) {
        std::cout << "half_minor_axis[" << i << "] should be [0, 2^30], got:" << cfg.half_minor_axis << std::endl;
        return CHECK_FAILED;
    }
    // Offsets can point either way, so they are bounded on both sides.
    if (!within(cfg.offset_h, MAX_MASK_EXTENT)) {
        std::cout << "OffsetH[" << i << "] should be[-2^30, 2^30], got:" << cfg.offset_h << std::endl;
        return CHECK_FAILED;
    }
    if (!within(cfg.offset_v, MAX_MASK_EXTENT)) {
        std::cout << "OffsetV[" << i << "] should be [-2^30, 2^30], got:" << cfg.offset_v << std::endl;
        return CHECK_FAILED;
    }
    return CHECK_OK;
}

} // namespace

// lut_input is read at once without a null test, so the caller must pass a valid pointer.
int32_t avs_lut_input_check(const cal& model, const ot_avs_lut_mask& mask,
                            const ot_avs_lut_generate_input* lut_input)
{
    const float distance = lut_input->stitch_distance;
    // Written so that a distance that is not a number fails as well.
    if (!(distance >= MIN_STITCH_DISTANCE && distance <= MAX_STITCH_DISTANCE)) {
        std::cout << "stitch_distance must be [0.5, 10000], got: " << distance << std::endl;
        return CHECK_FAILED;
    }
    // Has to pass before the fine tuning check: only then does camera 0's size stand for every
    // camera.
    int32_t result = avs_image_size_check(model);
    if (result != CHECK_OK) {
        return result;
    }
    result = avs_finetuning_check(model.cam_width(0), model.cam_height(0), model.num_cams(),
                                  lut_input->fine_tuning);
    if (result != CHECK_OK) {
        return result;
    }
    // avs_mask_check compares both flags with 1 and takes anything else as off, so other values
    // must be turned away before it runs.
    if (!is_boolean(mask.same_mask)) {
        std::cout << "lut_input.lut_mask->same_mask should be TRUE or FALSE, which got:"
                  << static_cast<int32_t>(mask.same_mask) << std::endl;
        return CHECK_FAILED;
    }
    if (!is_boolean(mask.input_yuv_mask_flag)) {
        std::cout << "input_yuv_mask_flag should be TRUE/FALSE, got:"
                  << static_cast<int32_t>(mask.input_yuv_mask_flag) << std::endl;
        return CHECK_FAILED;
    }
    return avs_mask_check(model, mask, lut_input);
}

int32_t avs_image_size_check(const cal& model)
{
    const unsigned long count = model.num_cams();
    // Comparing each camera with the next is enough to show that all are equal. The condition is
    // written as i + 1 < count because count - 1 would wrap around for an unsigned count of 0.
    for (unsigned long i = 0; i + 1 < count; ++i) {
        if (model.cam_height(i) != model.cam_height(i + 1)) {
            std::cout << "all the camera height size must be same, got: " << model.cam_height(i) << "!="
                      << model.cam_height(i + 1) << std::endl;
            return CHECK_FAILED;
        }
        if (model.cam_width(i) != model.cam_width(i + 1)) {
            std::cout << "all the camera width size must be same, got: " << model.cam_width(i) << "!="
                      << model.cam_width(i + 1) << std::endl;
            return CHECK_FAILED;
        }
    }
    // All sizes are equal by now, so testing camera 0 covers the rig. Both limits are included: a
    // height of 540 passes, 539 does not.
    const int32_t height = model.cam_height(0);
    if (height < MIN_IMAGE_HEIGHT || height > MAX_IMAGE_SIZE) {
        std::cout << "height size must be [540, 8192], got: " << height << std::endl;
        return CHECK_FAILED;
    }
    const int32_t width = model.cam_width(0);
    if (width < MIN_IMAGE_WIDTH || width > MAX_IMAGE_SIZE) {
        std::cout << "width size must be [720, 8192], got: " << width << std::endl;
        return CHECK_FAILED;
    }
    return CHECK_OK;
}

int32_t avs_finetuning_check(int width, int height, unsigned long camera_count,
                             ot_avs_fine_tuning fine_tuning)
{
    if (!is_boolean(fine_tuning.fine_tuning_en)) {
        std::cout << "FineTuningEn should be TRUE or FALSE, which got:"
                  << static_cast<int32_t>(fine_tuning.fine_tuning_en) << std::endl;
        return CHECK_FAILED;
    }
    // With fine tuning off, the adjust entries are not looked at and may hold any values.
    if (fine_tuning.fine_tuning_en == 0) {
        return CHECK_OK;
    }
    for (unsigned long i = 0; i < examined_cameras(camera_count); ++i) {
        const ot_avs_adjust& adjust = fine_tuning.adjust[i];
        // The cast turns a negative value into a large unsigned one, so -1 fails just as 2 does.
        if (!is_boolean(static_cast<uint32_t>(adjust.adjust_enable))) {
            std::cout << "adjust[" << i << "].adjust_enable should be TRUE or FALSE, which got:"
                      << adjust.adjust_enable << std::endl;
            return CHECK_FAILED;
        }
        // A camera that is switched off is skipped before its offsets and angles are read, so they
        // may be out of range.
        if (adjust.adjust_enable == 0) {
            continue;
        }
        const int32_t result = adjust_check(i, adjust, width, height);
        if (result != CHECK_OK) {
            return result;
        }
    }
    return CHECK_OK;
}

int32_t avs_mask_check(const cal& model, const ot_avs_lut_mask& mask,
                       const ot_avs_lut_generate_input* /*lut_input*/)
{
    // The mask arrays have a fixed length too, so the same limit applies here as for fine tuning.
    const unsigned long count = examined_cameras(model.num_cams());
    // With supplied masks each examined camera needs its own address, even when same_mask is 1.
    if (mask.input_yuv_mask_flag == 1) {
        for (unsigned long i = 0; i < count; ++i) {
            if (mask.mask_vir_addr[i] == 0) {
                std::cout << "mask_vir_addr[" << i << "] should not be NULL." << std::endl;
                return CHECK_FAILED;
            }
        }
        // Shape settings are not checked in this mode, so a bad mask_cfg entry does not fail the
        // request.
        return CHECK_OK;
    }
    // Without supplied masks only the first address is required; those of the other cameras may be
    // zero.
    if (mask.mask_vir_addr[0] == 0) {
        std::cout << "mask_vir_addr[0] should not be NULL, which got:" << mask.mask_vir_addr[0] << std::endl;
        return CHECK_FAILED;
    }
    // A shared mask uses entry 0 alone: with four cameras, one setting is checked when same_mask
    // is 1 and four when it is 0.
    const unsigned long settings = mask.same_mask == 1 ? 1 : count;
    for (unsigned long i = 0; i < settings; ++i) {
        const int32_t result = mask_cfg_check(i, mask.mask_cfg[i]);
        if (result != CHECK_OK) {
            return result;
        }
    }
    return CHECK_OK;
}
