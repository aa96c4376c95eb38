// avs_autotune on the demo rig at full size (four 2688 x 1520 fisheyes):
// camera 1 turned 1.5, -1, 0.75 degrees and shifted 5 pixels, every camera
// with its own gain, vignetting 0.25 and noise 2. Goals: one camera tuned in
// at most 5 s on one thread and 2 s on four, within 400 LUT generations.
//
// The camera images are made before the clock runs (a capture is decoded
// once); the timed part is everything the program does after reading them:
// the band-pass images, the rig's LUTs, the seam score set-up, the search and
// the whole-number advice, or the whole-rig check.
#include "autotune_search/camera_trials.h"
#include "autotune_search/lut_generation.h"
#include "autotune_search/rig_check.h"
#include "autotune_search/tune_search.h"
#include "rig/calibration_rig.h"
#include "rig/quiet_output.h"
#include "seam_score/camera_bands.h"
#include "stitch_view/camera_nuisance.h"
#include "stitch_view/camera_synth.h"
#include "stitch_view/test_pattern.h"

#include <benchmark/benchmark.h>

namespace {

const char* const calibration = AVS_EXAMPLES_DIR "/calibration/4eye_2688x1520.cal";
constexpr unsigned turned_camera = 1;

const std::vector<avs::rgb_image>& demo_capture()
{
    static const std::vector<avs::rgb_image> images = [] {
        avs::quiet_standard_output quiet;
        avs::calibration_rig rig(AVS_TYPE_AVSP, calibration, 2.0f);
        const avs::equirect_scene scene(avs::draw_test_pattern(4096, 2048),
                                                avs::rig_frame::avsp);
        const avs::colour gains[4] = {{1.0f, 1.0f, 1.0f}, {1.2f, 1.1f, 0.95f}, {0.85f, 0.85f, 0.85f},
                                              {1.0f, 1.0f, 1.0f}};
        std::vector<avs::rgb_image> made;
        for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
            const avs::camera_turn turn =
                camera == turned_camera ? avs::camera_turn{1.5, -1.0, 0.75, 5.0, 0.0} : avs::camera_turn{};
            made.push_back(avs::synthesize_camera(rig, camera, scene, turn));
            avs::apply_nuisance(made.back(), {gains[camera], 0.25, 2.0, 1}, camera);
        }
        return made;
    }();
    return images;
}

void BM_TuneOneCamera(benchmark::State& state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    const std::vector<avs::rgb_image>& images = demo_capture();
    avs::quiet_standard_output quiet;
    const avs::calibration_rig rig(AVS_TYPE_AVSP, calibration, 2.0f);
    for (auto _ : state) {
        const std::vector<autotune::band> bands = autotune::search_bands(rig.width());
        const auto band_images = avs::camera_band_images(
            images, bands, static_cast<int>(autotune::seam_margin(rig.width())), threads);
        const autotune::lut_generator generator(rig, AVS_LUT_ACCURACY_HIGH);
        std::vector<autotune::lut_words> luts;
        generator.generate_rig(2.0f, luts);
        autotune::camera_trials trials(generator, turned_camera, luts, band_images, 2.0f, threads);
        autotune::tune_search_settings settings;
        settings.width = rig.width();
        settings.height = rig.height();
        settings.rig_generations = rig.cameras();
        const autotune::tune_result result = autotune::search_tuning(trials, settings);
        benchmark::DoNotOptimize(result.best);
        state.counters["lut_generations"] = static_cast<double>(result.all_generations());
        state.counters["yaw"] = result.best[0] / 100.0;
        state.counters["offset_x"] = result.best[3] / 100.0;
    }
}
BENCHMARK(BM_TuneOneCamera)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CheckRig(benchmark::State& state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    const std::vector<avs::rgb_image>& images = demo_capture();
    avs::quiet_standard_output quiet;
    const avs::calibration_rig rig(AVS_TYPE_AVSP, calibration, 2.0f);
    for (auto _ : state) {
        const auto band_images = avs::camera_band_images(
            images, autotune::search_bands(rig.width()), static_cast<int>(autotune::seam_margin(rig.width())), threads);
        const autotune::lut_generator generator(rig, AVS_LUT_ACCURACY_HIGH);
        std::vector<autotune::lut_words> luts;
        generator.generate_rig(2.0f, luts);
        const autotune::rig_check check =
            autotune::check_rig(generator, luts, rig.cameras(), band_images, 2.0f, threads);
        benchmark::DoNotOptimize(check.out_of_tune);
        state.counters["lut_generations"] = static_cast<double>(check.generations);
        state.counters["out_of_tune"] = static_cast<double>(check.out_of_tune.size());
    }
}
BENCHMARK(BM_CheckRig)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
