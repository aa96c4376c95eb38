// A process killed in the middle of changing the platform leaves every stored record whole:
// the change happened entirely or not at all. The kill is delivered by strace at the chosen
// system call of the writing process.
#include "mmz_table.h"
#include "platform_fixture.h"
#include "platform_state_view.h"
#include "program_launch.h"

#include <algorithm>
#include <cstring>
#include <sys/wait.h>

namespace {

// Each test moves the kill one system call further per round until a round gets through unkilled,
// and after each round reads the platform back from this process, which is never interrupted.
class interrupted_write : public platform_dir_test {
protected:
    void SetUp() override
    {
        platform_dir_test::SetUp();
        if (!avs_test::program_launcher().empty()) {
            GTEST_SKIP() << "the writer runs under an emulator here";
        }
        // Having strace installed is not enough, since a container may forbid tracing, so it is
        // tried on a trivial command. A missing strace ends up here too, as the shell then returns
        // nonzero.
        if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "strace cannot trace processes here";
        }
    }

    // Runs the writer, killed at the when-th call of one of the system calls; returns its wait
    // status (0 when it completed before that call).
    static int run_killed_at(const std::string& syscalls, int when, const std::vector<std::string>& args)
    {
        // If the writer makes fewer of these calls than when, nothing is injected and its own exit
        // status comes back. For when = 2 the option ends in :signal=SIGKILL:when=2.
        std::string line = "strace -f -o /dev/null -e trace=" + syscalls + " -e inject=" + syscalls +
                           ":signal=SIGKILL:when=" + std::to_string(when) + " ";
        // These words must come before the program, because strace hands everything after the
        // program name to the program. They are quoted since the whole line passes through the
        // shell.
        for (const std::string& word : avs_test::tracer_environment())
            line += avs_test::shell_quote(word) + " ";
        line += avs_test::program_command_line(PLATFORM_WRITER_PATH, args) + " >/dev/null 2>&1";
        return std::system(line.c_str());
    }

    // The buffer files in the zone's directory.
    std::vector<std::string> zone_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "mmz")) {
            uint64_t phys = 0;
            if (avs_platform::parse_buffer_file_name(entry.path().filename().string(), phys)) {
                names.push_back(entry.path().filename().string());
            }
        }
        // Directory order is unspecified; sorting lets the result be compared with an expected
        // list.
        std::sort(names.begin(), names.end());
        return names;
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

// Which of these calls a rename becomes depends on the C library and the architecture, so all are
// watched.
const char* kRenames = "rename,renameat,renameat2";
const char* kWrites = "write,pwrite64";

TEST_F(interrupted_write, GroupRecordIsOldOrNewNeverHalf)
{
    make_group();
    for (const char* at : {kWrites, kRenames}) {
        for (int when = 1;; ++when) {
            avs_platform::group_state before;
            std::string error;
            // The record is read anew each round: a killed round must leave this very value, a
            // completed one must add 4096 to the first address. From 0x100000000 the write series
            // ends at 0x100001000, and the rename series starts there.
            ASSERT_EQ(avs_platform::group_read(0, before, error), avs_platform::group_read_result::ok) << error;
            const bool completed = run_killed_at(at, when, {"set", "0"}) == 0;

            avs_platform::group_state after;
            ASSERT_EQ(avs_platform::group_read(0, after, error), avs_platform::group_read_result::ok)
                << at << " " << when << ": " << error;
            const uint64_t moved = before.attr.lut_phys_addr[0] + 4096;
            EXPECT_EQ(after.attr.lut_phys_addr[0], completed ? moved : before.attr.lut_phys_addr[0]) << at << " " << when;
            if (completed) {
                EXPECT_EQ(after.previous_lut_phys_addr[0], before.attr.lut_phys_addr[0]);
                // Completing in round 1 would mean that no call was hit and the test proved
                // nothing.
                EXPECT_GE(when, 2) << "no " << at << " was interrupted";
                break;
            }
            // A writer that fails for another reason also returns nonzero, so the loop needs a
            // bound.
            ASSERT_LT(when, 20) << "the writer never completes";
        }
    }
}

TEST_F(interrupted_write, AllocationTableKeepsItsBuffersAndTheAddressIsReused)
{
    uint64_t kept = 0;
    void* virt = nullptr;
    // This process keeps running, so its buffer must survive each listing below.
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&kept, &virt, "kept", nullptr, 4096), 0);
    for (int when = 1;; ++when) {
        const bool completed = run_killed_at(kRenames, when, {"alloc", "8192"}) == 0;
        const std::vector<std::string> files = zone_files();
        // Listing releases what the writer took, killed or not: it has ended.
        std::vector<avs_platform::mmz_buffer> list;
        std::string error;
        ASSERT_TRUE(avs_platform::mmz_list(list, error)) << when << ": " << error;
        ASSERT_EQ(list.size(), 1u) << when;
        EXPECT_EQ(list[0].name, "kept");
        EXPECT_EQ(zone_files(), std::vector<std::string>{avs_platform::buffer_file_name(kept)})
            << when << ", before listing: " << files.size() << " buffer files";
        if (completed) {
            EXPECT_GE(when, 3) << "the reservation and the table naming the buffer were both interrupted";
            break;
        }
        ASSERT_LT(when, 20) << "the writer never completes";
    }

    // A new owner of the address the killed writers had taken gets it zeroed.
    uint64_t next = 0;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&next, &virt, "next", nullptr, 8192), 0);
    // The kept buffer fills one page, so the next free address is 4096 further on; a reservation
    // left behind by a killed writer would push it higher.
    EXPECT_EQ(next, kept + 4096);
    const uint8_t* bytes = static_cast<const uint8_t*>(virt);
    EXPECT_TRUE(std::all_of(bytes, bytes + 8192, [](uint8_t b) { return b == 0; }));
}

TEST_F(interrupted_write, ReleaseKilledMidwayIsFinishedByTheNextHolder)
{
    // A buffer of an ended writer, which the next allocation releases.
    ASSERT_EQ(run({"alloc", "8192"}), 0);
    // Nothing lists the zone between that run and this loop, as listing would itself release the
    // buffer and leave the first killed writer none to release.
    for (int when = 1;; ++when) {
        const bool completed = run_killed_at(kRenames, when, {"alloc", "4096"}) == 0;
        std::vector<avs_platform::mmz_buffer> list;
        std::string error;
        ASSERT_TRUE(avs_platform::mmz_list(list, error)) << when << ": " << error;
        // The killed writer has ended as well, so nothing it took may remain, neither in the table
        // nor as a file.
        EXPECT_TRUE(list.empty()) << when;
        EXPECT_TRUE(zone_files().empty()) << when;
        if (completed) {
            EXPECT_GE(when, 3) << "the release was interrupted before and after its files went";
            break;
        }
        ASSERT_LT(when, 20) << "the writer never completes";
    }
}

} // namespace
