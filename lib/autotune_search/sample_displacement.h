// How far apart two LUTs of camera N put the samples of its seams, in pixels:
// what the eye sees of a change of tuning, with no image involved. Over the
// seam samples the reference LUT covers, each weighed by its pairs (as the
// score counts them), the root mean square of the distance between the two
// positions.
//
// And the same to first order in the fine-tuning values: the derivatives of
// every sample position by each free value (forward differences of the
// generator's own LUT words), from which the displacement of any small
// change of the values follows without a LUT.
#pragma once

#include "autotune_search/search_types.h"
#include "autotune_search/tune_values.h"

#include <Eigen/Dense>

#include <cstdint>
#include <vector>

namespace autotune {

class sample_displacement {
public:
    // words: the reference LUT's words at the seam's word_positions().
    sample_displacement(const camera_seam& seam, const std::vector<uint64_t>& words);

    // Root mean square displacement of these words' positions from the
    // reference's, in pixels.
    double rms(const std::vector<uint64_t>& words) const;

private:
    struct weighed_sample {
        uint32_t sample;
        double weight;
        double x;
        double y;
    };
    std::vector<weighed_sample> samples_;
    double total_weight_ = 0.0;
};

// Sample positions to first order around values: for every free value, in
// the order of the five, the change of each sample's x and y per degree or
// pixel.
class position_derivatives {
public:
    // centre: the words at the point; moved[j]: the words with free value j
    // moved by steps[j] (degrees or pixels). A sample counts where the centre
    // covers it and every moved LUT places it inside the image.
    position_derivatives(const camera_seam& seam, const std::vector<uint64_t>& centre,
                         const std::vector<std::vector<uint64_t>>& moved, const std::vector<double>& steps);

    std::size_t axes() const { return axes_; }
    bool usable(std::size_t sample) const { return usable_[sample] != 0; }
    // d x / d value j and d y / d value j at sample.
    double dx(std::size_t axis, std::size_t sample) const { return dx_[axis][sample]; }
    double dy(std::size_t axis, std::size_t sample) const { return dy_[axis][sample]; }

    // G with delta' G delta the mean squared displacement (weighed as in
    // sample_displacement) of the change delta of the free values.
    const Eigen::MatrixXd& displacement_form() const { return form_; }

private:
    std::size_t axes_;
    std::vector<uint8_t> usable_;
    std::vector<std::vector<double>> dx_;
    std::vector<std::vector<double>> dy_;
    Eigen::MatrixXd form_;
};

} // namespace autotune
