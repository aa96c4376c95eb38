// The studio's path from a slider move to the picture, on one core at the
// page's default size (1536 x 768), on the demo rig (four 2688 x 1520
// fisheyes, camera 1 knocked out of tune): the moved camera's LUT generated
// anew, its seam scores, its layer of the panorama drawn again, the layers
// blended and the picture encoded as the server sends it. Goal: 150 ms.
// The pieces are measured one by one as well.
#include "image/image_io.h"
#include "rig/quiet_output.h"
#include "rig_session.h"
#include "stitch_view/camera_synth.h"
#include "stitch_view/panorama_layers.h"
#include "stitch_view/test_pattern.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdlib.h>

namespace {

const char* const calibration = AVS_EXAMPLES_DIR "/calibration/4eye_2688x1520.cal";

// The demo rig's camera images, written once to a directory of their own.
class demo_images {
public:
    demo_images()
    {
        char pattern[] = "/tmp/avs_studio_bench_XXXXXX";
        directory_ = ::mkdtemp(pattern);
        avs::quiet_standard_output quiet;
        avs::calibration_rig rig(AVS_TYPE_AVSP, calibration, 2.0f);
        const avs::equirect_scene scene(avs::draw_test_pattern(4096, 2048), avs::rig_frame::avsp);
        for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
            const avs::camera_turn turn = camera == 1 ? avs::camera_turn{1.5, -1.0, 0.75, 5.0, 0.0} : avs::camera_turn{};
            avs::write_image(directory_ + "/cam_" + std::to_string(camera) + ".png",
                             avs::synthesize_camera(rig, camera, scene, turn));
        }
    }
    ~demo_images() { std::filesystem::remove_all(directory_); }

    std::string pattern() const { return directory_ + "/cam_%d.png"; }

private:
    std::string directory_;
};

std::unique_ptr<studio::rig_session> one_core_session()
{
    static const demo_images images;
    studio::studio_options options;
    options.calibration_path = calibration;
    options.image_pattern = images.pattern();
    options.threads = 1;
    avs::quiet_standard_output quiet;
    return std::make_unique<studio::rig_session>(options);
}

// Camera 1's yaw, one hundredth further every time, so that every move
// makes a LUT of its own.
studio::rig_values moved(const studio::rig_session& session, int step)
{
    studio::rig_values next = session.values();
    next.cameras[1][0] = -150 + step % 50;
    return next;
}

void BM_StudioSliderToPicture(benchmark::State& state)
{
    const auto session = one_core_session();
    session->panorama_jpeg({}); // the view's grid positions, made once per size
    avs::quiet_standard_output quiet;
    int step = 0;
    for (auto _ : state) {
        session->set_values(moved(*session, ++step));
        benchmark::DoNotOptimize(session->panorama_jpeg({}).size());
    }
}
BENCHMARK(BM_StudioSliderToPicture)->Unit(benchmark::kMillisecond);

// The pieces: the LUT with its seam scores, the layer, the blend, the JPEG.
void BM_StudioMoveCamera(benchmark::State& state)
{
    const auto session = one_core_session();
    avs::quiet_standard_output quiet;
    int step = 0;
    for (auto _ : state) {
        session->set_values(moved(*session, ++step));
    }
}
BENCHMARK(BM_StudioMoveCamera)->Unit(benchmark::kMillisecond);

void BM_StudioCameraLayer(benchmark::State& state)
{
    const auto session = one_core_session();
    avs::panorama_layers layers({avs::projection::equirect, 1536, 768, avs::rig_frame::avsp, {}}, AVS_LUT_ACCURACY_HIGH,
                                avs::pixel_centres::at_half, session->rig().cameras(), 1);
    const avs::camera_lut lut = avs::camera_lut::from_words(session->luts()[1]);
    for (auto _ : state) {
        layers.update(1, lut, session->images()[1]);
    }
}
BENCHMARK(BM_StudioCameraLayer)->Unit(benchmark::kMillisecond);

// Every camera's layer of the session's rig, at the default size.
avs::panorama_layers all_layers(const studio::rig_session& session)
{
    avs::panorama_layers layers({avs::projection::equirect, 1536, 768, avs::rig_frame::avsp, {}}, AVS_LUT_ACCURACY_HIGH,
                                avs::pixel_centres::at_half, session.rig().cameras(), 1);
    for (unsigned camera = 0; camera < session.rig().cameras(); ++camera) {
        layers.update(camera, avs::camera_lut::from_words(session.luts()[camera]), session.images()[camera]);
    }
    return layers;
}

void BM_StudioBlend(benchmark::State& state)
{
    const avs::panorama_layers layers = all_layers(*one_core_session());
    for (auto _ : state) {
        benchmark::DoNotOptimize(layers.picture().pixels.data());
    }
}
BENCHMARK(BM_StudioBlend)->Unit(benchmark::kMillisecond);

void BM_StudioEncode(benchmark::State& state)
{
    const avs::rgb_image picture = all_layers(*one_core_session()).picture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(avs::encode_jpeg(picture, 90).size());
    }
    state.counters["bytes"] = static_cast<double>(avs::encode_jpeg(picture, 90).size());
}
BENCHMARK(BM_StudioEncode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
