// Media memory: buffers that outlive their process, at page-aligned addresses that never overlap,
// shared between every process that uses the platform directory.
#include "platform_fixture.h"
#include "platform_state_view.h"

#include <algorithm>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using avs_platform::mmz_buffer;

class mmz : public platform_dir_test {
protected:
    // mmz_list also releases buffers of ended owners, so this must be called while the owners
    // still run.
    static std::vector<mmz_buffer> buffers()
    {
        std::vector<mmz_buffer> list;
        std::string error;
        EXPECT_TRUE(avs_platform::mmz_list(list, error)) << error;
        return list;
    }

    // Relies on the list being in address order, since it compares each buffer only with the one
    // before. A 5000-byte buffer at address A lets the next start at A + 5000 at the earliest, and
    // the alignment check makes that A + 8192.
    static void expect_disjoint_and_aligned(const std::vector<mmz_buffer>& list)
    {
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].phys_addr % 4096, 0u);
            if (i > 0) {
                EXPECT_GE(list[i].phys_addr, list[i - 1].phys_addr + list[i - 1].length);
            }
        }
    }

    std::filesystem::path table_file() const { return dir_ / "mmz" / "table"; }
};

TEST_F(mmz, AllocatedBuffersAreZeroedAlignedDisjointAndShared)
{
    uint64_t phys[3] = {};
    void* virt[3] = {};
    // 5000 bytes spill into a second page, 4194304 fill exactly 1024 pages, and the single byte
    // below still takes a page-aligned address of its own.
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys[0], &virt[0], nullptr, nullptr, 5000), 0);
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys[1], &virt[1], "avs_lut", nullptr, 4194304), 0);
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys[2], &virt[2], "a_name_of_forty_characters_for_the_table", nullptr, 1), 0);

    const uint8_t* first = static_cast<const uint8_t*>(virt[0]);
    EXPECT_TRUE(std::all_of(first, first + 5000, [](uint8_t b) { return b == 0; }));
    std::memset(virt[1], 0xA5, 4194304);

    std::vector<mmz_buffer> list = buffers();
    ASSERT_EQ(list.size(), 3u);
    expect_disjoint_and_aligned(list);
    for (int i = 0; i < 3; ++i) {
        // In an empty zone each allocation lands above the one before, so address order is also
        // allocation order.
        EXPECT_EQ(list[i].phys_addr, phys[i]);
    }
    EXPECT_EQ(list[0].name, "");
    // The length stays as asked, not rounded up to 8192.
    EXPECT_EQ(list[0].length, 5000u);
    EXPECT_EQ(list[1].name, "avs_lut");
    // Names are cut after 31 characters; this one has 40.
    EXPECT_EQ(list[2].name, "a_name_of_forty_characters_for_");
    EXPECT_EQ(list[2].name.size(), 31u);

    // What the process wrote is what another reader of the platform sees.
    std::vector<uint8_t> seen;
    std::string error;
    // The last 16 bytes may be read; 17 from the same offset would pass the end by one, so that
    // read is refused, not shortened.
    ASSERT_TRUE(avs_platform::mmz_read(list[1], 4194304 - 16, 16, seen, error)) << error;
    EXPECT_EQ(seen, std::vector<uint8_t>(16, 0xA5));
    EXPECT_FALSE(avs_platform::mmz_read(list[1], 4194304 - 16, 17, seen, error));
    EXPECT_NE(error.find("do not lie within"), std::string::npos) << error;
}

TEST_F(mmz, AddressesResolveToTheirBufferAndOffset)
{
    uint64_t phys = 0;
    void* virt = nullptr;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "avs_lut", nullptr, 3 * 4194304u), 0);
    std::vector<mmz_buffer> list = buffers();
    // A buffer covers the addresses from its start up to but not including start + length. With
    // 12582912 bytes, start + 8388608 resolves to that offset, while start + 12582912 and start -
    // 1 belong to no buffer.
    auto at = avs_platform::mmz_find(list, phys + 2 * 4194304ull);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->buffer.phys_addr, phys);
    EXPECT_EQ(at->offset, 2 * 4194304u);
    EXPECT_FALSE(avs_platform::mmz_find(list, phys + 3 * 4194304ull).has_value());
    EXPECT_FALSE(avs_platform::mmz_find(list, phys - 1).has_value());
}

struct refused_alloc_case {
    const char* name;
    bool null_phys;
    const char* zone;
    uint32_t length;
    const char* message;
};

void PrintTo(const refused_alloc_case& c, std::ostream* os) { *os << c.name; }

class refused_alloc : public mmz, public ::testing::WithParamInterface<refused_alloc_case> {};

TEST_P(refused_alloc, StoresNeitherAddress)
{
    const refused_alloc_case& c = GetParam();
    // Both outputs start with values an allocation would not give, so even storing a null would
    // show. In the null_address case only virt is passed, so it alone can tell.
    uint64_t phys = 0x1111;
    void* virt = &phys;
    ::testing::internal::CaptureStderr();
    int32_t ret = hi_mpi_sys_mmz_alloc(c.null_phys ? nullptr : &phys, &virt, "x", c.zone, c.length);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(ret, 0);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(phys, 0x1111u);
    EXPECT_EQ(virt, &phys);
}

INSTANTIATE_TEST_SUITE_P(Mmz, refused_alloc,
                         ::testing::Values(refused_alloc_case{"zero_length", false, nullptr, 0, "0 bytes"},
                                           refused_alloc_case{"unknown_zone", false, "ddr1", 4096, "no zone named"},
                                           refused_alloc_case{"null_address", true, nullptr, 4096, "null address"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(mmz, UnopenableMemoryDeviceIsReported)
{
    // Nothing can be opened or created below a regular file, so the platform directory fails
    // whatever rights the test runs with, root included.
    std::filesystem::path blocker = root_ / "not_a_directory";
    write_file(blocker, {1});
    ::setenv("AVS_PLATFORM_DIR", blocker.c_str(), 1);
    uint64_t phys = 7;
    void* virt = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, nullptr, nullptr, 4096), OT_ERR_MMZ_DEV_OPEN);
    std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix: the message must open with exactly this line.
    EXPECT_EQ(err.rfind("open mmz_userdev\n", 0), 0u) << err;
    EXPECT_EQ(phys, 7u);
    EXPECT_EQ(virt, nullptr);
}

TEST_F(mmz, TwoProcessesAllocatingAtOnceKeepEveryBuffer)
{
    // Lengths run from 10000 to 10024 bytes, so each buffer reaches into a third page and ends
    // inside it.
    constexpr int kPerProcess = 25;
    // The children stay until their buffers are looked at: a buffer of an ended process is released.
    int done[2];
    int go_on[2];
    // Each child sends one byte through done when all its buffers are filled, then blocks on
    // go_on. Closing the parent's write end gives both children end of file at once, which is why
    // each child first closes its own copy of that end.
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            ::close(go_on[1]);
            // Each buffer holds its owner's mark in every byte: an overlap would mix the marks.
            for (int i = 0; i < kPerProcess; ++i) {
                uint64_t phys = 0;
                void* virt = nullptr;
                if (hi_mpi_sys_mmz_alloc(&phys, &virt, p == 0 ? "first" : "second", nullptr, 10000 + i) != 0) {
                    ::_exit(1);
                }
                std::memset(virt, p + 1, 10000 + i);
            }
            char byte = 1;
            // Nothing is ever written to go_on, so read returns 0 at end of file and the check
            // accepts that.
            char ignored = 0;
            ::_exit(::write(done[1], &byte, 1) == 1 && ::read(go_on[0], &ignored, 1) >= 0 ? 0 : 1);
        }
    }
    ::close(go_on[0]);
    for (int p = 0; p < 2; ++p) {
        char byte = 0;
        // One byte from each child, in either order; after both, all 50 buffers exist.
        ASSERT_EQ(::read(done[0], &byte, 1), 1);
    }
    // Listed while both owners are blocked; after their end the listing would release their
    // buffers.
    std::vector<mmz_buffer> list = buffers();
    ::close(go_on[1]); // lets the children end
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(list.size(), 2u * kPerProcess);
    expect_disjoint_and_aligned(list);
    for (const mmz_buffer& b : list) {
        std::vector<uint8_t> bytes;
        std::string error;
        // The owners have ended by now, but their buffers are still readable because nothing has
        // listed or allocated since.
        ASSERT_TRUE(avs_platform::mmz_read(b, 0, b.length, bytes, error)) << error;
        uint8_t mark = b.name == "first" ? 1 : 2;
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](uint8_t v) { return v == mark; })) << b.name;
    }
    ::close(done[0]);
    ::close(done[1]);
}

TEST_F(mmz, FreedAddressesAreReusedZeroed)
{
    uint64_t a = 0, b = 0, c = 0;
    void* va = nullptr;
    void* vb = nullptr;
    void* vc = nullptr;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&a, &va, "a", nullptr, 8192), 0);
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&b, &vb, "b", nullptr, 8192), 0);
    // Without this the zero check at the end would also pass on memory that was never cleared.
    std::memset(va, 0xFF, 8192);
    std::string error;
    ASSERT_TRUE(avs_platform::mmz_free(a, error)) << error;
    EXPECT_FALSE(avs_platform::mmz_free(a, error));
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&c, &vc, "c", nullptr, 4096), 0);
    // The freed gap of 8192 bytes below b is taken first, even though only 4096 are needed.
    EXPECT_EQ(c, a);
    const uint8_t* bytes = static_cast<const uint8_t*>(vc);
    EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](uint8_t v) { return v == 0; }));
}

TEST_F(mmz, BufferInUseByAGroupIsNotFreed)
{
    uint64_t phys = 0;
    void* virt = nullptr;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "avs_lut", nullptr, 2 * 4194304u), 0);
    avs_platform::group_state s;
    s.attr.pipe_num = 2;
    // The address lies in the middle of the buffer, so a free that compared only start addresses
    // would miss this use.
    s.attr.lut_phys_addr[1] = phys + 4194304;
    std::string error;
    ASSERT_TRUE(avs_platform::group_create(0, s, error)) << error;
    EXPECT_FALSE(avs_platform::mmz_free(phys, error));
    EXPECT_NE(error.find("in use by group 0 pipe 1"), std::string::npos) << error;
    EXPECT_EQ(buffers().size(), 1u);
}

struct table_damage_case {
    const char* name;
    // The table is cut to this size, or filled up with zeros if it is shorter.
    std::size_t keep_bytes;
    std::size_t flip_byte; // beyond the file: none
};

void PrintTo(const table_damage_case& c, std::ostream* os) { *os << c.name; }

class damaged_table : public mmz, public ::testing::WithParamInterface<table_damage_case> {};

TEST_P(damaged_table, IsReportedAndNothingIsAllocated)
{
    uint64_t phys = 0;
    void* virt = nullptr;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "one", nullptr, 4096), 0);
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "two", nullptr, 4096), 0);
    std::vector<uint8_t> bytes = read_file(table_file());
    bytes.resize(GetParam().keep_bytes, 0);
    // SIZE_MAX is beyond any file, so such a case is damaged by its length alone.
    if (GetParam().flip_byte < bytes.size()) {
        // Flipping the lowest bit changes the byte by one: in entry_count_too_high the count of 2
        // becomes 3.
        bytes[GetParam().flip_byte] ^= 0x01;
    }
    write_file(table_file(), bytes);

    uint64_t untouched = 5;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(hi_mpi_sys_mmz_alloc(&untouched, &virt, "three", nullptr, 4096), OT_ERR_MMZ_BAD_STATE);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    EXPECT_EQ(untouched, 5u);
    // The refused allocation must leave the damaged table byte for byte, not start a fresh one
    // over it.
    EXPECT_EQ(read_file(table_file()), bytes);
    std::vector<mmz_buffer> list;
    std::string error;
    EXPECT_FALSE(avs_platform::mmz_list(list, error));
}

INSTANTIATE_TEST_SUITE_P(Mmz, damaged_table,
                         ::testing::Values(table_damage_case{"empty", 0, SIZE_MAX},
                                           table_damage_case{"cut_inside_an_entry", 100, SIZE_MAX},
                                           table_damage_case{"entry_count_too_high", 144, 8},
                                           table_damage_case{"misaligned_address", 144, 16},
                                           table_damage_case{"length_disagrees_with_extent", 144, 33}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
