/*
 * Prepares the band-pass images of all cameras in parallel, one result entry per camera, so that
 * threads never write to the same entry.
 */
#include "seam_score/camera_bands.h"

#include "image/parallel_for.h"

namespace avs {

std::vector<std::vector<plane>> camera_band_images(const std::vector<rgb_image>& images,
                                                   const std::vector<band>& bands, int margin, unsigned threads,
                                                   const std::vector<double>& camera_scales)
{
    std::vector<std::vector<plane>> result(images.size());
    parallel_for(images.size(), threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t camera = first; camera < last; ++camera) {
            std::vector<band> own = bands;
            // Cameras beyond the end of camera_scales keep the common bands, which covers the
            // empty default. A factor of 0.5 turns a band of 1 to 4 into 0.5 to 2; the margin is
            // not scaled.
            if (camera < camera_scales.size()) {
                for (band& scales : own) {
                    scales = {scales.fine * camera_scales[camera], scales.coarse * camera_scales[camera]};
                }
            }
            result[camera] = band_pass_set(luminance(images[camera]), own);
            for (plane& image : result[camera]) {
                normalise_contrast(image, margin);
            }
        }
    });
    return result;
}

} // namespace avs
