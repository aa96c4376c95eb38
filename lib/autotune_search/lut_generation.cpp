/*
 * Generates LUTs for the whole rig, for one camera with trial values, or just for chosen words of
 * one camera. Whole LUTs go through generate, and chosen words through a sampler cached per
 * stitching distance. Both paths share one mask buffer, which is drawn by the first successful
 * request and only read afterwards, and one atomic count of generations. Before each piece of work
 * the watch is called with that count and can stop a search by throwing. A refusal by the
 * generator becomes an autotune_error.
 */
#include "autotune_search/lut_generation.h"

#include "autotune_search/autotune_error.h"
#include "rig/rig_request.h"

#include <string>

namespace autotune {

namespace {

// The order of the members matters here: the values are passed by position, still in hundredths.
ot_avs_adjust adjustment(const tune_hundredths& values)
{
    return {1,
            values[static_cast<std::size_t>(parameter::yaw)],
            values[static_cast<std::size_t>(parameter::pitch)],
            values[static_cast<std::size_t>(parameter::roll)],
            values[static_cast<std::size_t>(parameter::offset_x)],
            values[static_cast<std::size_t>(parameter::offset_y)]};
}

std::string rig_refusal(float stitch_distance, int32_t result)
{
    return "the generator refused the rig at stitching distance " + std::to_string(stitch_distance) + " (result " +
           std::to_string(result) + ")";
}

std::string camera_refusal(unsigned camera, const tune_hundredths& values, int32_t result)
{
    return "the generator refused camera " + std::to_string(camera) + " with --tune " + tune_argument(camera, values) +
           " (result " + std::to_string(result) + ")";
}

} // namespace

// The returned watch refers to the flag and does not copy it, so the flag must live as long as the
// generator that holds the watch.
generation_watch cancel_when(const std::atomic<bool>& cancel)
{
    return [&cancel](unsigned long) {
        if (cancel.load()) {
            throw search_cancelled();
        }
    };
}

lut_generator::lut_generator(const avs::calibration_rig& rig, ot_avs_lut_accuracy accuracy, generation_watch watch)
    : rig_(rig), accuracy_(accuracy), watch_(std::move(watch)),
      mask_(static_cast<std::size_t>(rig.width()) * static_cast<std::size_t>(rig.height()), 0)
{
}

// The request is a copy, so its mask pointer can be set to a local here without touching the
// caller's input; the local lives until the generator returns.
int32_t lut_generator::generate(ot_avs_lut_generate_input request, const uint64_t* addresses) const
{
    if (watch_) {
        watch_(generations_.load());
    }
    ot_avs_lut_mask mask =
        avs::whole_image_mask(rig_.cameras(), rig_.width(), rig_.height(), reinterpret_cast<uintptr_t>(mask_.data()));
    request.mask = &mask;
    // The first request holds the lock while it draws the mask, so concurrent requests wait for it
    // and then read the finished buffer. The second check is for those that waited. Once the mask
    // is drawn, requests skip the lock and run in parallel.
    if (!mask_drawn_.load()) {
        const std::lock_guard<std::mutex> drawing(drawing_);
        if (!mask_drawn_.load()) {
            const int32_t result = hi_mpi_avs_lut_generate(&request, addresses);
            // Only a successful request marks the mask as drawn; after a failure the next request
            // draws it again.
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
    // Counted before the call, so a refused or cancelled request is included and the watch sees
    // the new total.
    generations_ += rig_.cameras();
    const int32_t result = generate(input, addresses);
    if (result != 0) {
        throw autotune_error(rig_refusal(stitch_distance, result), result);
    }
}

void lut_generator::generate_camera(unsigned camera, const tune_hundredths& values, float stitch_distance,
                                    lut_words& lut) const
{
    ot_avs_lut_generate_input input = avs::rig_request(rig_.type(), rig_.block(), stitch_distance, accuracy_);
    avs::tune_camera(input, camera, adjustment(values));
    lut.resize(avs::lut_word_count);
    // Only the tuned camera gets a buffer; the other slots stay 0.
    uint64_t addresses[OT_AVS_MAX_CAMERA_NUM] = {};
    addresses[camera] = reinterpret_cast<uintptr_t>(lut.data());
    ++generations_;
    const int32_t result = generate(input, addresses);
    if (result != 0) {
        throw autotune_error(camera_refusal(camera, values, result), result);
    }
}

// The lock is held through creation, so threads asking for the same new distance build one
// sampler. The reference stays valid after the lock is released, because the sampler lives behind
// a unique_ptr in the cache.
const avs_lut_sampler& lut_generator::sampler(float stitch_distance) const
{
    const std::lock_guard<std::mutex> hold(samplers_lock_);
    // The key is the exact float, so distances that differ by a rounding get separate samplers. If
    // creation fails, the entry stays empty and a later call tries again.
    std::unique_ptr<avs_lut_sampler>& sampler = samplers_[stitch_distance];
    if (!sampler) {
        ot_avs_lut_generate_input request = avs::rig_request(rig_.type(), rig_.block(), stitch_distance, accuracy_);
        const uint64_t buffer = reinterpret_cast<uintptr_t>(mask_.data());
        ot_avs_lut_mask mask = avs::whole_image_mask(rig_.cameras(), rig_.width(), rig_.height(), buffer);
        request.mask = &mask;
        // The sampler reads the mask buffer from now on: drawn once, never
        // again while requests may read it.
        const std::lock_guard<std::mutex> drawing(drawing_);
        mask.input_yuv_mask_flag = mask_drawn_.load() ? 1 : 0;
        const int32_t result = avs_lut_sampler::create(&request, sampler);
        if (result != 0) {
            throw autotune_error(rig_refusal(stitch_distance, result), result);
        }
        mask_drawn_.store(true);
    }
    return *sampler;
}

void lut_generator::generate_camera_words(unsigned camera, const tune_hundredths& values, float stitch_distance,
                                          const std::vector<uint32_t>& positions, uint64_t* words) const
{
    const avs_lut_sampler& words_of = sampler(stitch_distance);
    // The value returned by the increment goes to the watch, so parallel trials each report a
    // different count.
    const unsigned long generations = ++generations_;
    if (watch_) {
        watch_(generations);
    }
    const int32_t result = words_of.words(camera, adjustment(values), positions.data(), positions.size(), words);
    if (result != 0) {
        throw autotune_error(camera_refusal(camera, values, result), result);
    }
}

} // namespace autotune
