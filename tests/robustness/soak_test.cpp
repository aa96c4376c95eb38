// Hundreds of runs of avs_fine_tuning, one after another, on one platform in
// memory, as on a device that is tuned for weeks. Every run takes a LUT buffer
// and a mask buffer for the generator and an "avs_lut" buffer for the group and
// releases none of them; the platform releases them when the run has ended.
// Media memory and the platform directory stay flat, and the group always
// serves the LUT files on disk.
#include "tool_run.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

using namespace robustness;

// Under the emulator a run takes about twelve times as long (500 runs, nine
// minutes): fewer runs there; the platform's own soak makes its 500 allocating
// processes in every build.
int soakRuns()
{
    return avs_test::program_launcher().empty() ? 500 : 40;
}

// The group's current and previous "avs_lut" buffers.
constexpr uint64_t kGroupBuffers = 2 * kRigCameras * kLutSize;
// The buffer the test made for the group before the first run: the test process
// lives on, so it stays.
constexpr uint64_t kTestsOwnBuffer = kRigCameras * kLutSize;
// What the last run left for the next allocation to release: the generator's LUT
// and mask buffers (the mask in whole pages), and the "avs_lut" buffer its update
// let go.
constexpr uint64_t kLeftByTheLastRun = kRigCameras * kLutSize + 8175616 + kRigCameras * kLutSize;
// Allocation table, group state and lock files.
constexpr uint64_t kBookkeeping = 64 * 1024;

uint64_t bytesBelow(const fs::path& directory)
{
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file())
            bytes += entry.file_size();
    }
    return bytes;
}

class Soak : public tool_run {
protected:
    void SetUp() override
    {
        // Where the platform keeps its state on the device and by default: memory.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        memory_ = std::make_unique<avs_test::temporary_directory>("avs_soak_", base);
        tool_run::SetUp();
    }

    fs::path platform() const override { return memory_->path() / "platform"; }

    // Buffers as the platform accounts them (an inspection, which releases what
    // ended runs left first).
    uint64_t mediaMemoryInUse() const
    {
        std::vector<avs_platform::mmz_buffer> buffers;
        std::string error;
        EXPECT_TRUE(avs_platform::mmz_list(buffers, error)) << error;
        uint64_t bytes = 0;
        for (const avs_platform::mmz_buffer& buffer : buffers)
            bytes += buffer.extent;
        return bytes;
    }

    std::unique_ptr<avs_test::temporary_directory> memory_;
};

TEST_F(Soak, HundredsOfRunsKeepMediaMemoryAndThePlatformDirectoryFlat)
{
    const int runs = soakRuns();
    uint64_t largest_directory = 0;
    for (int k = 0; k < runs; ++k) {
        SCOPED_TRACE("run " + std::to_string(k));
        const int camera = k % kRigCameras;
        const program_run result = run({"-INDEX", std::to_string(camera), "-YAW", std::to_string(k % 7 - 3), "-DISTANCE",
                                        "3", "-PATH", savePath()});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        ASSERT_EQ(afterSummary(result).back(), "Update LUT address done");
        // Measured without an inspection: only the runs' own allocations release.
        largest_directory = std::max(largest_directory, bytesBelow(platform()));
        ASSERT_LE(bytesBelow(platform()), kTestsOwnBuffer + kGroupBuffers + kLeftByTheLastRun + kBookkeeping);
        if (k % 50 == 49 || k == runs - 1) {
            ASSERT_EQ(mediaMemoryInUse(), kTestsOwnBuffer + kGroupBuffers);
            const stored_state now = stored();
            for (int pipe = 0; pipe < kRigCameras; ++pipe)
                ASSERT_TRUE(now.pipe_luts[pipe] == now.lut_files[pipe]) << "pipe " << pipe;
        }
    }
    RecordProperty("runs", runs);
    RecordProperty("largest_platform_directory_bytes", std::to_string(largest_directory));
}

} // namespace
