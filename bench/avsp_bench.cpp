// One camera's projection of the whole sampling grid through the AVSP model:
// six faces of 256 x 256 unit directions, as the face build makes them.
#include "avs_face_build.h"
#include "bench_support.h"
#include "velorum_cal_mesh.h"

#include <benchmark/benchmark.h>

namespace {

// Camera 1 of the example rig, fine tuned as the tool does it: the model
// turns its parameter set once, then projects every direction.
void BM_ProjectAvsp(benchmark::State& state)
{
    const std::vector<char> block = bench::example_block("calibration/4eye_2688x1520.cal");
    velorum_cal_file_for_mesh model(2.0f);
    if (block.empty() || model.load_cal(bench::address_of(block.data())) != 0) {
        state.SkipWithError("the example calibration does not load");
        return;
    }
    face_set faces;
    avs_face_build(faces, AVS_LUT_ACCURACY_HIGH);
    Eigen::VectorXd params(5);
    params << 1.5, -2, 0.5, 3, -1;
    for (auto _ : state) {
        face_set out;
        benchmark::DoNotOptimize(model.project(faces, 1, true, params, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 6 * 256 * 256);
}
BENCHMARK(BM_ProjectAvsp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
