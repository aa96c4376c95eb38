/*
 * Minimises one band's score over the free values by damped normal equations. run scores the
 * start, then for each step makes derivatives if the old ones are too far away, builds the
 * equations from the current words and tries ever shorter steps until one lowers the score. The
 * words of the best values travel with its score, because both the next equations and the next
 * derivatives are computed from them. Values are kept in whole hundredths, while steps and
 * derivatives are in degrees and pixels.
 */
#include "autotune_search/least_squares_stage.h"

#include <Eigen/Dense>

#include <cmath>

namespace autotune {

namespace {

// Limits the accepted steps; rejected tries within a step are bounded by max_damping and the
// generation limit.
constexpr int max_steps = 12;
constexpr double first_damping = 1e-3;
constexpr double max_damping = 1e4;
// Steps of the forward differences: 0.1 degree, 1 pixel.
constexpr int32_t angle_difference = 10;
constexpr int32_t offset_difference = 100;
// The derivatives are made again when a value has moved this far from where
// they were made (hundredths of degrees, of pixels).
constexpr int32_t angle_reach = 25;
constexpr int32_t offset_reach = 250;

int32_t difference_of(parameter p)
{
    return is_angle(p) ? angle_difference : offset_difference;
}

// Holds the state of a single run: the derivatives are moved into the result at its end, so each
// run needs a new object. The settings are held by reference.
class least_squares {
public:
    least_squares(trial_evaluator& trials, const least_squares_settings& settings)
        : trials_(trials), settings_(settings), n_(static_cast<Eigen::Index>(settings.axes.size()))
    {
    }

    least_squares_result run(const tune_hundredths& start)
    {
        least_squares_result result;
        std::vector<std::vector<uint64_t>> words;
        result.best = start;
        result.score = trials_.evaluate_words({start}, words).front().per_band[settings_.band];
        result.words = std::move(words.front());
        double damping = first_damping;
        for (int step = 0; step < max_steps; ++step) {
            // With no room for new derivatives the stage ends on the best values so far, and older
            // derivatives, if there are any, still serve the uncertainty.
            if (needs_derivatives(result.best) && !make_derivatives(result)) {
                break;
            }
            Eigen::MatrixXd normal;
            Eigen::VectorXd gradient;
            equations(result.words, normal, gradient);
            bool moved = false;
            // The equations stay the same through these tries, because the best values have not
            // changed; only the damping grows.
            while (damping <= max_damping && room_for(1)) {
                const tune_hundredths next = stepped(result.best, normal, gradient, damping);
                // The step rounded to nothing, was clamped away or was not finite. Scoring the
                // same values again would spend a generation and could not lower the score.
                if (next == result.best) {
                    break;
                }
                const seam_scores scores = trials_.evaluate_words({next}, words).front();
                if (scores.per_band[settings_.band] < result.score) {
                    result.best = next;
                    result.score = scores.per_band[settings_.band];
                    result.words = std::move(words.front());
                    // The damping carries over to the next step: success at 1e-3 makes it start at
                    // 1e-4, closer to a full Gauss-Newton step. The floor keeps it large enough to
                    // grow back within a few rejections.
                    damping = std::max(damping / 10.0, 1e-7);
                    moved = true;
                    break;
                }
                damping *= 10.0;
            }
            if (!moved) {
                break;
            }
        }
        if (derivatives_) {
            // The uncertainty reads derivatives_, so it has to be computed before they are moved
            // out.
            result.uncertainty = uncertainty(result);
            result.derivatives = std::move(derivatives_);
        }
        return result;
    }

private:
    bool room_for(std::size_t generations) const
    {
        // The limit is compared with the evaluator's running total, so trials made before this
        // stage count against it too.
        return trials_.generations() + generations <= settings_.generation_limit;
    }

    bool needs_derivatives(const tune_hundredths& at) const
    {
        if (!derivatives_) {
            return true;
        }
        for (const parameter p : settings_.axes) {
            const auto i = static_cast<std::size_t>(p);
            // One value beyond its reach is enough. An angle moved by exactly 25 hundredths still
            // keeps the derivatives, and 26 renews them.
            if (std::abs(at[i] - derivatives_at_[i]) > (is_angle(p) ? angle_reach : offset_reach)) {
                return true;
            }
        }
        return false;
    }

    bool make_derivatives(const least_squares_result& at)
    {
        if (!room_for(settings_.axes.size())) {
            return false;
        }
        derivatives_.emplace(derivatives_at(trials_, at.best, at.words, settings_.axes, settings_.limits));
        derivatives_at_ = at.best;
        return true;
    }

    // The normal equations of the pairs' differences at these words: normal
    // = sum over pairs of a a', gradient = sum of difference times a, with a
    // the change of a pair's difference per unit of each free value.
    void equations(const std::vector<uint64_t>& words, Eigen::MatrixXd& normal, Eigen::VectorXd& gradient) const
    {
        normal = Eigen::MatrixXd::Zero(n_, n_);
        gradient = Eigen::VectorXd::Zero(n_);
        Eigen::VectorXd a(n_);
        for (const camera_seam::linear_sample& sample : trials_.seam().linearise(words.data(), settings_.band)) {
            // A sample without usable derivatives is left out of both sums, so that normal and
            // gradient describe the same pairs.
            if (!derivatives_->usable(sample.sample)) {
                continue;
            }
            for (Eigen::Index j = 0; j < n_; ++j) {
                const auto axis = static_cast<std::size_t>(j);
                // Chain rule: the band's change per pixel times the sample's movement in pixels
                // per degree or per pixel of the free value.
                a[j] = sample.gradient_x * derivatives_->dx(axis, sample.sample) +
                       sample.gradient_y * derivatives_->dy(axis, sample.sample);
            }
            // All pairs at a sample share the same a, so its product counts once per pair, while
            // difference_sum already adds up their differences.
            normal += static_cast<double>(sample.pairs) * (a * a.transpose());
            gradient += sample.difference_sum * a;
        }
    }

    tune_hundredths stepped(const tune_hundredths& from, const Eigen::MatrixXd& normal,
                            const Eigen::VectorXd& gradient, double damping) const
    {
        Eigen::MatrixXd damped = normal;
        // Damping in proportion to each diagonal entry makes it independent of the units, so
        // angles in degrees and offsets in pixels are held back alike.
        damped.diagonal() += damping * normal.diagonal();
        const Eigen::VectorXd step = damped.ldlt().solve(-gradient);
        tune_hundredths next = from;
        if (!step.allFinite()) {
            // Unchanged values tell run to stop trying.
            return next;
        }
        for (Eigen::Index j = 0; j < n_; ++j) {
            const parameter p = settings_.axes[static_cast<std::size_t>(j)];
            const auto i = static_cast<std::size_t>(p);
            // The sum is formed in units and then brought back to hundredths: 150 with a step of
            // 0.034 becomes 1.534 and so 153, if the limits allow it.
            next[i] = settings_.limits.clamp(p, to_hundredths(in_units(from[i]) + step[j]));
        }
        return next;
    }

    // Pair variance (the score) times the inverse of the normal matrix is the
    // covariance of the values; carried through the displacement form it is
    // the expected squared displacement of the samples.
    double uncertainty(const least_squares_result& at) const
    {
        Eigen::MatrixXd normal;
        Eigen::VectorXd gradient;
        equations(at.words, normal, gradient);
        const Eigen::LDLT<Eigen::MatrixXd> solved(normal);
        if (solved.info() != Eigen::Success) {
            return 0.0;
        }
        const Eigen::MatrixXd covariance = at.score * solved.solve(Eigen::MatrixXd::Identity(n_, n_));
        const double expected = (derivatives_->displacement_form() * covariance).trace();
        // Rounding in a nearly singular system can make the trace negative or not a number. Both
        // fail this comparison and give 0 instead of a NaN from the root.
        return expected > 0.0 ? std::sqrt(expected) : 0.0;
    }

    trial_evaluator& trials_;
    const least_squares_settings& settings_;
    Eigen::Index n_;
    std::optional<position_derivatives> derivatives_;
    tune_hundredths derivatives_at_{};
};

} // namespace

position_derivatives derivatives_at(trial_evaluator& trials, const tune_hundredths& at,
                                    const std::vector<uint64_t>& words, const std::vector<parameter>& axes,
                                    const value_limits& limits)
{
    std::vector<tune_hundredths> moved;
    std::vector<double> steps;
    for (const parameter p : axes) {
        const auto i = static_cast<std::size_t>(p);
        tune_hundredths values = at;
        const int32_t forward = difference_of(p);
        // If the limit were 3000, an angle at 2995 would be moved to 2985. The step is then stored
        // as -0.1, so dividing by it still gives a derivative with the right sign.
        const int32_t difference = values[i] + forward > limits.limit(p) ? -forward : forward;
        values[i] += difference;
        moved.push_back(values);
        steps.push_back(in_units(difference));
    }
    std::vector<std::vector<uint64_t>> moved_words;
    // All moved values go in as one batch, and moved_words keeps the order of axes, which is how
    // the derivatives are indexed later.
    trials.evaluate_words(moved, moved_words);
    return position_derivatives(trials.seam(), words, moved_words, steps);
}

least_squares_result least_squares_stage(trial_evaluator& trials, const tune_hundredths& start,
                                         const least_squares_settings& settings)
{
    return least_squares(trials, settings).run(start);
}

} // namespace autotune
