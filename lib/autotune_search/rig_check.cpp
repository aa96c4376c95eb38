#include "autotune_search/rig_check.h"

#include "autotune_search/camera_trials.h"
#include "autotune_search/least_squares_stage.h"
#include "autotune_search/tune_search.h"
#include "image/parallel_for.h"

#include <algorithm>

namespace autotune {

namespace {

// Trials one camera may use per stage of a try: the words of its start,
// derivatives, a few steps; more on the coarsest, where trials are cheap and
// a far move needs its derivatives made again on the way.
constexpr unsigned long coarse_generations = 48;
constexpr unsigned long fine_generations = 16;

struct camera_try {
    seam_scores before;
    least_squares_result after;
    std::vector<seam_scores> by_camera; // before, per other camera
    unsigned long generations = 0;
};

// Coarse to fine: the widest band reaches a camera that moved by a degree
// or two, the narrowest tells a tenth (camera_trials reads each band at the
// samples it needs).
camera_try try_camera(const lut_generator& generator, const std::vector<lut_words>& luts, unsigned camera,
                      const std::vector<std::vector<plane>>& band_images, float stitch_distance)
{
    const avs::calibration_rig& rig = generator.rig();
    std::vector<parameter> axes;
    for (int i = 0; i < parameter_count; ++i) {
        axes.push_back(static_cast<parameter>(i));
    }
    constexpr int narrowest_stride = 2;
    camera_trials trials(generator, camera, luts, band_images, stitch_distance, 1, narrowest_stride, false);
    trial_evaluator& narrowest = trials.band(narrowest_search_band);
    camera_try tried;
    tried.before = narrowest.evaluate(tune_hundredths{});
    tried.by_camera = trials.seam(narrowest_search_band).scores_by_camera(luts[camera], 0);
    if (tried.before.pairs > 0) {
        tune_hundredths at{};
        for (const std::size_t band : {std::size_t{0}, std::size_t{2}, narrowest_search_band}) {
            trial_evaluator& trial = trials.band(band);
            const unsigned long room = band == 0 ? coarse_generations : fine_generations;
            tried.after = least_squares_stage(trial, at, {axes, 0, value_limits(rig.width(), rig.height()),
                                                          trial.generations() + room});
            at = tried.after.best;
        }
    }
    tried.generations = trials.generations();
    return tried;
}

// The cameras that share a noticeable part of a camera's pairs.
std::size_t partners(const camera_try& tried)
{
    constexpr double noticeable = 0.05;
    std::size_t count = 0;
    for (const seam_scores& seam : tried.by_camera) {
        count += static_cast<double>(seam.pairs) > noticeable * static_cast<double>(tried.before.pairs) ? 1 : 0;
    }
    return count;
}

} // namespace

rig_check check_rig(const lut_generator& generator, std::vector<lut_words> luts, unsigned long rig_generations,
                    const std::vector<std::vector<plane>>& band_images, float stitch_distance, unsigned threads,
                    const check_progress& progress)
{
    rig_check result;
    result.generations = rig_generations;
    result.cameras.resize(luts.size());
    for (unsigned camera = 0; camera < luts.size(); ++camera) {
        result.cameras[camera].camera = camera;
    }
    for (bool first = true;; first = false) {
        std::vector<unsigned> untried;
        for (const camera_check& checked : result.cameras) {
            if (!checked.out_of_tune) {
                untried.push_back(checked.camera);
            }
        }
        std::vector<camera_try> tries(untried.size());
        avs::parallel_for(untried.size(), threads, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                tries[i] = try_camera(generator, luts, untried[i], band_images, stitch_distance);
            }
        });
        std::optional<std::size_t> most;
        double most_fall = 0.0;
        for (std::size_t i = 0; i < untried.size(); ++i) {
            camera_check& checked = result.cameras[untried[i]];
            const camera_try& tried = tries[i];
            result.generations += tried.generations;
            if (first) {
                checked.pairs = tried.before.pairs;
                checked.score = tried.before.per_band.front();
                for (unsigned other = checked.camera + 1; other < tried.by_camera.size(); ++other) {
                    if (tried.by_camera[other].pairs > 0) {
                        result.seams.push_back({checked.camera, other, tried.by_camera[other].pairs,
                                                tried.by_camera[other].per_band.front()});
                    }
                }
            }
            if (tried.before.pairs == 0) {
                continue;
            }
            const double before = tried.before.per_band.front();
            checked.gain = before > 0.0 ? std::max(0.0, 1.0 - tried.after.score / before) : 0.0;
            checked.moved = tried.after.best;
            // The fall of the rig's summed squared differences.
            const double fall = static_cast<double>(tried.before.pairs) * (before - tried.after.score);
            const double needed = partners(tried) > 1 ? out_of_tune_gain : single_seam_gain;
            if (checked.gain > needed && (!most || fall > most_fall)) {
                most = i;
                most_fall = fall;
            }
        }
        if (!most) {
            if (progress) {
                progress(result);
            }
            break;
        }
        camera_check& named = result.cameras[untried[*most]];
        named.out_of_tune = true;
        result.out_of_tune.push_back(named.camera);
        // Its seams tell nothing more about the others: it covers nothing
        // from now on.
        std::fill(luts[named.camera].begin(), luts[named.camera].end(), uint64_t{0});
        if (progress) {
            progress(result);
        }
    }
    return result;
}

std::string camera_list(const std::vector<unsigned>& cameras)
{
    std::string list;
    for (const unsigned camera : cameras) {
        list += (list.empty() ? "" : ", ") + std::to_string(camera);
    }
    return list.empty() ? "none" : list;
}

} // namespace autotune
