#include "autotune_search/tune_search.h"

#include "autotune_search/nelder_mead.h"
#include "autotune_search/quadratic_model.h"

#include <algorithm>
#include <cmath>

namespace autotune {

namespace {

constexpr std::size_t widest_band = 0;
constexpr std::size_t wide_band = 1;
constexpr std::size_t middle_band = 2;
constexpr std::size_t narrowest_band = 3;
constexpr int reference_width = 2688;
constexpr double first_angle_step = 1.0;  // degrees
constexpr double first_offset_step = 4.0; // pixels
constexpr int32_t angle_limit = 18000;

struct stage_plan {
    int number;
    std::string what;
    bool angles;
    bool offsets;
    double scale; // of the first steps
    std::size_t band;
};

bool any_free(const free_parameters& free, bool angles)
{
    for (int i = 0; i < parameter_count; ++i) {
        if (free[static_cast<std::size_t>(i)] && is_angle(static_cast<parameter>(i)) == angles) {
            return true;
        }
    }
    return false;
}

std::vector<stage_plan> plan_stages(const free_parameters& free)
{
    const bool angles = any_free(free, true);
    const bool offsets = any_free(free, false);
    std::string all = angles && offsets ? "angles and offsets" : angles ? "angles" : "offsets";
    std::vector<stage_plan> stages;
    if (angles) {
        stages.push_back({1, "angles", true, false, 1.0, widest_band});
    }
    if (offsets) {
        stages.push_back({2, all, angles, true, 1.0, angles ? wide_band : widest_band});
    }
    stages.push_back({3, all, angles, offsets, 0.25, middle_band});
    stages.push_back({4, all, angles, offsets, 0.0625, narrowest_band});
    return stages;
}

class value_box {
public:
    value_box(int width, int height) : half_width_(width / 2 * 100), half_height_(height / 2 * 100) {}

    int32_t clamp(parameter p, int32_t value) const
    {
        const int32_t limit = p == parameter::offset_x   ? half_width_
                              : p == parameter::offset_y ? half_height_
                                                         : angle_limit;
        return std::clamp(value, -limit, limit);
    }

private:
    int32_t half_width_;
    int32_t half_height_;
};

class stage_search {
public:
    stage_search(trial_evaluator& trials, const value_box& box, const stage_plan& plan, const free_parameters& free,
                 const tune_hundredths& from)
        : trials_(trials), box_(box), plan_(plan), from_(from)
    {
        for (int i = 0; i < parameter_count; ++i) {
            const auto p = static_cast<parameter>(i);
            if (free[static_cast<std::size_t>(i)] && (is_angle(p) ? plan.angles : plan.offsets)) {
                axes_.push_back(p);
            }
        }
    }

    tune_hundredths values_at(const point& at) const
    {
        tune_hundredths values = from_;
        for (std::size_t axis = 0; axis < axes_.size(); ++axis) {
            const parameter p = axes_[axis];
            values[static_cast<std::size_t>(p)] = box_.clamp(p, to_hundredths(at[axis]));
        }
        return values;
    }

    tune_hundredths run(unsigned long generation_limit)
    {
        point start;
        simplex_settings settings;
        for (const parameter p : axes_) {
            start.push_back(in_units(from_[static_cast<std::size_t>(p)]));
            const double step = (is_angle(p) ? first_angle_step : first_offset_step) * plan_.scale;
            settings.steps.push_back(step);
            // The last stage runs until the simplex sits on one hundredth.
            settings.tolerance.push_back(plan_.band == narrowest_band ? 0.005 : step / 8.0);
        }
        settings.max_evaluations = 100000; // the generation limit decides
        // A batch is at most one point per axis (a shrink).
        settings.more_allowed = [this, generation_limit] {
            return trials_.generations() + axes_.size() <= generation_limit;
        };
        const batch_objective objective = [this](const std::vector<point>& points) {
            std::vector<tune_hundredths> batch;
            for (const point& at : points) {
                batch.push_back(values_at(at));
            }
            std::vector<double> values;
            for (const seam_scores& scores : trials_.evaluate(batch)) {
                values.push_back(scores.per_band[plan_.band]);
            }
            return values;
        };
        return values_at(nelder_mead(objective, start, settings).best);
    }

private:
    trial_evaluator& trials_;
    const value_box& box_;
    const stage_plan& plan_;
    tune_hundredths from_;
    std::vector<parameter> axes_;
};

// The free values of the last stage as axes, with its steps as their scale.
struct polish_axes {
    std::vector<parameter> axes;
    point scale;

    point coordinates(const tune_hundredths& values) const
    {
        point at;
        for (const parameter p : axes) {
            at.push_back(in_units(values[static_cast<std::size_t>(p)]));
        }
        return at;
    }

    tune_hundredths values_at(const tune_hundredths& base, const point& at, const value_box& box) const
    {
        tune_hundredths values = base;
        for (std::size_t i = 0; i < axes.size(); ++i) {
            values[static_cast<std::size_t>(axes[i])] = box.clamp(axes[i], to_hundredths(at[i]));
        }
        return values;
    }
};

// The smallest design that determines a quadratic: the centre, one step
// either way along every axis, one step along every pair of axes.
std::vector<tune_hundredths> quadratic_design(const polish_axes& frame, const tune_hundredths& centre,
                                              const value_box& box)
{
    const point middle = frame.coordinates(centre);
    std::vector<tune_hundredths> design{centre};
    const auto moved = [&](std::size_t i, double di, std::size_t j, double dj) {
        point at = middle;
        at[i] += di * frame.scale[i];
        at[j] += dj * frame.scale[j];
        return frame.values_at(centre, at, box);
    };
    for (std::size_t i = 0; i < frame.axes.size(); ++i) {
        design.push_back(moved(i, 1.0, i, 0.0));
        design.push_back(moved(i, -1.0, i, 0.0));
        for (std::size_t j = i + 1; j < frame.axes.size(); ++j) {
            design.push_back(moved(i, 1.0, j, 1.0));
        }
    }
    return design;
}

// The trials scored within radius steps of the centre (along every axis, the
// other values equal), nearest first, at most count of them.
void nearby_trials(const trial_evaluator& trials, const polish_axes& frame, const tune_hundredths& centre,
                   std::size_t band, double radius, std::size_t count, std::vector<point>& points,
                   std::vector<double>& values)
{
    const point middle = frame.coordinates(centre);
    struct nearby {
        double distance;
        point at;
        double value;
    };
    std::vector<nearby> found;
    for (const auto& [trial, scores] : trials.seen()) {
        tune_hundredths others = trial;
        for (const parameter p : frame.axes) {
            others[static_cast<std::size_t>(p)] = centre[static_cast<std::size_t>(p)];
        }
        if (others != centre || !std::isfinite(scores.per_band[band])) {
            continue;
        }
        const point at = frame.coordinates(trial);
        double distance = 0.0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            distance = std::max(distance, std::abs(at[i] - middle[i]) / frame.scale[i]);
        }
        if (distance <= radius) {
            found.push_back({distance, at, scores.per_band[band]});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const nearby& a, const nearby& b) { return a.distance < b.distance; });
    points.clear();
    values.clear();
    for (std::size_t i = 0; i < found.size() && i < count; ++i) {
        points.push_back(found[i].at);
        values.push_back(found[i].value);
    }
}

// Newton steps on a quadratic fitted around the best values so far, while
// they gain: a simplex creeps along the narrow valley where a turn and an
// image shift move the overlap almost alike, and stalls short of its floor;
// the fit crosses to the floor in a step or two. Each step is tried whole,
// then halved twice.
tune_hundredths polish(trial_evaluator& trials, const value_box& box, const stage_plan& plan,
                       const free_parameters& free, tune_hundredths best, unsigned long generation_limit)
{
    constexpr int max_rounds = 6;
    constexpr double radius = 2.0;   // in steps of the stage
    constexpr double max_step = 3.0; // in steps of the stage
    polish_axes frame;
    for (int i = 0; i < parameter_count; ++i) {
        const auto p = static_cast<parameter>(i);
        if (free[static_cast<std::size_t>(i)] && (is_angle(p) ? plan.angles : plan.offsets)) {
            frame.axes.push_back(p);
            frame.scale.push_back((is_angle(p) ? first_angle_step : first_offset_step) * plan.scale);
        }
    }
    const std::size_t terms = 1 + frame.axes.size() + frame.axes.size() * (frame.axes.size() + 1) / 2;
    double best_score = trials.evaluate(best).per_band[plan.band];
    for (int round = 0; round < max_rounds && trials.generations() < generation_limit; ++round) {
        trials.evaluate(quadratic_design(frame, best, box));
        std::vector<point> points;
        std::vector<double> values;
        nearby_trials(trials, frame, best, plan.band, radius, 3 * terms, points, values);
        const point centre = frame.coordinates(best);
        const std::optional<point> lowest = quadratic_minimum(points, values, centre, frame.scale, max_step);
        if (!lowest) {
            break;
        }
        tune_hundredths candidate = best;
        double score = best_score;
        for (double fraction = 1.0; fraction >= 0.25 && !(score < best_score); fraction /= 2.0) {
            point at = centre;
            for (std::size_t i = 0; i < at.size(); ++i) {
                at[i] += fraction * ((*lowest)[i] - centre[i]);
            }
            candidate = frame.values_at(best, at, box);
            score = trials.evaluate(candidate).per_band[plan.band];
        }
        if (!(score < best_score)) {
            break;
        }
        best = candidate;
        best_score = score;
    }
    return best;
}

int32_t whole_below(int32_t hundredths)
{
    return static_cast<int32_t>(std::floor(hundredths / 100.0)) * 100;
}

} // namespace

std::vector<band> search_bands(int width)
{
    const double scale = static_cast<double>(width) / reference_width;
    std::vector<band> bands;
    for (const double fine : {16.0, 8.0, 4.0, 1.0}) {
        bands.push_back({std::max(0.75, fine * scale), std::max(3.0, 4.0 * fine * scale)});
    }
    return bands;
}

double seam_margin(int width)
{
    return std::max(2.0, 16.0 * width / reference_width);
}

std::vector<tune_hundredths> whole_number_neighbours(const tune_hundredths& values, const free_parameters& free)
{
    std::vector<tune_hundredths> settings{{}};
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::vector<int32_t> choices;
        if (free[i]) {
            choices.push_back(whole_below(values[i]));
            if (values[i] % 100 != 0) {
                choices.push_back(whole_below(values[i]) + 100);
            }
        } else {
            choices.push_back(values[i] / 100 * 100); // cut toward zero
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

tune_result search_tuning(trial_evaluator& trials, const tune_search_settings& settings,
                          const stage_progress& progress)
{
    const value_box box(settings.width, settings.height);
    tune_result result;
    for (int i = 0; i < parameter_count; ++i) {
        result.start[static_cast<std::size_t>(i)] =
            box.clamp(static_cast<parameter>(i), settings.start[static_cast<std::size_t>(i)]);
    }
    const unsigned long first = trials.generations();
    result.score_before = trials.evaluate(result.start).per_band[narrowest_band];

    // At most two whole neighbours per free value are scored at the end.
    unsigned long whole_reserve = 1;
    for (const bool is_free : settings.free) {
        whole_reserve *= is_free ? 2 : 1;
    }
    const unsigned long limit = first + settings.budget - std::min<unsigned long>(settings.budget, whole_reserve);
    const std::vector<stage_plan> stages = plan_stages(settings.free);

    tune_hundredths best = result.start;
    for (std::size_t s = 0; s < stages.size(); ++s) {
        // Each stage may use its share of what is left, the last one all of it.
        const unsigned long used = trials.generations();
        const unsigned long left = limit > used ? limit - used : 0;
        const unsigned long share = used + left / (stages.size() - s);
        best = stage_search(trials, box, stages[s], settings.free, best).run(share);
        if (stages[s].band == narrowest_band) {
            best = polish(trials, box, stages[s], settings.free, best, share);
        }
        stage_report report;
        report.number = stages[s].number;
        report.of = static_cast<int>(stages.size());
        report.what = stages[s].what;
        report.band = stages[s].band;
        report.angle_step = stages[s].angles ? first_angle_step * stages[s].scale : 0.0;
        report.offset_step = stages[s].offsets ? first_offset_step * stages[s].scale : 0.0;
        report.best = best;
        report.score = trials.evaluate(best).per_band[stages[s].band];
        report.generations = trials.generations() - first;
        result.stages.push_back(report);
        if (progress) {
            progress(report);
        }
    }
    result.best = best;
    result.score_after = trials.evaluate(best).per_band[narrowest_band];

    const std::vector<tune_hundredths> whole = whole_number_neighbours(best, settings.free);
    const std::vector<seam_scores> whole_scores = trials.evaluate(whole);
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < whole.size(); ++i) {
        if (whole_scores[i].per_band[narrowest_band] < whole_scores[chosen].per_band[narrowest_band]) {
            chosen = i;
        }
    }
    result.whole = whole[chosen];
    result.whole_score = whole_scores[chosen].per_band[narrowest_band];
    result.generations = trials.generations() - first;
    return result;
}

} // namespace autotune
