// One camera's projection of the whole sampling grid through the AVSP model:
// six faces of 256 x 256 unit directions, as the generator asks for it.
#include "avs_face_build.h"
#include "calibration/velorum_cal_mesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A fisheye camera looking along +x from 30 units off the rig origin.
const std::string RIG =
    "Width:2688 Height:1520 Hfov:190 Lens:1\n"
    "C_0:30.12 C_1:0.08 C_2:0.9 A_th:1.578145728 A_ph:-0.006085757764 H_0:1344.791682 H_1:-621.5925953 "
    "H_2:-11.81086027 V_0:752.3727912 V_1:-2.680729979 V_2:-618.4432203 O_th:1.576054043 O_ph:-0.006964914436 "
    "rho_0:0.0009 rho_1:-0.0148 rho_2:0.00046 L:0.552\n";

void BM_ProjectAvsp(benchmark::State& state)
{
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    std::copy(RIG.begin(), RIG.end(), block.begin());
    velorum_cal_file_for_mesh model(2.0f);
    model.load_cal(reinterpret_cast<uintptr_t>(block.data()));
    face_set faces;
    avs_face_build(faces, AVS_LUT_ACCURACY_HIGH);
    Eigen::VectorXd params(5);
    params << 1.5, -2, 0.5, 3, -1;
    const bool fine = state.range(0) != 0;
    for (auto _ : state) {
        face_set out;
        model.project(faces, 0, fine, params, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 6 * 256 * 256);
}

} // namespace

BENCHMARK(BM_ProjectAvsp)->ArgName("fine")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
