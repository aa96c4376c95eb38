/*
 * Pairs each band's camera_seam with a trial_evaluator built on it, both at the band's own sample
 * stride, so that callers choose a coarse or fine search by band index alone.
 */
#include "autotune_search/camera_trials.h"

#include "autotune_search/tune_search.h"
#include "rig/calibration_rig.h"

namespace autotune {

int band_stride(std::size_t b, std::size_t n)
{
    return b == 0 && n >= 4 ? 8 : 4;
}

camera_trials::camera_trials(const lut_generator& generator, unsigned camera, const std::vector<lut_words>& luts,
                             const std::vector<std::vector<plane>>& band_images, float stitch_distance,
                             unsigned threads, int narrowest_stride)
{
    // With no images there are no bands, and front() is not called on an empty vector.
    const std::size_t bands = band_images.empty() ? 0 : band_images.front().size();
    for (std::size_t b = 0; b < bands; ++b) {
        const seam_geometry geometry{generator.accuracy(), b + 1 == bands ? narrowest_stride : band_stride(b, bands),
                                     seam_margin(generator.rig().width()),
                                     avs::pixel_centres_of(generator.rig().type()), {b}};
        seams_.push_back(std::make_unique<camera_seam>(camera, luts, band_images, geometry));
        // The seam is held through a unique_ptr, so the reference handed over here stays valid
        // while seams_ grows.
        evaluators_.push_back(std::make_unique<trial_evaluator>(generator, *seams_.back(), stitch_distance, threads));
    }
}

unsigned long camera_trials::generations() const
{
    unsigned long sum = 0;
    for (const auto& evaluator : evaluators_) {
        sum += evaluator->generations();
    }
    return sum;
}

} // namespace autotune
