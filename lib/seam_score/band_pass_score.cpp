/*
 * Scores a finished rig from its LUT files and camera images. It loads every LUT, reduces each
 * image to one contrast-normalised band-pass plane in parallel, then builds a camera_seam per
 * camera and scores that camera's own LUT with it. Each overlap is therefore measured from both
 * sides, once for either camera.
 */
#include "seam_score/band_pass_score.h"

#include "image/parallel_for.h"
#include "input_error/input_error.h"
#include "lut_file/lut_file.h"
#include "seam_score/band_pass.h"
#include "seam_score/camera_seam.h"

#include <algorithm>

namespace avs {
namespace {

constexpr std::size_t narrowest_band = 0;
constexpr int reference_width = 2688;

lut_words read_words(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = read_lut_bytes(path);
    lut_words words(lut_word_count);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = lut_word_at(bytes.data(), i);
    }
    return words;
}

} // namespace

std::vector<band_pass_camera_score> band_pass_scores(const std::string& lut_prefix,
                                                     const std::vector<rgb_image>& images, ot_avs_lut_accuracy accuracy,
                                                     pixel_centres centres, unsigned threads)
{
    if (images.empty() || images.size() > 8) {
        throw input_error("a rig has 1 to 8 cameras, got " + std::to_string(images.size()) + " images");
    }
    std::vector<lut_words> luts;
    for (std::size_t camera = 0; camera < images.size(); ++camera) {
        luts.push_back(read_words(lut_file_name(lut_prefix, static_cast<int>(camera))));
        if (images[camera].width != images[0].width || images[camera].height != images[0].height) {
            throw input_error("camera image " + std::to_string(camera) + " differs in size from camera 0's");
        }
    }
    const int width = images[0].width;
    const double scale = static_cast<double>(width) / reference_width;
    // Scales follow the image width but have lower limits. At width 1344 the scale is 0.5, so fine
    // is 0.75 rather than 0.5, coarse is 3 rather than 2, and margin is 8.
    const band narrow{std::max(0.75, scale), std::max(3.0, 4.0 * scale)};
    const double margin = std::max(2.0, 16.0 * scale);
    std::vector<std::vector<plane>> bands(images.size());
    parallel_for(images.size(), threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t camera = first; camera < last; ++camera) {
            // Each camera writes only its own entry of bands, which was sized beforehand, so the
            // threads need no lock.
            bands[camera] = {band_pass(luminance(images[camera]), narrow)};
            normalise_contrast(bands[camera][narrowest_band], static_cast<int>(margin));
        }
    });
    // Stride 1 uses the full LUT grid, and the empty band list selects all bands, here just the
    // one.
    const seam_geometry geometry{accuracy, 1, margin, centres, {}};
    std::vector<band_pass_camera_score> scores;
    for (unsigned camera = 0; camera < images.size(); ++camera) {
        const camera_seam seam(camera, luts, bands, geometry);
        const seam_scores score = seam.score(luts[camera]);
        // Without pairs the seam score is infinite; it is reported as 0 here, so pairs must be
        // read to tell this from a perfect match.
        scores.push_back({static_cast<int>(camera), score.pairs, score.pairs > 0 ? score.per_band[narrowest_band] : 0.0});
    }
    return scores;
}

} // namespace avs
