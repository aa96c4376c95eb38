// A five-parameter search of avs_autotune on one core: the demo rig's camera 1
// turned 1.5, -1, 0.75 degrees and shifted 5 pixels, every camera with its
// own gain, vignetting and noise. Goal: at most 400 LUT generations and 10 s.
// The camera images and their band-pass images are made before the clock runs;
// the timed part is the rig's LUTs, the seam score set-up and the search.
#include "autotune_search/lut_generation.h"
#include "autotune_search/trial_evaluator.h"
#include "autotune_search/tune_search.h"
#include "rig/calibration_rig.h"
#include "rig/quiet_output.h"
#include "seam_score/camera_bands.h"
#include "seam_score/camera_seam.h"
#include "stitch_view/camera_nuisance.h"
#include "stitch_view/camera_synth.h"
#include "stitch_view/test_pattern.h"

#include <benchmark/benchmark.h>

namespace {

const char* const calibration = AVS_EXAMPLES_DIR "/calibration/4eye_2688x1520.cal";

void five_parameter_search(benchmark::State& state)
{
    avs::quiet_standard_output quiet;
    avs::calibration_rig preview_rig(AVS_TYPE_AVSP, calibration, 2.0f);
    const avs::equirect_scene scene(avs::draw_test_pattern(4096, 2048), avs::rig_frame::avsp);
    std::vector<avs::rgb_image> images;
    for (unsigned camera = 0; camera < preview_rig.cameras(); ++camera) {
        const avs::camera_turn turn = camera == 1 ? avs::camera_turn{1.5, -1.0, 0.75, 5.0, 0.0}
                                                          : avs::camera_turn{};
        images.push_back(avs::synthesize_camera(preview_rig, camera, scene, turn));
        const float gain = 0.85f + 0.1f * static_cast<float>(camera);
        avs::apply_nuisance(images.back(), {{gain, gain, gain}, 0.3, 2.0, 7}, camera);
    }
    const avs::calibration_rig rig(AVS_TYPE_AVSP, calibration, 2.0f);
    const auto bands = avs::camera_band_images(images, autotune::search_bands(rig.width()),
                                                    static_cast<int>(autotune::seam_margin(rig.width())), 1);
    for (auto _ : state) {
        const autotune::lut_generator generator(rig, AVS_LUT_ACCURACY_HIGH);
        std::vector<autotune::lut_words> luts;
        generator.generate_rig(2.0f, luts);
        const autotune::camera_seam seam(1, luts, bands,
                                         {AVS_LUT_ACCURACY_HIGH, 2, autotune::seam_margin(rig.width()),
                                          avs::pixel_centres_of(rig.type())});
        autotune::trial_evaluator trials(generator, seam, 2.0f, 1);
        autotune::tune_search_settings settings;
        settings.width = rig.width();
        settings.height = rig.height();
        const autotune::tune_result result = autotune::search_tuning(trials, settings);
        benchmark::DoNotOptimize(result.best);
        state.counters["lut_generations"] = static_cast<double>(generator.generations());
        state.counters["yaw"] = result.best[0] / 100.0;
        state.counters["offset_x"] = result.best[3] / 100.0;
    }
}
BENCHMARK(five_parameter_search)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
