/*
 * Builds the generator's requests for a rig and turns its refusals into autotune_error. The
 * constructor draws one whole-image mask, and every later request hands that same mask back as a
 * supplied one. Full LUTs are made for the whole rig or for one camera with trial values; single
 * words come from samplers, cached by stitching distance. Requests hold raw addresses of the mask,
 * the calibration block and the LUT buffers, so these must stay in place until a call returns.
 */
#include "lut_generation.h"

#include "autotune_error.h"
#include "avs_mask.h"

namespace autotune {

namespace {

// Copies the stored hundredths as they are, without scaling. The fields not set here stay zero.
ot_avs_adjust adjustment(const tune_hundredths& values)
{
    ot_avs_adjust adjust{};
    adjust.adjust_enable = 1;
    adjust.yaw = values[static_cast<std::size_t>(parameter::yaw)];
    adjust.pitch = values[static_cast<std::size_t>(parameter::pitch)];
    adjust.roll = values[static_cast<std::size_t>(parameter::roll)];
    adjust.offset_x = values[static_cast<std::size_t>(parameter::offset_x)];
    adjust.offset_y = values[static_cast<std::size_t>(parameter::offset_y)];
    return adjust;
}

std::string rig_refusal(float stitch_distance, int32_t result)
{
    return "the generator refused the rig at stitching distance " + std::to_string(stitch_distance) + " (result " +
           std::to_string(result) + ")";
}

std::string refusal(unsigned camera, const tune_hundredths& values, int32_t result)
{
    return "the generator refused camera " + std::to_string(camera) + " with --tune " + tune_argument(camera, values) +
           " (result " + std::to_string(result) + ")";
}

// Centres a rectangle with half extents on the image: 1920x1080 gives 960 and 540. Every camera's
// address points to the one buffer. supplied tells whether the generator is to draw the mask or
// read what the buffer already holds.
ot_avs_lut_mask whole_image_mask(int width, int height, const uint16_t* buffer, bool supplied)
{
    ot_avs_lut_mask mask{};
    mask.same_mask = 1;
    mask.input_yuv_mask_flag = supplied ? 1 : 0;
    mask.mask_cfg[0] = ot_avs_mask_cfg{0, 0, 0, static_cast<uint32_t>(width / 2), static_cast<uint32_t>(height / 2)};
    for (uint64_t& address : mask.mask_vir_addr) {
        address = reinterpret_cast<uintptr_t>(buffer);
    }
    return mask;
}

} // namespace

lut_generator::lut_generator(const rig_calibration& rig, ot_avs_lut_accuracy accuracy)
    : rig_(rig), accuracy_(accuracy),
      mask_(static_cast<std::size_t>(rig.width()) * static_cast<std::size_t>(rig.height()), 0)
{
    // Drawn into mask_ through its address, with supplied false. It has to happen here, before any
    // request, because supplied_mask promises a finished mask; afterwards the buffer is only read,
    // so calls can share it.
    const ot_avs_lut_mask drawn = whole_image_mask(rig.width(), rig.height(), mask_.data(), false);
    double maximum = 0.0;
    if (avs_mask_build(drawn, rig.width(), rig.height(), 0, maximum) != 0) {
        throw autotune_error("the whole-image mask of " + std::to_string(rig.width()) + "x" +
                             std::to_string(rig.height()) + " pixels could not be drawn");
    }
}

ot_avs_lut_mask lut_generator::supplied_mask() const
{
    return whole_image_mask(rig_.width(), rig_.height(), mask_.data(), true);
}

// Stores a pointer to the caller's mask, which must therefore live until the generator has
// returned. That is why each caller keeps the mask in a local of its own.
ot_avs_lut_generate_input lut_generator::request(ot_avs_lut_mask& mask, float stitch_distance) const
{
    ot_avs_lut_generate_input input{};
    input.type = rig_.type();
    input.file_input_vir_addr = reinterpret_cast<uintptr_t>(rig_.block());
    input.mask = &mask;
    input.stitch_distance = stitch_distance;
    input.lut_accuracy = accuracy_;
    return input;
}

// Reuses the buffers in luts where they already have the right size. If the generator refuses,
// luts may have been resized, so its contents should not be used after the exception.
void lut_generator::generate_rig(float stitch_distance, std::vector<lut_words>& luts) const
{
    ot_avs_lut_mask mask = supplied_mask();
    const ot_avs_lut_generate_input input = request(mask, stitch_distance);
    luts.resize(rig_.cameras());
    uint64_t addresses[OT_AVS_MAX_CAMERA_NUM] = {};
    for (unsigned camera = 0; camera < rig_.cameras(); ++camera) {
        luts[camera].resize(lut_word_count);
        addresses[camera] = reinterpret_cast<uintptr_t>(luts[camera].data());
    }
    // Counted before the call, one per camera, so refused requests are included.
    generations_ += rig_.cameras();
    const int32_t result = hi_mpi_avs_lut_generate(&input, addresses);
    if (result != 0) {
        throw autotune_error(rig_refusal(stitch_distance, result), result);
    }
}

void lut_generator::generate_camera(unsigned camera, const tune_hundredths& values, float stitch_distance,
                                    lut_words& lut) const
{
    ot_avs_lut_mask mask = supplied_mask();
    ot_avs_lut_generate_input input = request(mask, stitch_distance);
    input.fine_tuning.fine_tuning_en = 1;
    // Only this camera gets an adjustment and, below, an output address; the other addresses stay
    // 0, which leaves those cameras out.
    input.fine_tuning.adjust[camera] = adjustment(values);
    lut.resize(lut_word_count);
    uint64_t addresses[OT_AVS_MAX_CAMERA_NUM] = {};
    addresses[camera] = reinterpret_cast<uintptr_t>(lut.data());
    ++generations_;
    const int32_t result = hi_mpi_avs_lut_generate(&input, addresses);
    if (result != 0) {
        throw autotune_error(refusal(camera, values, result), result);
    }
}

// Returns the sampler of a distance, building it on first use. The lock is held while building, so
// two threads asking for the same distance don't both build it. The key is the exact float:
// distances that differ in the last bit get separate samplers.
const avs_lut_sampler& lut_generator::sampler(float stitch_distance) const
{
    const std::lock_guard<std::mutex> hold(samplers_lock_);
    std::unique_ptr<avs_lut_sampler>& sampler = samplers_[stitch_distance];
    if (!sampler) {
        ot_avs_lut_mask mask = supplied_mask();
        const ot_avs_lut_generate_input input = request(mask, stitch_distance);
        const int32_t result = avs_lut_sampler::create(&input, sampler);
        if (result != 0) {
            throw autotune_error(rig_refusal(stitch_distance, result), result);
        }
    }
    return *sampler;
}

// Gives the LUT words at the listed positions without making the whole LUT. words must have room
// for positions.size() values. The lock is released once the sampler is found, so the sampling
// itself can run on several threads.
void lut_generator::generate_camera_words(unsigned camera, const tune_hundredths& values, float stitch_distance,
                                          const std::vector<uint32_t>& positions, uint64_t* words) const
{
    const avs_lut_sampler& words_of = sampler(stitch_distance);
    // Counts as one generation however few positions are asked for.
    ++generations_;
    const int32_t result = words_of.words(camera, adjustment(values), positions.data(), positions.size(), words);
    if (result != 0) {
        throw autotune_error(refusal(camera, values, result), result);
    }
}

} // namespace autotune
