/*
 * Turns LUT words into pixel distances between seam sample positions. One class keeps the decoded
 * positions of a reference LUT and compares later word lists against them; the other divides the
 * shifts between a centre LUT and its moved LUTs by their steps and sums the products into a
 * quadratic form. Both weigh a sample by its seam pairs and take word lists in the seam's own
 * sample order, so an index means the same sample in each list.
 */
#include "autotune_search/sample_displacement.h"

#include <cmath>

namespace autotune {

sample_displacement::sample_displacement(const camera_seam& seam, const std::vector<uint64_t>& words)
{
    for (std::size_t s = 0; s < words.size(); ++s) {
        if (!seam.covers_sample(words[s])) {
            continue;
        }
        const lut_word sample = decode_lut_word(words[s]);
        const double weight = seam.pairs_at(s);
        samples_.push_back({static_cast<uint32_t>(s), weight, sample.x, sample.y});
        total_weight_ += weight;
    }
}

double sample_displacement::rms(const std::vector<uint64_t>& words) const
{
    double sum = 0.0;
    for (const weighed_sample& reference : samples_) {
        const lut_word sample = decode_lut_word(words[reference.sample]);
        const double dx = sample.x - reference.x;
        const double dy = sample.y - reference.y;
        sum += reference.weight * (dx * dx + dy * dy);
    }
    // Dividing by the weights gives a mean: weights 1 and 3 with shifts of 2 and 0 pixels give
    // sqrt(4 / 4) = 1. With no covered sample the result is 0.
    return total_weight_ > 0.0 ? std::sqrt(sum / total_weight_) : 0.0;
}

position_derivatives::position_derivatives(const camera_seam& seam, const std::vector<uint64_t>& centre,
                                           const std::vector<std::vector<uint64_t>>& moved,
                                           const std::vector<double>& steps)
    : axes_(steps.size()), usable_(centre.size(), 0), dx_(steps.size(), std::vector<double>(centre.size(), 0.0)),
      dy_(steps.size(), std::vector<double>(centre.size(), 0.0)),
      form_(Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(steps.size()), static_cast<Eigen::Index>(steps.size())))
{
    double total_weight = 0.0;
    const auto n = static_cast<Eigen::Index>(axes_);
    for (std::size_t s = 0; s < centre.size(); ++s) {
        if (!seam.covers_sample(centre[s])) {
            continue;
        }
        const lut_word at = decode_lut_word(centre[s]);
        bool inside = true;
        // Stops at the first moved LUT that loses the sample. Derivatives written up to then stay
        // in dx_ and dy_, so their values mean something only where usable() is true.
        for (std::size_t j = 0; j < axes_ && inside; ++j) {
            const lut_word shifted = decode_lut_word(moved[j][s]);
            inside = shifted.weight > 0;
            dx_[j][s] = (shifted.x - at.x) / steps[j];
            dy_[j][s] = (shifted.y - at.y) / steps[j];
        }
        if (!inside) {
            continue;
        }
        usable_[s] = 1;
        const double weight = seam.pairs_at(s);
        total_weight += weight;
        for (Eigen::Index i = 0; i < n; ++i) {
            for (Eigen::Index k = 0; k < n; ++k) {
                const auto a = static_cast<std::size_t>(i);
                const auto b = static_cast<std::size_t>(k);
                // The entry pairs the shifts of two values, which keeps the form symmetric. One
                // value with dx 3 and dy 4 at every sample gives 25, so a change of 0.1 has a mean
                // square of 0.25, or 0.5 pixel.
                form_(i, k) += weight * (dx_[a][s] * dx_[b][s] + dy_[a][s] * dy_[b][s]);
            }
        }
    }
    if (total_weight > 0.0) {
        form_ /= total_weight;
    }
}

} // namespace autotune
