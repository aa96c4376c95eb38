#include "autotune_search/whole_number_advice.h"

#include "autotune_search/least_squares_stage.h"

#include <algorithm>
#include <cmath>

namespace autotune {

namespace {

// Candidates measured exactly besides the rounding and the camera as it is.
constexpr std::size_t measured_candidates = whole_number_generations - 2;

int32_t whole_below(int32_t hundredths)
{
    return static_cast<int32_t>(std::floor(hundredths / 100.0)) * 100;
}

int32_t cut_toward_zero(int32_t hundredths)
{
    return hundredths / 100 * 100;
}

tune_hundredths rounded(const tune_hundredths& values, const free_parameters& free)
{
    tune_hundredths whole{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        whole[i] = free[i] ? to_hundredths(std::round(in_units(values[i]))) : cut_toward_zero(values[i]);
    }
    return whole;
}

// Mean squared displacement to first order: delta' G delta over the free values.
double modelled(const tune_hundredths& setting, const whole_number_request& request)
{
    const Eigen::MatrixXd& form = request.derivatives->displacement_form();
    Eigen::VectorXd delta(form.rows());
    Eigen::Index axis = 0;
    for (std::size_t i = 0; i < setting.size(); ++i) {
        if (request.free[i]) {
            delta[axis++] = in_units(setting[i] - request.found[i]);
        }
    }
    return delta.dot(form * delta);
}

std::vector<tune_hundredths> candidates(const whole_number_request& request)
{
    std::vector<tune_hundredths> chosen{rounded(request.found, request.free)};
    if (request.derivatives == nullptr) {
        return chosen;
    }
    std::vector<tune_hundredths> settings = whole_number_settings(request.found, request.free);
    std::vector<double> squares;
    for (const tune_hundredths& setting : settings) {
        squares.push_back(modelled(setting, request));
    }
    std::vector<std::size_t> order(settings.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return squares[a] < squares[b]; });
    for (std::size_t k = 0; k < order.size() && chosen.size() < 1 + measured_candidates; ++k) {
        const tune_hundredths& setting = settings[order[k]];
        if (std::find(chosen.begin(), chosen.end(), setting) == chosen.end()) {
            chosen.push_back(setting);
        }
    }
    return chosen;
}

} // namespace

// The noise of a comparison of two whole-number settings by their
// displacement from the found values, in pixels: each displacement is off by
// as much as the found values are off the truth, so twice that. Measured on
// synthetic rigs (eight rigs, fisheye and rectilinear, AVSP, PTGui and Hugin,
// gain, vignetting, noise of 1 to 3 levels), the found values' LUT lay at most
// 0.24 px (rms over the shared samples) from the truth's, and 0.1 px on the
// fisheye rigs; the least-squares stage's own uncertainty, which sees the
// image noise only, counts when it is larger.
double displacement_noise(double uncertainty)
{
    constexpr double measured = 0.5;
    return std::max(measured, 2.0 * uncertainty);
}

std::vector<tune_hundredths> whole_number_settings(const tune_hundredths& values, const free_parameters& free)
{
    std::vector<tune_hundredths> settings{{}};
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::vector<int32_t> choices;
        if (free[i]) {
            const int32_t below = whole_below(values[i]);
            const int32_t above = values[i] % 100 == 0 ? below : below + 100;
            for (int32_t whole = below - 100; whole <= above + 100; whole += 100) {
                choices.push_back(whole);
            }
        } else {
            choices.push_back(cut_toward_zero(values[i]));
        }
        std::vector<tune_hundredths> extended;
        for (const tune_hundredths& setting : settings) {
            for (const int32_t choice : choices) {
                tune_hundredths next = setting;
                next[i] = choice;
                extended.push_back(next);
            }
        }
        settings = std::move(extended);
    }
    return settings;
}

whole_number_advice advise_whole_numbers(trial_evaluator& trials, const whole_number_request& request)
{
    const unsigned long first = trials.generations();
    const sample_displacement displacement(trials.seam(), request.found_words);
    std::vector<tune_hundredths> measured = candidates(request);
    measured.push_back(request.untouched);
    std::vector<std::vector<uint64_t>> words;
    const std::vector<seam_scores> scores = trials.evaluate_words(measured, words);
    std::vector<whole_number_choice> choices;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        choices.push_back({measured[i], displacement.rms(words[i]), scores[i].per_band[request.band]});
    }
    whole_number_advice advice;
    advice.untouched = choices.back();
    choices.pop_back();
    advice.rounded = choices.front();
    advice.best = choices.front();
    for (const whole_number_choice& choice : choices) {
        if (choice.displacement < advice.best.displacement) {
            advice.best = choice;
        }
    }
    advice.noise = request.noise;
    advice.improves = advice.best.displacement < advice.untouched.displacement - request.noise;
    advice.generations = trials.generations() - first;
    return advice;
}

whole_number_advice advise_whole_numbers_at(trial_evaluator& trials, const tune_hundredths& values,
                                            const tune_hundredths& untouched, const value_limits& limits)
{
    std::vector<parameter> axes;
    for (int i = 0; i < parameter_count; ++i) {
        axes.push_back(static_cast<parameter>(i));
    }
    whole_number_request request;
    request.found = values;
    std::vector<std::vector<uint64_t>> words;
    trials.evaluate_words({values}, words);
    request.found_words = std::move(words.front());
    request.untouched = untouched;
    request.free = all_parameters;
    const position_derivatives derivatives = derivatives_at(trials, values, request.found_words, axes, limits);
    request.derivatives = &derivatives;
    request.noise = displacement_noise(0.0);
    return advise_whole_numbers(trials, request);
}

} // namespace autotune
