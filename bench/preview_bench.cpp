// The preview on the demo rig (four 2688 x 1520 fisheyes): what one trial of
// an automatic tuner costs (decode one regenerated LUT, take that camera's
// samples, score every overlap), a render, and one synthetic camera image.
#include "lut_file/lut_file.h"
#include "rig/calibration_rig.h"
#include "rig/rig_request.h"
#include "seam_score/seam_score.h"
#include "stitch_view/camera_synth.h"
#include "stitch_view/renderer.h"
#include "stitch_view/test_pattern.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

using namespace avs;

const std::string demo_calibration = std::string(AVS_EXAMPLES_DIR) + "/calibration/4eye_2688x1520.cal";
constexpr float demo_distance = 2.0f;

// The demo rig's LUTs, generated as avs_lutgen does, and its camera images
// of the test pattern; made once.
struct demo_rig {
    // Indexed by camera, in the same order as images, so words[1] and images[1] belong together
    // wherever the benchmarks pair them.
    std::vector<std::vector<std::uint64_t>> words;
    std::vector<rgb_image> images;

    demo_rig()
    {
        calibration_rig rig(AVS_TYPE_AVSP, demo_calibration, demo_distance);
        // The request holds this buffer only as an integer address inside shared, so the vector
        // has to stay alive and keep its size until the generator has returned.
        std::vector<std::uint16_t> mask(static_cast<std::size_t>(rig.width()) * rig.height());
        ot_avs_lut_mask shared = whole_image_mask(rig.cameras(), rig.width(), rig.height(),
                                                  reinterpret_cast<std::uintptr_t>(mask.data()));
        ot_avs_lut_generate_input request = rig_request(AVS_TYPE_AVSP, rig.block(), demo_distance, AVS_LUT_ACCURACY_HIGH);
        request.mask = &shared;
        // Every buffer gets its full size before its address goes into out; resizing one
        // afterwards could leave the generator writing to freed storage.
        words.assign(rig.cameras(), std::vector<std::uint64_t>(lut_word_count));
        // Entries past the rig's last camera stay zero.
        std::uint64_t out[OT_AVS_MAX_CAMERA_NUM] = {};
        for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
            out[camera] = reinterpret_cast<std::uintptr_t>(words[camera].data());
        }
        if (hi_mpi_avs_lut_generate(&request, out) != 0) {
            throw std::runtime_error("the demo rig's LUTs could not be generated");
        }
        const equirect_scene scene(draw_test_pattern(2048, 1024), rig_frame::avsp);
        for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
            images.push_back(synthesize_camera(rig, camera, scene));
        }
    }
};

const demo_rig& demo()
{
    // Built on the first call and kept until exit. The library may enter a benchmark function
    // several times while it settles the iteration count, and those later entries reuse this rig.
    // If the constructor throws, nothing is kept and the next call tries again.
    static const demo_rig rig;
    return rig;
}

void BM_PreviewDecodeLut(benchmark::State& state)
{
    // Fetched ahead of the loop, so that a first call's LUT generation and image synthesis stay
    // out of the measured time.
    const std::vector<std::uint64_t>& words = demo().words[1];
    for (auto _ : state) {
        benchmark::DoNotOptimize(camera_lut::from_words(words));
    }
}
BENCHMARK(BM_PreviewDecodeLut)->Unit(benchmark::kMillisecond);

// One tuner trial: camera 1's LUT changed, everything else kept.
void BM_PreviewScoreTrial(benchmark::State& state)
{
    const demo_rig& rig = demo();
    // Converts each image into a new float plane. The scorer takes these planes over by move,
    // while the shared demo images stay as they were for the other benchmarks.
    std::vector<float_image> planes(rig.images.begin(), rig.images.end());
    seam_scorer scorer(std::move(planes), AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half,
                       static_cast<unsigned>(state.range(0)));
    // Every camera has its LUT before timing starts, so a timed pass replaces camera 1's alone.
    for (std::size_t camera = 0; camera < rig.words.size(); ++camera) {
        scorer.set_lut(static_cast<int>(camera), camera_lut::from_words(rig.words[camera]));
    }
    for (auto _ : state) {
        // Decoding is part of the measured trial. The words are the ones set above, so each pass
        // scores the same input.
        scorer.set_lut(1, camera_lut::from_words(rig.words[1]));
        benchmark::DoNotOptimize(scorer.score());
    }
}
BENCHMARK(BM_PreviewScoreTrial)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The same trial on pictures shrunk by two in each direction.
void BM_PreviewScoreTrialHalfSize(benchmark::State& state)
{
    const demo_rig& rig = demo();
    std::vector<float_image> planes;
    for (const rgb_image& image : rig.images) {
        planes.push_back(shrink_image(float_image(image), 2));
    }
    // The planes are now half size, for example 1344 x 760 from 2688 x 1520, while the LUTs were
    // generated for the full-size rig. The full width and height are therefore passed separately,
    // with camera 0's image standing for all cameras.
    seam_scorer scorer(std::move(planes), rig.images[0].width, rig.images[0].height, AVS_LUT_ACCURACY_HIGH,
                       pixel_centres::at_half, 1);
    for (std::size_t camera = 0; camera < rig.words.size(); ++camera) {
        scorer.set_lut(static_cast<int>(camera), camera_lut::from_words(rig.words[camera]));
    }
    for (auto _ : state) {
        scorer.set_lut(1, camera_lut::from_words(rig.words[1]));
        benchmark::DoNotOptimize(scorer.score());
    }
}
BENCHMARK(BM_PreviewScoreTrialHalfSize)->Unit(benchmark::kMillisecond);

void BM_PreviewRender(benchmark::State& state)
{
    const demo_rig& rig = demo();
    // Decoded outside the loop, in camera order to match rig.images, so that only rendering is
    // timed.
    std::vector<camera_lut> luts;
    for (const auto& words : rig.words) {
        luts.push_back(camera_lut::from_words(words));
    }
    panorama_view view;
    view.width = 1024;
    view.height = 512;
    for (auto _ : state) {
        benchmark::DoNotOptimize(render_panorama(luts, rig.images, view, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half,
                                                 static_cast<unsigned>(state.range(0))));
    }
}
BENCHMARK(BM_PreviewRender)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PreviewSynthCamera(benchmark::State& state)
{
    // The demo rig keeps only its LUT words and images, so this benchmark loads the calibration
    // and draws the scene itself, both before timing.
    calibration_rig rig(AVS_TYPE_AVSP, demo_calibration, demo_distance);
    const equirect_scene scene(draw_test_pattern(2048, 1024), rig_frame::avsp);
    for (auto _ : state) {
        // The empty braces leave the camera at its default turn; the last argument is the thread
        // count, 1 or 4.
        benchmark::DoNotOptimize(synthesize_camera(rig, 0, scene, {}, static_cast<unsigned>(state.range(0))));
    }
}
BENCHMARK(BM_PreviewSynthCamera)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
