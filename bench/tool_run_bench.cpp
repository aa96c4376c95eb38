// A whole fine-tuning run as an operator makes it: avs_fine_tuning for one
// camera of the example rig, ending with the update of stitching group 0 with
// four pipes, on the emulated platform in memory (/dev/shm when there is one).
// Reported: the wall time of the run, from start to exit, and the largest
// resident memory of any run (peak_rss_MiB).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs program with args in directory with the platform at platform_dir;
// returns its exit status (-1 when it did not exit normally) and its usage.
int run(const std::string& program, const std::vector<std::string>& args, const fs::path& directory,
        const fs::path& platform_dir, rusage& usage)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0 || setenv("AVS_PLATFORM_DIR", platform_dir.c_str(), 1) != 0 ||
            freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::string& program, const std::vector<std::string>& args, const fs::path& directory,
        const fs::path& platform_dir)
{
    rusage usage{};
    return run(program, args, directory, platform_dir, usage);
}

// A fresh platform with running group 0 of four pipes.
bool fresh_platform(const fs::path& directory, const fs::path& platform_dir)
{
    fs::remove_all(platform_dir);
    fs::create_directories(platform_dir);
    return run(AVS_PLATFORMCTL_PROGRAM, {"group", "create", "0", "--pipes", "4", "--width", "3840", "--height", "1920"},
               directory, platform_dir) == 0;
}

fs::path scratch_root()
{
    const fs::path memory = "/dev/shm";
    return fs::is_directory(memory) ? memory : fs::temp_directory_path();
}

void BM_FineTuningRun(benchmark::State& state)
{
    std::string pattern = (scratch_root() / "avs_tool_run.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const fs::path directory = pattern;
    const fs::path platform_dir = directory / "platform";
    fs::create_directories(directory / "calibration");
    fs::create_directories(directory / "lut");
    fs::copy_file(fs::path(AVS_EXAMPLES_DIR) / "calibration/4eye_2688x1520.cal",
                  directory / "calibration/4eye_2688x1520.cal");
    fs::copy_file(fs::path(AVS_EXAMPLES_DIR) / "fineTuningRecord.json", directory / "fineTuningRecord.json");
    // The LUT files of all four cameras, as the group update reloads them.
    if (!fresh_platform(directory, platform_dir) ||
        run(AVS_LUTGEN_PROGRAM, {"--type", "avsp", "--cal", "calibration/4eye_2688x1520.cal", "--out", "./lut/",
                                 "--distance", "3"},
            directory, platform_dir) != 0) {
        state.SkipWithError("the platform or the LUT files could not be set up");
        fs::remove_all(directory);
        return;
    }
    long peak_kib = 0;
    for (auto _ : state) {
        // Each run leaves its buffers in media memory; start every run afresh.
        state.PauseTiming();
        const bool ready = fresh_platform(directory, platform_dir);
        state.ResumeTiming();
        if (!ready) {
            state.SkipWithError("the platform could not be set up");
            break;
        }
        rusage usage{};
        const auto start = std::chrono::steady_clock::now();
        const int status = run(AVS_FINE_TUNING_PROGRAM,
                               {"-INDEX", "1", "-YAW", "2", "-PITCH", "-1", "-DISTANCE", "3", "-PATH", "./lut/"},
                               directory, platform_dir, usage);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (status != 0) {
            state.SkipWithError("avs_fine_tuning failed");
            break;
        }
        peak_kib = std::max(peak_kib, usage.ru_maxrss);
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
    fs::remove_all(directory);
}
BENCHMARK(BM_FineTuningRun)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
