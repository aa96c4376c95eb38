// A process killed in the middle of changing the platform leaves every stored record whole:
// the change happened entirely or not at all. The kill is delivered by strace at the chosen
// system call of the writing process.
#include "platform_fixture.h"
#include "platform_state_view.h"
#include "program_launch.h"

#include <cstring>
#include <sys/wait.h>

namespace {

class interrupted_write : public platform_dir_test {
protected:
    void SetUp() override
    {
        platform_dir_test::SetUp();
        if (!avs_test::program_launcher().empty()) {
            GTEST_SKIP() << "the writer runs under an emulator here";
        }
        if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "strace cannot trace processes here";
        }
    }

    // Runs the writer, killed at the first call of one of the system calls; returns its wait status.
    static int run_killed_at(const std::string& syscalls, const std::vector<std::string>& args)
    {
        std::string line = "strace -f -o /dev/null -e trace=" + syscalls + " -e inject=" + syscalls +
                           ":signal=SIGKILL ";
        for (const std::string& word : avs_test::tracer_environment())
            line += avs_test::shell_quote(word) + " ";
        line += avs_test::program_command_line(PLATFORM_WRITER_PATH, args) + " >/dev/null 2>&1";
        return std::system(line.c_str());
    }

    static int run(const std::vector<std::string>& args)
    {
        return std::system((avs_test::program_command_line(PLATFORM_WRITER_PATH, args) + " >/dev/null 2>&1").c_str());
    }

    static avs_platform::group_state make_group()
    {
        avs_platform::group_state s;
        s.attr.pipe_num = 4;
        s.attr.lut_phys_addr[0] = 0x100000000ull;
        s.has_channel = true;
        s.channel.width = 3840;
        s.channel.height = 1920;
        std::string error;
        EXPECT_TRUE(avs_platform::group_create(0, s, error)) << error;
        return s;
    }
};

const char* kRenames = "rename,renameat,renameat2";
const char* kWrites = "write,pwrite64";

TEST_F(interrupted_write, GroupRecordIsOldOrNewNeverHalf)
{
    make_group();
    for (const char* at : {kWrites, kRenames}) {
        avs_platform::group_state before;
        std::string error;
        ASSERT_EQ(avs_platform::group_read(0, before, error), avs_platform::group_read_result::ok) << error;
        EXPECT_NE(run_killed_at(at, {"set", "0"}), 0) << at;

        avs_platform::group_state after;
        ASSERT_EQ(avs_platform::group_read(0, after, error), avs_platform::group_read_result::ok)
            << at << ": " << error;
        EXPECT_EQ(std::memcmp(&after.attr, &before.attr, sizeof after.attr), 0) << at;
        EXPECT_EQ(after.has_request, before.has_request) << at;
    }
    // and the group takes the next change as usual
    ASSERT_EQ(run({"set", "0"}), 0);
    ot_avs_grp_attr attr{};
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
    EXPECT_EQ(attr.lut_phys_addr[0], 0x100000000ull + 4096);
}

TEST_F(interrupted_write, AllocationTableKeepsItsBuffersAndTheAddressIsReused)
{
    uint64_t kept = 0;
    void* virt = nullptr;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&kept, &virt, "kept", nullptr, 4096), 0);
    EXPECT_NE(run_killed_at(kRenames, {"alloc", "8192"}), 0);

    std::vector<avs_platform::mmz_buffer> list;
    std::string error;
    ASSERT_TRUE(avs_platform::mmz_list(list, error)) << error;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "kept");

    // The killed process had reserved and filled the next address; a new owner gets it zeroed.
    uint64_t next = 0;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&next, &virt, "next", nullptr, 8192), 0);
    EXPECT_EQ(next, kept + 4096);
    const uint8_t* bytes = static_cast<const uint8_t*>(virt);
    EXPECT_TRUE(std::all_of(bytes, bytes + 8192, [](uint8_t b) { return b == 0; }));
}

} // namespace
