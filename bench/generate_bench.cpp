// Whole generator requests as the fine-tuning tool makes them: model load,
// checks, face build, projection, mask, encoding and layout.
#include "bench_support.h"

#include <benchmark/benchmark.h>

namespace {

constexpr const char* AVSP_RIG = "calibration/4eye_2688x1520.cal";
constexpr const char* PTGUI_RIG = "ptgui/4eye_2688x1520.pts";

void run_request(benchmark::State& state, ot_avs_type type, const char* rig, int tuned_camera, int cameras)
{
    std::vector<char> block = bench::example_block(rig);
    if (block.empty()) {
        state.SkipWithError("the example calibration cannot be read");
        return;
    }
    const bench::tool_request request(type, std::move(block), tuned_camera);
    const bench::quiet_console quiet;
    for (auto _ : state) {
        const int32_t result = request.generate();
        if (result != 0) {
            state.SkipWithError("the request failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * cameras * 6 * 256 * 256);
}

// The tool's run: fine tuning on, only the tuned camera generated.
void BM_GenerateOneCamera(benchmark::State& state, ot_avs_type type, const char* rig)
{
    run_request(state, type, rig, 1, 1);
}

// Every camera of the rig, fine tuning off.
void BM_GenerateFourCameras(benchmark::State& state, ot_avs_type type, const char* rig)
{
    run_request(state, type, rig, -1, bench::CAMERAS);
}

BENCHMARK_CAPTURE(BM_GenerateOneCamera, avsp, AVS_TYPE_AVSP, AVSP_RIG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GenerateFourCameras, avsp, AVS_TYPE_AVSP, AVSP_RIG)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GenerateFourCameras, ptgui, AVS_TYPE_PTGUI, PTGUI_RIG)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
