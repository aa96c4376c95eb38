// Projecting one camera's full set of sampling directions through the
// panorama-project model.
#include "avs_face_build.h"
#include "bench_support.h"
#include "velorum_cal_ptgui.h"

#include <benchmark/benchmark.h>

namespace {

// Camera 1 of the four-fisheye rig: turned, shifted, with radial distortion,
// so that every step of the projection runs.
void BM_ProjectPtgui(benchmark::State& state)
{
    const std::vector<char> block = bench::example_block("ptgui/4eye_2688x1520.pts");
    pt_cal model;
    if (block.empty() || model.load_cal(bench::address_of(block.data())) != 0) {
        state.SkipWithError("the example project does not load");
        return;
    }
    face_set faces;
    avs_face_build(faces, AVS_LUT_ACCURACY_HIGH);
    Eigen::VectorXd params(5);
    params << 1.0, -2.0, 0.5, 3.0, -2.0;
    for (auto _ : state) {
        face_set out;
        benchmark::DoNotOptimize(model.project(faces, 1, true, params, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 6 * 256 * 256);
}
BENCHMARK(BM_ProjectPtgui)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
