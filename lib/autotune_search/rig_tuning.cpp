#include "autotune_search/rig_tuning.h"

#include <cstdlib>

namespace autotune {

namespace {

constexpr int max_rounds = 10;
// A round moves a camera when one of its values changes by more than this
// (hundredths of a degree or of a pixel).
constexpr int32_t settled = 1;

bool moved(const tune_hundredths& from, const tune_hundredths& to)
{
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (std::abs(to[i] - from[i]) > settled) {
            return true;
        }
    }
    return false;
}

// Room for a later round: the words of the start, one step of the last
// stage (its derivatives and a trial), the whole numbers and the LUT made
// afterwards.
bool room_for_round(const camera_tuning& tuning, bool whole_numbers)
{
    const unsigned long round = 1 + parameter_count + 1 + (whole_numbers ? whole_number_generations : 0) + 1;
    return tuning.generations + round <= camera_budget;
}

} // namespace

rig_tuning_result tune_rig(const lut_generator& generator, const std::vector<std::vector<plane>>& band_images,
                           std::vector<lut_words>& luts, unsigned long rig_generations,
                           const rig_tuning_settings& settings, const camera_progress& progress)
{
    const avs::calibration_rig& rig = generator.rig();
    rig_tuning_result result;
    for (const unsigned camera : settings.cameras) {
        camera_tuning tuning;
        tuning.camera = camera;
        tuning.generations = rig_generations;
        result.cameras.push_back(tuning);
    }
    bool improved = true;
    for (int round = 1; round <= max_rounds && improved; ++round) {
        improved = false;
        // A camera improves in a round when its score falls and its values
        // move: the next round may move the others again.
        for (camera_tuning& tuning : result.cameras) {
            if (round > 1 && !room_for_round(tuning, settings.whole_numbers)) {
                continue;
            }
            camera_trials trials(generator, tuning.camera, luts, band_images, settings.stitch_distance,
                                 settings.threads);
            tune_search_settings search;
            search.free = settings.free;
            search.start = round == 1 ? tuning.start : tuning.last.best;
            search.width = rig.width();
            search.height = rig.height();
            // The whole LUT made afterwards counts too.
            search.budget = camera_budget - 1 - (tuning.generations - (round == 1 ? rig_generations : 0));
            search.rig_generations = round == 1 ? rig_generations : 0;
            search.least_squares_only = round > 1;
            search.untouched = tuning.start;
            search.whole_numbers = settings.whole_numbers;
            tuning.last = search_tuning(trials, search, [&](const stage_report& stage) {
                if (progress) {
                    progress(tuning.camera, round, stage);
                }
            });
            tuning.generations += trials.generations();
            if (round == 1) {
                tuning.first_score = tuning.last.score_before;
            }
            ++tuning.rounds;
            if (tuning.last.score_after < tuning.last.score_before && moved(search.start, tuning.last.best)) {
                improved = true;
            }
            generator.generate_camera(tuning.camera, tuning.last.best, settings.stitch_distance, luts[tuning.camera]);
            ++tuning.generations;
        }
        result.rounds = round;
    }
    // Reported from where each camera started.
    for (camera_tuning& tuning : result.cameras) {
        tuning.last.start = tuning.start;
        tuning.last.score_before = tuning.first_score;
    }
    return result;
}

} // namespace autotune
