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
// them for each camera (no face set held).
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

// A projection that costs next to nothing: it lays the directions over the
// image smoothly, part of every face beyond the image edges, so that what is
// measured is the rest of a camera's LUT.
class linear_projection : public cal_projection {
public:
    void project_directions(const double* x, const double* y, const double* z, int64_t count, double* u,
                            double* v) const override
    {
        for (int64_t i = 0; i < count; ++i) {
            u[i] = WIDTH / 2.0 + 1800.0 * x[i] + 400.0 * z[i];
            v[i] = HEIGHT / 2.0 + 1000.0 * y[i] - 300.0 * z[i];
        }
    }
};

// One camera: the grid's directions, encoding and laying out its LUT.
void BM_WriteProjected(benchmark::State& state)
{
    std::vector<uint16_t> pixels(size_t(WIDTH) * HEIGHT, 0);
    ot_avs_lut_mask mask{};
    mask.same_mask = 1;
    mask.mask_cfg[0] = {0, 0, 0, 1344, 760};
    mask.mask_vir_addr[0] = reinterpret_cast<uintptr_t>(pixels.data());
    double maximum = 1.0;
    avs_mask_build(mask, WIDTH, HEIGHT, 0, maximum);
    const avs_sample_frame frame = avs_sample_frame_of(mask, WIDTH, HEIGHT, 0, maximum);
    const linear_projection projection;
    std::vector<unsigned char> lut(AVS_LUT_BYTES, 0);
    for (auto _ : state) {
        avs_lut_write_projected(projection, avs_face_grid(AVS_LUT_ACCURACY_HIGH), frame, lut.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteProjected)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
