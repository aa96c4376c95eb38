/*
 * Measures how many pixels each camera spends on a degree where cameras overlap, and turns these
 * figures into scale factors for the bands. seam_pixels_per_degree walks the LUT grid and collects
 * local scales from samples that at least two cameras cover, then reduces each camera's list to
 * its median. lens_band_scales takes those medians and returns either all ones or the ratios to
 * the rig's middle value.
 */
#include "autotune_search/lens_scales.h"

#include "stitch_view/cube_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace autotune {

namespace {

constexpr int sample_stride = 4;

// Takes a copy because nth_element reorders it. For an even count this is the upper of the two
// middle values, so 1, 2, 3, 4 gives 3, not 2.5.
double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool covered(const lut_word& sample, int width, int height)
{
    return sample.weight > 0 && avs::inside_image(sample.x, sample.y, width, height);
}

// Pixels per degree between sample (t, m) of a face and its neighbours
// along both grid axes, as camera's LUT places them; nothing where a
// neighbour is not covered.
void add_local_scales(const lut_words& lut, int width, int height, ot_avs_lut_accuracy accuracy, int face, int t,
                      int m, std::vector<double>& scales)
{
    const lut_word here = decode_lut_word(lut[avs::lut_word_index(face, t, m)]);
    const Eigen::Vector3d direction =
        avs::face_direction(face, avs::grid_value(accuracy, m), avs::grid_value(accuracy, t));
    for (const auto& [dt, dm] : {std::pair{0, 1}, std::pair{1, 0}}) {
        const lut_word next = decode_lut_word(lut[avs::lut_word_index(face, t + dt, m + dm)]);
        if (!covered(next, width, height)) {
            continue;
        }
        const Eigen::Vector3d other =
            avs::face_direction(face, avs::grid_value(accuracy, m + dm), avs::grid_value(accuracy, t + dt));
        // Rounding can push the dot product of two nearly equal unit vectors just above 1, where
        // acos gives NaN; the clamp prevents that.
        const double degrees = std::acos(std::clamp(direction.dot(other), -1.0, 1.0)) * 180.0 / std::numbers::pi;
        scales.push_back(std::hypot(next.x - here.x, next.y - here.y) / degrees);
    }
}

} // namespace

std::vector<double> seam_pixels_per_degree(const std::vector<lut_words>& luts, int width, int height,
                                           ot_avs_lut_accuracy accuracy)
{
    const avs::lut_face_span span = avs::lut_face_span_of(accuracy);
    std::vector<std::vector<double>> scales(luts.size());
    for (int face = 0; face < avs::lut_face_count; ++face) {
        // Both loops stop before span.last, so the neighbours at t + 1 and m + 1 never go past it.
        for (int t = span.first; t < span.last; t += sample_stride) {
            for (int m = span.first; m < span.last; m += sample_stride) {
                const std::size_t word = avs::lut_word_index(face, t, m);
                std::size_t covering = 0;
                for (const lut_words& lut : luts) {
                    covering += covered(decode_lut_word(lut[word]), width, height) ? 1 : 0;
                }
                // A sample seen by fewer than two cameras lies on no seam, and its scale would
                // pull the median towards parts of the lens that the seam score does not read.
                if (covering < 2) {
                    continue;
                }
                for (std::size_t camera = 0; camera < luts.size(); ++camera) {
                    if (covered(decode_lut_word(luts[camera][word]), width, height)) {
                        add_local_scales(luts[camera], width, height, accuracy, face, t, m, scales[camera]);
                    }
                }
            }
        }
    }
    std::vector<double> result;
    for (std::vector<double>& camera : scales) {
        result.push_back(median(std::move(camera)));
    }
    return result;
}

std::vector<double> lens_band_scales(const std::vector<double>& pixels_per_degree)
{
    const std::vector<double> one(pixels_per_degree.size(), 1.0);
    const auto [lowest, highest] = std::minmax_element(pixels_per_degree.begin(), pixels_per_degree.end());
    // The test for empty comes first because the iterators may not be dereferenced then. Writing
    // it as not greater than 0 also catches a NaN in lowest. Scales of 10, 10 and 14 stay within
    // the factor and give all ones; 10, 10 and 20 exceed it and, over the median 10, give 1, 1 and
    // 2.
    if (pixels_per_degree.empty() || !(*lowest > 0.0) || *highest <= std::numbers::sqrt2 * *lowest) {
        return one;
    }
    const double middle = median(pixels_per_degree);
    std::vector<double> scales;
    for (const double camera : pixels_per_degree) {
        scales.push_back(camera / middle);
    }
    return scales;
}

} // namespace autotune
