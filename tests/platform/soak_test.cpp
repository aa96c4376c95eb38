// Many runs of the tool, one after the other, on one platform: each takes a LUT buffer and a mask
// buffer for the generator and a new "avs_lut" buffer for the group, releases nothing, and ends.
// Media memory and the platform directory must stay flat: what an ended run took goes at the
// next allocation, and the group keeps only the buffer it reads and the one it read before.
#include "avs_platform_ext.h"
#include "mmz_table.h"
#include "platform_fixture.h"
#include "program_launch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 500;
constexpr uint64_t kLutBuffer = 4 * 4194304ull;     // the generator's four LUTs, and "avs_lut"
constexpr uint64_t kMaskExtent = 8171520 + 2048;    // 2688 x 1520 x 2 bytes, in whole pages
constexpr uint64_t kBookkeeping = 64 * 1024;        // table, locks and group state

class soak : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Where the platform keeps its state by default: memory, as on the device.
        std::string pattern = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/avs_soak.XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("AVS_PLATFORM_DIR", (root_ / "platform").c_str(), 1);
        create_running_group(0, 4);
    }

    void TearDown() override
    {
        ::unsetenv("AVS_PLATFORM_DIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static int tool_run(int mark)
    {
        std::vector<std::string> words = avs_test::program_argv(PLATFORM_WRITER_PATH, {"tool-run", "0", std::to_string(mark)});
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_t child = 0;
        int status = 0;
        if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(child, &status, 0) != child) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Media memory the table gives out now, read without inspecting (which releases).
    uint64_t allocated() const
    {
        std::ifstream in(root_ / "platform" / "mmz" / "table", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        avs_platform::mmz_zone zone;
        std::string why;
        EXPECT_TRUE(avs_platform::decode_zone(bytes, zone, why)) << why;
        uint64_t total = 0;
        for (const auto* list : {&zone.buffers, &zone.pending}) {
            for (const avs_platform::mmz_buffer& buffer : *list) {
                total += buffer.extent;
            }
        }
        return total;
    }

    // The storage the platform directory takes.
    uint64_t directory_bytes() const
    {
        uint64_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) == 0) {
                total += static_cast<uint64_t>(st.st_blocks) * 512;
            }
        }
        return total;
    }

    // Every pipe serves its LUT of the run that left that mark.
    static void expect_pipes_serve(int mark)
    {
        ot_avs_grp_attr attr{};
        ASSERT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
        for (uint32_t pipe = 0; pipe < 4; ++pipe) {
            uint8_t first = 0;
            ASSERT_EQ(avs_platform_mmz_read(attr.lut_phys_addr[pipe], &first, 1), 0);
            EXPECT_EQ(first, static_cast<uint8_t>(mark + pipe)) << "pipe " << pipe;
        }
    }

    fs::path root_;
};

TEST_F(soak, FiveHundredToolRunsKeepMediaMemoryAndThePlatformDirectoryFlat)
{
    // After a run: its three buffers, the "avs_lut" buffer the group read until that run, and the
    // one before, which that run's update let go and the next allocation releases.
    const uint64_t after_run = 4 * kLutBuffer + kMaskExtent;
    // After an inspection: the group's buffer and its previous one.
    const uint64_t after_inspection = 2 * kLutBuffer;
    for (int run = 0; run < kRuns; ++run) {
        const int mark = run % 200;
        ASSERT_EQ(tool_run(mark), 0) << "run " << run;
        const uint64_t used = allocated();
        ASSERT_LE(used, after_run) << "run " << run;
        ASSERT_LE(directory_bytes(), used + kBookkeeping) << "run " << run;
        if (run % 50 == 49) {
            std::vector<avs_platform::mmz_buffer> buffers;
            std::string error;
            ASSERT_TRUE(avs_platform::mmz_list(buffers, error)) << error;
            EXPECT_EQ(buffers.size(), 2u) << "run " << run;
            EXPECT_EQ(allocated(), after_inspection) << "run " << run;
            EXPECT_LE(directory_bytes(), after_inspection + kBookkeeping) << "run " << run;
            expect_pipes_serve(mark);
        }
    }
}

} // namespace
