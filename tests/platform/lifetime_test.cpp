// How long media memory lasts: a buffer stays while the process that took it runs, and after that
// while a group holds it (a pipe reads from it now, or the group read from it until its last
// update); whoever allocates or inspects next releases the others.
#include "mmz_table.h"
#include "platform_fixture.h"
#include "platform_state_view.h"
#include "process_identity.h"

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using avs_platform::mmz_buffer;


// Group 0 runs with four pipes in each test, so a buffer is held by pointing those pipes at it.
// stored_zone() reads the table without side effects while inspect() releases buffers as it lists
// them, so the two cannot be swapped.
class lifetime : public platform_dir_test {
protected:
    void SetUp() override
    {
        platform_dir_test::SetUp();
        create_running_group(0, 4);
    }

    // A buffer whose process has ended: a child allocates it and exits.
    static uint64_t alloc_in_ended_process(const char* name)
    {
        int result[2];
        EXPECT_EQ(::pipe(result), 0);
        pid_t child = ::fork();
        if (child == 0) {
            uint64_t phys = 0;
            void* virt = nullptr;
            // _exit ends the child without running the test program's exit handlers or flushing
            // copied stdio buffers. The address fits in the pipe's buffer, so the child can write
            // it and end before the parent reads.
            bool done = hi_mpi_sys_mmz_alloc(&phys, &virt, name, nullptr, kGroupBuffer) == 0;
            ::_exit(done && ::write(result[1], &phys, sizeof phys) == sizeof phys ? 0 : 1);
        }
        uint64_t phys = 0;
        int status = 0;
        // Waiting reaps the child, so on return its process id is not even held by a zombie.
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(::read(result[0], &phys, sizeof phys), static_cast<ssize_t>(sizeof phys));
        ::close(result[0]);
        ::close(result[1]);
        return phys;
    }

    static uint64_t alloc_here(const char* name)
    {
        uint64_t phys = 0;
        void* virt = nullptr;
        EXPECT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, name, nullptr, kGroupBuffer), 0);
        return phys;
    }

    // The group update: every pipe pointed at its LUT in the buffer.
    static void point_group_at(uint64_t phys)
    {
        // The current attributes are read first so that only the addresses change. Pipe 3, for
        // example, gets phys + 3 * kLutSize.
        ot_avs_grp_attr attr{};
        ASSERT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
        for (uint32_t pipe = 0; pipe < 4; ++pipe) {
            attr.lut_phys_addr[pipe] = phys + pipe * kLutSize;
        }
        ASSERT_EQ(hi_mpi_avs_set_grp_attr(0, &attr), 0);
    }

    std::filesystem::path table_file() const { return dir_ / "mmz" / "table"; }
    std::filesystem::path buffer_file(uint64_t phys) const
    {
        return dir_ / "mmz" / avs_platform::buffer_file_name(phys);
    }

    // The table as stored, read without inspecting (which would release buffers).
    avs_platform::mmz_zone stored_zone() const
    {
        avs_platform::mmz_zone zone;
        std::string why;
        EXPECT_TRUE(avs_platform::decode_zone(read_file(table_file()), zone, why)) << why;
        return zone;
    }

    // Whether the table still lists the buffer of that name at that address (a released
    // address may already hold a new buffer).
    bool stored(uint64_t phys, const std::string& name) const
    {
        const avs_platform::mmz_zone zone = stored_zone();
        return std::any_of(zone.buffers.begin(), zone.buffers.end(),
                           [&](const mmz_buffer& b) { return b.phys_addr == phys && b.name == name; });
    }

    // Rewrites the stored owner of one buffer, to stage owners that no real process provides on
    // demand. The table goes through decode and encode, so the other buffers keep their values.
    void set_owner(uint64_t phys, int32_t pid, uint64_t start) const
    {
        avs_platform::mmz_zone zone = stored_zone();
        for (mmz_buffer& b : zone.buffers) {
            if (b.phys_addr == phys) {
                b.owner_pid = pid;
                b.owner_start = start;
            }
        }
        write_file(table_file(), avs_platform::encode_zone(zone));
    }

    // Listing is not passive: buffers that neither a running owner nor a group keeps are gone from
    // the result and from the zone.
    static std::vector<mmz_buffer> inspect()
    {
        std::vector<mmz_buffer> list;
        std::string error;
        EXPECT_TRUE(avs_platform::mmz_list(list, error)) << error;
        return list;
    }

    // The pointer leads into the list, so it is valid only while that list lives and is not
    // assigned anew.
    static const mmz_buffer* find(const std::vector<mmz_buffer>& list, uint64_t phys)
    {
        auto it = std::find_if(list.begin(), list.end(), [&](const mmz_buffer& b) { return b.phys_addr == phys; });
        return it == list.end() ? nullptr : &*it;
    }
};

enum class owner { ended, running, start_unknown, id_reused, id_never_given };
enum class hold { none, current, previous };
enum class trigger { allocation, inspection };

struct lifetime_case {
    const char* name;
    owner who;
    hold by_group;
    trigger next;
    bool released;
};

void PrintTo(const lifetime_case& c, std::ostream* os) { *os << c.name; }

class buffer_lifetime : public lifetime, public ::testing::WithParamInterface<lifetime_case> {};

TEST_P(buffer_lifetime, FollowsItsProcessAndItsGroup)
{
    const lifetime_case& c = GetParam();
    const uint64_t phys = c.who == owner::ended ? alloc_in_ended_process("tested") : alloc_here("tested");
    const avs_platform::process_identity self = avs_platform::this_process();
    // A start of 0 stands for an unknown one in the table, so the cases need a real value here.
    ASSERT_NE(self.start, 0u) << "the start time of this process cannot be read";
    switch (c.who) {
    case owner::start_unknown:
        // The process id is alive and no start time can disprove it, so the buffer is expected to
        // stay.
        set_owner(phys, self.pid, 0);
        break;
    case owner::id_reused:
        // The id is alive but its start differs by one, so the recorded owner counts as ended.
        set_owner(phys, self.pid, self.start + 1); // this id, given to an earlier process
        break;
    case owner::id_never_given:
        set_owner(phys, 0x7ffffff0, self.start); // above every pid_max
        break;
    case owner::ended:
    case owner::running:
        break;
    }
    if (c.by_group != hold::none) {
        point_group_at(phys);
    }
    // The second update moves the tested buffer from current to previous. The allocation inside
    // comes while the group still reads from the tested buffer, so it must not release it.
    if (c.by_group == hold::previous) {
        point_group_at(alloc_here("next"));
    }

    if (c.next == trigger::allocation) {
        alloc_here("trigger");
        // The stored table is read here because inspect() would release the buffer itself and hide
        // what the allocation did. The file is not checked, since the new buffer of equal size may
        // have taken the address, and with it the file name.
        EXPECT_EQ(stored(phys, "tested"), !c.released);
    } else {
        // The listing must come before the file check, as it is what removes the file.
        EXPECT_EQ(find(inspect(), phys) == nullptr, c.released);
        EXPECT_EQ(std::filesystem::exists(buffer_file(phys)), !c.released);
    }
}

// A buffer goes only when its owner has ended and no group holds it: ended with no hold gives
// true, ended with hold::previous gives false, running with no hold gives false. The names become
// part of the test names, where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lifetime, buffer_lifetime,
    ::testing::Values(
        lifetime_case{"ended_unheld_at_allocation", owner::ended, hold::none, trigger::allocation, true},
        lifetime_case{"ended_unheld_at_inspection", owner::ended, hold::none, trigger::inspection, true},
        lifetime_case{"ended_read_by_a_pipe_at_allocation", owner::ended, hold::current, trigger::allocation, false},
        lifetime_case{"ended_read_by_a_pipe_at_inspection", owner::ended, hold::current, trigger::inspection, false},
        lifetime_case{"ended_read_until_the_last_update", owner::ended, hold::previous, trigger::inspection, false},
        lifetime_case{"running_unheld", owner::running, hold::none, trigger::inspection, false},
        lifetime_case{"owner_start_unknown", owner::start_unknown, hold::none, trigger::inspection, false},
        lifetime_case{"owner_id_reused", owner::id_reused, hold::none, trigger::inspection, true},
        lifetime_case{"owner_id_never_given", owner::id_never_given, hold::none, trigger::allocation, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(lifetime, GroupKeepsWhatItReadUntilItsNextUpdate)
{
    const uint64_t first = alloc_in_ended_process("avs_lut");
    point_group_at(first);
    // With the first buffer still current, this allocation leaves it alone; the update after it
    // turns the first into the previous one.
    const uint64_t second = alloc_in_ended_process("avs_lut");
    point_group_at(second);

    std::vector<mmz_buffer> list = inspect();
    ASSERT_NE(find(list, first), nullptr);
    ASSERT_NE(find(list, second), nullptr);
    EXPECT_EQ(find(list, first)->owner, avs_platform::mmz_owner_state::ended);
    ASSERT_EQ(find(list, first)->held_by.size(), 1u);
    EXPECT_FALSE(find(list, first)->held_by[0].current);
    ASSERT_EQ(find(list, second)->held_by.size(), 1u);
    EXPECT_TRUE(find(list, second)->held_by[0].current);
    std::string error;
    // An explicit free is refused for a previous hold too, not just for a current one.
    EXPECT_FALSE(avs_platform::mmz_free(first, error));
    EXPECT_NE(error.find("until its last update"), std::string::npos) << error;

    // The first buffer is still held at this point, so the third cannot take its address, and not
    // finding that address later means a release.
    const uint64_t third = alloc_here("avs_lut");
    point_group_at(third);
    list = inspect();
    EXPECT_EQ(find(list, first), nullptr) << "released at the update after the one that left it";
    ASSERT_NE(find(list, second), nullptr);
    EXPECT_FALSE(find(list, second)->held_by[0].current);
    ASSERT_NE(find(list, third), nullptr);
    EXPECT_EQ(find(list, third)->owner, avs_platform::mmz_owner_state::running);
    EXPECT_EQ(find(list, third)->owner_pid, ::getpid());

    // Without the group the second buffer has no keeper left, as its process has ended; the third
    // stays because this process runs.
    ASSERT_TRUE(avs_platform::group_destroy(0, error)) << error;
    list = inspect();
    EXPECT_EQ(find(list, second), nullptr) << "a destroyed group holds nothing";
    EXPECT_NE(find(list, third), nullptr);
}

TEST_F(lifetime, ReleasedAddressesAreReusedZeroed)
{
    const uint64_t ended = alloc_in_ended_process("ended");
    uint64_t phys = 0;
    void* virt = nullptr;
    // The allocation releases the ended buffer before choosing an address, and the equal size fits
    // exactly into the gap.
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "reuse", nullptr, kGroupBuffer), 0);
    EXPECT_EQ(phys, ended);
    const uint8_t* bytes = static_cast<const uint8_t*>(virt);
    EXPECT_TRUE(std::all_of(bytes, bytes + kGroupBuffer, [](uint8_t b) { return b == 0; }));
}

} // namespace
