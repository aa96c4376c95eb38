// Speed of the generator's per-request and per-camera pieces on the rig's
// 2688 x 1520 images.
#include "avs_face_build.h"
#include "avs_mask.h"
#include "avs_mesh_layout.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int WIDTH = 2688;
constexpr int HEIGHT = 1520;

void BM_FaceBuild(benchmark::State& state, ot_avs_lut_accuracy accuracy)
{
    for (auto _ : state) {
        face_set faces;
        benchmark::DoNotOptimize(avs_face_build(faces, accuracy));
        benchmark::DoNotOptimize(faces.data());
    }
}
BENCHMARK_CAPTURE(BM_FaceBuild, high, AVS_LUT_ACCURACY_HIGH)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FaceBuild, low, AVS_LUT_ACCURACY_LOW)->Unit(benchmark::kMillisecond);

// The directions of all six faces matrix by matrix, as the generator computes
// them for each camera of a model with batch projection (no face set held).
void BM_FaceGrid(benchmark::State& state, ot_avs_lut_accuracy accuracy)
{
    avs_face_grid grid(accuracy);
    double x[AVS_FACE_GRID];
    double y[AVS_FACE_GRID];
    double z[AVS_FACE_GRID];
    for (auto _ : state) {
        for (int t = 0; t < AVS_FACE_GRID; ++t) {
            grid.select_matrix(t);
            for (int f = 0; f < AVS_FACE_COUNT; ++f) {
                grid.directions(f, x, y, z);
                benchmark::DoNotOptimize(x);
                benchmark::DoNotOptimize(y);
                benchmark::DoNotOptimize(z);
            }
        }
    }
}
BENCHMARK_CAPTURE(BM_FaceGrid, high, AVS_LUT_ACCURACY_HIGH)->Unit(benchmark::kMillisecond);

// Clearing the buffer, drawing the shape and finding the maximum.
void run_mask(benchmark::State& state, ot_avs_mask_cfg cfg)
{
    std::vector<uint16_t> pixels(size_t(WIDTH) * HEIGHT, 0);
    ot_avs_lut_mask mask{};
    mask.mask_cfg[0] = cfg;
    mask.mask_vir_addr[0] = reinterpret_cast<uintptr_t>(pixels.data());
    double maximum = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(avs_mask_build(mask, WIDTH, HEIGHT, 0, maximum));
        benchmark::ClobberMemory();
    }
}

void BM_MaskRect(benchmark::State& state) { run_mask(state, {0, 0, 0, 1344, 760}); }
void BM_MaskCircle(benchmark::State& state) { run_mask(state, {1, 0, 0, 740, 740}); }
void BM_MaskEllipse(benchmark::State& state) { run_mask(state, {1, 0, 0, 1300, 740}); }
BENCHMARK(BM_MaskRect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskCircle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskEllipse)->Unit(benchmark::kMillisecond);

// Projected faces laid over the image the way a camera sees them: smooth
// along rows and columns, each face shifted, part of every face beyond the
// image edges.
face_set projected_faces()
{
    face_set faces;
    for (int f = 0; f < 6; ++f) {
        face projected;
        for (int t = 0; t < 256; ++t) {
            projected[t].resize(256, 2);
            for (int m = 0; m < 256; ++m) {
                projected[t](m, 0) = WIDTH / 2.0 + 11.0 * (m - 128) + 0.8 * (t - 128) + 300.0 * (f - 2.5);
                projected[t](m, 1) = HEIGHT / 2.0 + 6.5 * (t - 128) - 0.05 * (m - 128) + 150.0 * (f % 2);
            }
        }
        faces.push_back(std::move(projected));
    }
    return faces;
}

// One camera: encoding its six projected faces and laying out its LUT.
void BM_EncodeLayout(benchmark::State& state)
{
    std::vector<uint16_t> pixels(size_t(WIDTH) * HEIGHT, 0);
    ot_avs_lut_mask mask{};
    mask.same_mask = 1;
    mask.mask_cfg[0] = {0, 0, 0, 1344, 760};
    mask.mask_vir_addr[0] = reinterpret_cast<uintptr_t>(pixels.data());
    double maximum = 1.0;
    avs_mask_build(mask, WIDTH, HEIGHT, 0, maximum);
    const face_set projected = projected_faces();
    const mesh_face_in in{WIDTH, HEIGHT, mask, 0, maximum};
    camera_luts luts;
    std::vector<unsigned char> lut(AVS_LUT_BYTES, 0);
    for (auto _ : state) {
        for (size_t f = 0; f < luts.size(); ++f) {
            mesh_cal_for_face(in, luts[f], projected[f]);
        }
        avs_lut_layout(luts, lut.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EncodeLayout)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
