// Projecting one camera's full set of sampling directions through the
// panorama-project model.
#include "velorum_cal_ptgui.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One fisheye of the four-camera rig, with distortion, so that every step of
// the projection runs.
const std::string rig_text =
    "p f2 w4000 h2000 v360\n"
    "i w2688 h1520 f3 v188 y90 p-0.3 r0.4 a0.0021 b-0.0118 c0.0043 d-4.1 e2.7 g0 t0\n";

// Six cube faces of 256 x 256 unit directions; matrix t of a face holds row t
// of the face, one direction per column position.
face_set cube_faces()
{
    face_set faces(6);
    for (int f = 0; f < 6; ++f) {
        const int axis = f / 2;
        const double sign = f % 2 == 0 ? 1.0 : -1.0;
        for (int t = 0; t < 256; ++t) {
            Eigen::MatrixXd directions(256, 3);
            for (int m = 0; m < 256; ++m) {
                const double u = (2 * m + 1) / 256.0 - 1;
                const double v = (2 * t + 1) / 256.0 - 1;
                Eigen::Vector3d d;
                d(axis) = sign;
                d((axis + 1) % 3) = u;
                d((axis + 2) % 3) = v;
                directions.row(m) = d.normalized().transpose();
            }
            faces[f][t] = std::move(directions);
        }
    }
    return faces;
}

void BM_ProjectPtgui(benchmark::State& state)
{
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    rig_text.copy(block.data(), rig_text.size());
    pt_cal model;
    if (model.load_cal(reinterpret_cast<std::uintptr_t>(block.data())) != 0) {
        state.SkipWithError("the rig text did not load");
        return;
    }
    const face_set faces = cube_faces();
    Eigen::VectorXd params = Eigen::VectorXd::Zero(5);
    for (auto _ : state) {
        face_set out;
        benchmark::DoNotOptimize(model.project(faces, 0, false, params, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 6 * 256 * 256);
}
BENCHMARK(BM_ProjectPtgui)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
