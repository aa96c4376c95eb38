/*
 * Runs the coarse-to-fine search for one camera and accounts for the LUTs it spends. A plan lists
 * the stages that the free values call for; each stage starts from the best values of the one
 * before, on the evaluator of its own band, within a share of the remaining budget. Simplex stages
 * pass through an adapter that turns points in degrees and pixels into clamped hundredths. The
 * closing least-squares stage also leaves the words, derivatives and uncertainty on which the
 * whole-number advice is built, so it has to run last.
 */
#include "autotune_search/tune_search.h"

#include "autotune_search/least_squares_stage.h"
#include "autotune_search/nelder_mead.h"

#include <algorithm>
#include <cmath>

namespace autotune {

namespace {

// Indices into the list search_bands returns; they hold only while that list stays ordered from
// widest to narrowest.
constexpr std::size_t widest_band = 0;
constexpr std::size_t wide_band = 1;
constexpr std::size_t middle_band = 2;
constexpr std::size_t narrowest_band = narrowest_search_band;
constexpr int reference_width = 2688;
constexpr double first_angle_step = 1.0;  // degrees
constexpr double first_offset_step = 4.0; // pixels

// A simplex stage, or the last one solved as least squares.
struct stage_plan {
    int number;
    std::string what;
    bool angles;
    bool offsets;
    double scale; // of the first steps
    std::size_t band;
    bool least_squares = false;

    // The free values this stage moves, in the order of the enum. A point's coordinates follow
    // this order, so axis 0 is the pitch when the yaw is fixed.
    std::vector<parameter> axes(const free_parameters& free) const
    {
        std::vector<parameter> chosen;
        for (int i = 0; i < parameter_count; ++i) {
            const auto p = static_cast<parameter>(i);
            if (free[static_cast<std::size_t>(i)] && (is_angle(p) ? angles : offsets)) {
                chosen.push_back(p);
            }
        }
        return chosen;
    }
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

// Stage numbers stay fixed when a stage is left out: with only offsets free the plan is 2, 3, 4,
// three stages in all. Stage 2 then takes the widest band, as no angle stage has brought the
// values close before it.
std::vector<stage_plan> plan_stages(const free_parameters& free, bool least_squares_only)
{
    const bool angles = any_free(free, true);
    const bool offsets = any_free(free, false);
    std::string all = angles && offsets ? "angles and offsets" : angles ? "angles" : "offsets";
    std::vector<stage_plan> stages;
    if (least_squares_only) {
        stages.push_back({4, all, angles, offsets, 0.0, narrowest_band, true});
        return stages;
    }
    if (angles) {
        stages.push_back({1, "angles", true, false, 1.0, widest_band});
    }
    if (offsets) {
        stages.push_back({2, all, angles, true, 1.0, angles ? wide_band : widest_band});
    }
    stages.push_back({3, all, angles, offsets, 0.25, middle_band});
    stages.push_back({4, all, angles, offsets, 0.0, narrowest_band, true});
    return stages;
}

class stage_search {
public:
    // The limits and the plan are held by reference and must outlive the search; the start values
    // are copied.
    stage_search(trial_evaluator& trials, const value_limits& box, const stage_plan& plan, const free_parameters& free,
                 const tune_hundredths& from)
        : trials_(trials), box_(box), plan_(plan), from_(from), axes_(plan.axes(free))
    {
    }

    // Values that are not searched keep their start. The others are rounded and clamped, so 1.237
    // degrees becomes 124, and a point outside the range scores like the nearest one on its edge.
    // Nearby points can fall on the same hundredths, and the evaluator then generates them once.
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
            // An eighth of the first step: 0.125 degree and 0.5 pixel at full scale, a quarter of
            // that in stage 3.
            settings.tolerance.push_back(step / 8.0);
        }
        settings.max_evaluations = 100000; // the generation limit decides
        // A batch is at most one point per axis (a shrink).
        settings.more_allowed = [this, generation_limit] {
            // Asks for room for the largest batch beforehand, because a batch cannot be cut short.
            // With 5 axes and a limit of 98, a count of 93 may go on and 94 may not.
            return trials_.generations() + axes_.size() <= generation_limit;
        };
        const batch_objective objective = [this](const std::vector<point>& points) {
            std::vector<tune_hundredths> batch;
            for (const point& at : points) {
                batch.push_back(values_at(at));
            }
            std::vector<double> values;
            for (const seam_scores& scores : trials_.evaluate(batch)) {
                values.push_back(scores.per_band.front());
            }
            return values;
        };
        // Goes through the same rounding and clamping as the trials, so the values returned are
        // the ones that were scored for that point.
        return values_at(nelder_mead(objective, start, settings).best);
    }

private:
    trial_evaluator& trials_;
    const value_limits& box_;
    const stage_plan& plan_;
    tune_hundredths from_;
    std::vector<parameter> axes_;
};

} // namespace

std::vector<band> search_bands(int width)
{
    const double scale = static_cast<double>(width) / reference_width;
    std::vector<band> bands;
    for (const double fine : {16.0, 8.0, 4.0, 1.0}) {
        // At a width of 1344 the scale is 0.5: the first band is (8, 32), while the last would be
        // (0.5, 2) and is raised to (0.75, 3).
        bands.push_back({std::max(0.75, fine * scale), std::max(3.0, 4.0 * fine * scale)});
    }
    return bands;
}

double seam_margin(int width)
{
    // 16 pixels at the reference width, 8 at half of it; below a width of 336 the floor of 2
    // applies.
    return std::max(2.0, 16.0 * width / reference_width);
}

tune_result search_tuning(camera_trials& trials, const tune_search_settings& settings,
                          const stage_progress& progress)
{
    const value_limits box(settings.width, settings.height);
    tune_result result;
    // The start is clamped first, so the score before, the first stage and the reported start all
    // refer to the same values within range.
    for (int i = 0; i < parameter_count; ++i) {
        result.start[static_cast<std::size_t>(i)] =
            box.clamp(static_cast<parameter>(i), settings.start[static_cast<std::size_t>(i)]);
    }
    result.rig_generations = settings.rig_generations;
    trial_evaluator& narrowest = trials.band(narrowest_band);
    result.score_before = narrowest.evaluate(result.start).per_band.front();

    // The last stage always makes the words of its start.
    const unsigned long reserved =
        settings.rig_generations + (settings.whole_numbers ? whole_number_generations : 0) + 1;
    // The counts are unsigned, so a budget smaller than the reserve has to become 0 here instead
    // of wrapping to a huge limit. With a budget of 400, 6 rig LUTs and no whole numbers, 393
    // remain.
    const unsigned long limit = settings.budget > reserved ? settings.budget - reserved : 0;
    const std::vector<stage_plan> stages = plan_stages(settings.free, settings.least_squares_only);

    tune_hundredths best = result.start;
    least_squares_result last;
    for (std::size_t s = 0; s < stages.size(); ++s) {
        // Each stage may use its share of what is left, the last one all of
        // it; every trial counts, those of the other bands too.
        trial_evaluator& band = trials.band(stages[s].band);
        const unsigned long used = trials.generations();
        const unsigned long left = limit > used ? limit - used : 0;
        // A stage compares its limit with its own band's count, so that count is added to the
        // share. With a limit of 393, 1 LUT used and 4 stages, the first may spend 98; if it
        // spends 60, the next may spend 332 / 3 = 110. What a stage leaves over passes to the
        // later ones.
        const unsigned long share = band.generations() + left / (stages.size() - s);
        if (stages[s].least_squares) {
            last = least_squares_stage(band, best, {stages[s].axes(settings.free), 0, box, share});
            best = last.best;
        } else {
            best = stage_search(band, box, stages[s], settings.free, best).run(share);
        }
        stage_report report;
        report.number = stages[s].number;
        report.of = static_cast<int>(stages.size());
        report.what = stages[s].what;
        report.band = stages[s].band;
        report.least_squares = stages[s].least_squares;
        report.angle_step = stages[s].angles ? first_angle_step * stages[s].scale : 0.0;
        report.offset_step = stages[s].offsets ? first_offset_step * stages[s].scale : 0.0;
        report.best = best;
        // Scored in the stage's own band, so scores of stages on different bands do not compare.
        // The count below is read afterwards and includes this trial if it was new.
        report.score = band.evaluate(best).per_band.front();
        report.generations = trials.generations() + settings.rig_generations;
        result.stages.push_back(report);
        if (progress) {
            progress(report);
        }
    }
    result.best = best;
    result.score_after = narrowest.evaluate(best).per_band.front();
    result.uncertainty = last.uncertainty;

    if (settings.whole_numbers) {
        whole_number_request whole;
        whole.found = best;
        whole.found_words = last.words;
        // Without separate untouched values the advice compares against the clamped start.
        whole.untouched = settings.untouched.value_or(result.start);
        whole.free = settings.free;
        // Points into last, which lives until this function returns; null when the stage left no
        // derivatives.
        whole.derivatives = last.derivatives ? &*last.derivatives : nullptr;
        whole.band = 0;
        whole.noise = displacement_noise(last.uncertainty);
        result.whole = advise_whole_numbers(narrowest, whole);
        result.whole_generations = result.whole.generations;
    }
    // Read after the advice, so its LUTs are already included: whole_generations is a part of this
    // count and must not be added to it.
    result.generations = trials.generations();
    return result;
}

} // namespace autotune
