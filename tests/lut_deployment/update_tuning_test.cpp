// The live group update against a stand-in platform: the new buffer is
// complete before the group sees it, the old one is left alone, and the
// record keeps every field but the LUT addresses of its pipes.
#include "group_update/avs_update_tuning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "fakes.h"
#include "test_support.h"

namespace {

// Size in bytes that a LUT file must have, and the distance between the slices of two neighbouring
// pipes. The expected texts and the 16777216 check below spell out numbers derived from it, so
// they have to change along with it.
const std::size_t LUT_SIZE = 4194304;

// Yields the bytes of one camera's LUT. The same function fills the files and predicts the slices,
// so a comparison with it shows whether a file reached the right pipe unchanged.
std::vector<uint8_t> lutContent(int camera)
{
    std::vector<uint8_t> content(LUT_SIZE);
    for (std::size_t k = 0; k < LUT_SIZE; ++k) {
        content[k] = fakeLutByte(k, camera);
    }
    return content;
}

// Common ground of the update tests. runningGroup comes first because it resets the fakes; files
// and faults are set up after it, and the update runs last. Googletest builds a new fixture for
// each test, so relative paths such as lut/ start out in a fresh directory.
class UpdateTuningTest : public ::testing::Test {
protected:
    // A running group whose pipes read from an old buffer of 0xab bytes,
    // with recognisable values in every other byte of its record.
    void runningGroup(uint32_t pipes)
    {
        resetFakes();
        FakePlatform& platform = fakePlatform();
        // This has to be the first buffer of the platform: the tests find the old one at the front
        // of the list and the new one at index 1.
        FakeBuffer& old = platform.allocateDirect("old_lut", pipes * LUT_SIZE);
        std::fill(old.bytes.begin(), old.bytes.end(), 0xab);
        old_phys_ = old.phys_addr;
        auto* raw = reinterpret_cast<uint8_t*>(&platform.group);
        // The pattern covers the raw bytes, padding included, so a later memcmp notices a changed
        // byte in any field. Byte 0 becomes 1, byte 1 becomes 14, and byte 20 wraps from 261 to 5.
        // The real values below must be written after this loop or it would overwrite them.
        for (std::size_t k = 0; k < sizeof platform.group; ++k) {
            raw[k] = static_cast<uint8_t>(k * 13 + 1);
        }
        platform.group.mode = 0;
        platform.group.pipe_num = pipes;
        // The refusal cases ask for up to nine pipes. The second bound limits how many addresses
        // are written, while pipe_num keeps the full count asked for.
        for (uint32_t i = 0; i < pipes && i < OT_AVS_MAX_RECORD_PIPE_NUM; ++i) {
            // Pipe 2, for example, reads from 8388608 bytes past the start of the old buffer.
            platform.group.lut_phys_addr[i] = old.phys_addr + i * LUT_SIZE;
        }
        // Taken once the record is complete, as the reference for what the update may not change.
        // A test that alters the record afterwards has to take it again.
        original_ = platform.group;
    }

    void writeLutFiles(int count)
    {
        for (int c = 0; c < count; ++c) {
            const std::vector<uint8_t> content = lutContent(c);
            writeFile("lut/avsp_mesh_out_" + std::to_string(c) + ".bin", std::string(content.begin(), content.end()));
        }
    }

    // Runs the whole update as the front end does; returns its output.
    std::vector<std::string> update(int32_t& result)
    {
        // Capturing starts before the object is constructed, so lines printed by the constructor
        // are returned too. If the constructor throws, the exception passes through and result
        // keeps the caller's value.
        CapturedOutput output;
        AvsUpdateTuning tuning(0);
        tuning.setPath("lut/");
        result = tuning.updateGrpAttr();
        return output.lines();
    }

    // The record as the update should leave it: every field as before but the
    // LUT addresses of the first pipes, which point at consecutive slices of fresh.
    ot_avs_grp_attr recordReadingFrom(const FakeBuffer& fresh, uint32_t pipes) const
    {
        // Starting from the earlier record means that a difference in any field other than the
        // expected addresses makes the comparison fail.
        ot_avs_grp_attr expected = original_;
        for (uint32_t i = 0; i < pipes; ++i) {
            expected.lut_phys_addr[i] = fresh.phys_addr + i * LUT_SIZE;
        }
        return expected;
    }

    // Relies on the 0xab fill and the buffer order set up by runningGroup; a single overwritten
    // byte makes it false.
    bool oldBufferUntouched() const
    {
        const FakeBuffer& old = fakePlatform().buffers.front();
        return std::all_of(old.bytes.begin(), old.bytes.end(), [](uint8_t b) { return b == 0xab; });
    }

    WorkingDirectory dir;
    uint64_t old_phys_ = 0;
    ot_avs_grp_attr original_{};
};

TEST_F(UpdateTuningTest, FourPipesReadTheirFilesFromANewBuffer)
{
    runningGroup(4);
    writeLutFiles(4);
    // A value that is neither success (0) nor failure (-1), so the check below passes only if the
    // update really delivered its result.
    int32_t result = -2;
    EXPECT_EQ(update(result), std::vector<std::string>{"Update LUT address done"});
    EXPECT_EQ(result, 0);

    const FakePlatform& platform = fakePlatform();
    // The old buffer and exactly one new one for all pipes together. The assertion stops the test
    // before index 1 is used on a shorter list.
    ASSERT_EQ(platform.buffers.size(), 2u);
    const FakeBuffer& fresh = platform.buffers[1];
    EXPECT_EQ(fresh.name, "avs_lut");
    EXPECT_EQ(fresh.bytes.size(), 16777216u);

    const ot_avs_grp_attr expected = recordReadingFrom(fresh, 4);
    EXPECT_EQ(std::memcmp(&platform.group, &expected, sizeof expected), 0);

    // The comparison uses what the pipes could read when the record was set, not the buffer's
    // final state. A LUT filled in after that call would fail here even if it ended up correct.
    ASSERT_EQ(platform.set_calls, 1);
    ASSERT_EQ(platform.pipe_luts_at_set.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(platform.pipe_luts_at_set[i] == lutContent(i))
            << "pipe " << i << " was handed an incomplete LUT";
    }
    EXPECT_TRUE(oldBufferUntouched());
}

// Varies the pipe count while four LUT files are always present: with fewer pipes some files have
// no slice, with more some pipes have no file.
struct PipeCountCase {
    const char* name;
    uint32_t pipes;
    std::size_t buffer_size;
    int loaded;  // pipes whose slice comes from a file; the others keep their LUT
    std::vector<std::string> says;
};

// Googletest finds this overload through the parameter's namespace and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const PipeCountCase& c, std::ostream* os) { *os << c.name; }

class PipeCount : public UpdateTuningTest, public ::testing::WithParamInterface<PipeCountCase> {};

TEST_P(PipeCount, LoadsOnlyFilesThatHaveASlice)
{
    const PipeCountCase& c = GetParam();
    runningGroup(c.pipes);
    writeLutFiles(4);
    int32_t result = -2;
    EXPECT_EQ(update(result), c.says);
    EXPECT_EQ(result, 0);

    const FakePlatform& platform = fakePlatform();
    ASSERT_EQ(platform.buffers.size(), 2u);
    const FakeBuffer& fresh = platform.buffers[1];
    EXPECT_EQ(fresh.bytes.size(), c.buffer_size);
    // Every pipe gets an address in the new buffer, even one without a file. Keeping its LUT means
    // that the content is copied over, not that the old address stays.
    const ot_avs_grp_attr expected = recordReadingFrom(fresh, c.pipes);
    EXPECT_EQ(std::memcmp(&platform.group, &expected, sizeof expected), 0);
    for (uint32_t i = 0; i < c.pipes; ++i) {
        const std::vector<uint8_t>& slice = platform.pipe_luts_at_set.at(i);
        if (static_cast<int>(i) < c.loaded) {
            EXPECT_TRUE(slice == lutContent(static_cast<int>(i))) << "pipe " << i;
        } else {
            // 0xab is the fill of the old buffer, so finding it in the new slice shows that the
            // LUT in service was copied.
            EXPECT_TRUE(std::all_of(slice.begin(), slice.end(), [](uint8_t b) { return b == 0xab; })) << "pipe " << i;
        }
    }
    EXPECT_TRUE(oldBufferUntouched());
}

const std::vector<std::string> UPDATED = {"Update LUT address done"};

// With six pipes the buffer takes 25165824 bytes; files 0 to 3 fill the first four slices, and
// pipes 4 and 5 are each reported before the closing line.
INSTANTIATE_TEST_SUITE_P(, PipeCount,
                         ::testing::Values(PipeCountCase{"One", 1, LUT_SIZE, 1, UPDATED},
                                           PipeCountCase{"Two", 2, 2 * LUT_SIZE, 2, UPDATED},
                                           PipeCountCase{"Six", 6, 6 * LUT_SIZE, 4,
                                                         {"pipe 4 keeps the LUT in service: no LUT file is loaded for it",
                                                          "pipe 5 keeps the LUT in service: no LUT file is loaded for it",
                                                          "Update LUT address done"}}),
                         [](const ::testing::TestParamInfo<PipeCountCase>& info) { return info.param.name; });

// One reason for the constructor to refuse. A fail_alloc_at of -1 is for cases in which no
// allocation is meant to fail, and allocations counts the buffers expected beyond the old one.
struct RefusalCase {
    const char* name;
    uint32_t pipes;
    bool group_exists;
    int fail_alloc_at;
    std::string message;
    int allocations;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ConstructionRefused : public UpdateTuningTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ConstructionRefused, PrintsAndThrowsTheSameTextLeavingTheGroupAlone)
{
    const RefusalCase& c = GetParam();
    runningGroup(c.pipes);
    // The faults are set after runningGroup, since it begins by resetting the fakes.
    fakePlatform().group_exists = c.group_exists;
    fakePlatform().fail_alloc_at = c.fail_alloc_at;
    writeLutFiles(4);

    std::string thrown;
    std::vector<std::string> output;
    {
        CapturedOutput captured;
        // If nothing is thrown, the text stays empty and the comparison below fails. An exception
        // of another type is not caught here and fails the test by itself.
        try {
            AvsUpdateTuning tuning(0);
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        output = captured.lines();
    }
    EXPECT_EQ(thrown, c.message);
    EXPECT_EQ(output, std::vector<std::string>{c.message});
    EXPECT_EQ(fakePlatform().buffers.size(), 1u + c.allocations);
    EXPECT_EQ(fakePlatform().set_calls, 0);
    EXPECT_EQ(std::memcmp(&fakePlatform().group, &original_, sizeof original_), 0);
}

// No row expects a new buffer, so a pipe count above six has to be rejected before memory is
// requested. Seven is the first count past the limit.
INSTANTIATE_TEST_SUITE_P(
    , ConstructionRefused,
    ::testing::Values(RefusalCase{"GroupMissing", 4, false, -1, "hi_mpi_avs_get_grp_attr failed, grp: 0, ret: -1", 0},
                      RefusalCase{"BufferRefused", 4, true, 0, "hi_mpi_sys_mmz_alloc failed", 0},
                      // Addresses of pipes 6 and 7 would land on the projection fields.
                      RefusalCase{"SevenPipes", 7, true, -1, "pipe count of grp 0 must be at most 6, got: 7", 0},
                      RefusalCase{"EightPipes", 8, true, -1, "pipe count of grp 0 must be at most 6, got: 8", 0},
                      RefusalCase{"NinePipes", 9, true, -1, "pipe count of grp 0 must be at most 6, got: 9", 0}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// One broken LUT file, camera 2's: its pipe keeps what it reads now, taken from
// the buffer it reads (which is only read), unless it reads nothing yet.
struct BrokenFileCase {
    const char* name;
    std::optional<std::size_t> file_size;  // none: no file
    uint64_t pipe_lut;                      // where pipe 2 reads now; 1: in the old buffer as the others
    std::vector<std::string> says;
    uint8_t slice_byte;                     // every byte of pipe 2's new slice
};

void PrintTo(const BrokenFileCase& c, std::ostream* os) { *os << c.name; }

class BrokenLutFile : public UpdateTuningTest, public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(BrokenLutFile, KeepsThePipesLutInService)
{
    const BrokenFileCase& c = GetParam();
    runningGroup(4);
    // The value 1 only marks that pipe 2 stays in the old buffer. Any other value replaces its
    // address, and the reference record is then taken again to match.
    if (c.pipe_lut != 1) {
        fakePlatform().group.lut_phys_addr[2] = c.pipe_lut;
        original_ = fakePlatform().group;
    }
    writeLutFiles(4);
    // The good file is removed first, so a case without a size leaves the file missing.
    std::filesystem::remove("lut/avsp_mesh_out_2.bin");
    if (c.file_size) {
        // The filler 0x42 differs from both expected slice values, 0xab and 0, so even a partly
        // loaded broken file would show up in the slice.
        writeFile("lut/avsp_mesh_out_2.bin", std::string(*c.file_size, '\x42'));
    }
    int32_t result = -2;
    EXPECT_EQ(update(result), c.says);
    EXPECT_EQ(result, 0);

    const FakePlatform& platform = fakePlatform();
    ASSERT_EQ(platform.pipe_luts_at_set.size(), 4u);
    const std::vector<uint8_t>& slice = platform.pipe_luts_at_set[2];
    EXPECT_TRUE(std::all_of(slice.begin(), slice.end(), [&](uint8_t b) { return b == c.slice_byte; }));
    // One broken file must not keep the other three pipes from getting their new LUTs.
    for (int pipe : {0, 1, 3}) {
        EXPECT_TRUE(platform.pipe_luts_at_set[pipe] == lutContent(pipe)) << "pipe " << pipe;
    }
    EXPECT_TRUE(oldBufferUntouched());
}

const std::string BROKEN = "lut/avsp_mesh_out_2.bin";

// A short file also reports a failed read, while one that is a single byte too long, 4194305, is
// reported by size alone. Without a readable LUT in service the slice stays zero, yet the update
// still succeeds.
INSTANTIATE_TEST_SUITE_P(
    , BrokenLutFile,
    ::testing::Values(
        BrokenFileCase{"Missing", std::nullopt, 1,
                       {"open file " + BROKEN + " failed", "pipe 2 keeps the LUT in service: " + BROKEN + " not loaded",
                        "Update LUT address done"},
                       0xab},
        BrokenFileCase{"Short", 1000, 1,
                       {"read file failed", "LUT file " + BROKEN + " holds 1000 bytes, a LUT 4194304",
                        "pipe 2 keeps the LUT in service: " + BROKEN + " not loaded", "Update LUT address done"},
                       0xab},
        BrokenFileCase{"Long", LUT_SIZE + 1, 1,
                       {"LUT file " + BROKEN + " holds 4194305 bytes, a LUT 4194304",
                        "pipe 2 keeps the LUT in service: " + BROKEN + " not loaded", "Update LUT address done"},
                       0xab},
        BrokenFileCase{"MissingWhereThePipeHadNoLut", std::nullopt, 0,
                       {"open file " + BROKEN + " failed",
                        "pipe 2 had no LUT in service, its slice stays empty: " + BROKEN + " not loaded",
                        "Update LUT address done"},
                       0},
        BrokenFileCase{"ShortWhereThePipeReadsNoBuffer", 1000, 0x7000,
                       {"read file failed", "LUT file " + BROKEN + " holds 1000 bytes, a LUT 4194304",
                        "pipe 2 reads a LUT at 0x7000 that cannot be read, its slice stays empty: " + BROKEN +
                            " not loaded",
                        "Update LUT address done"},
                       0}),
    [](const ::testing::TestParamInfo<BrokenFileCase>& info) { return info.param.name; });

// Unlike a single broken file, having no file at all makes the update fail: the record is not set
// and no LUT in service is read for copying.
TEST_F(UpdateTuningTest, NoFileAtAllKeepsTheGroupAsItIs)
{
    runningGroup(4);
    int32_t result = 0;
    const std::vector<std::string> says = update(result);
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(says.empty());
    // Only the last line is compared; other messages may come before it.
    EXPECT_EQ(says.back(), "no LUT file found under the save path \"lut/\", the LUTs of grp 0 are kept");
    EXPECT_EQ(fakePlatform().set_calls, 0);
    EXPECT_EQ(fakePlatform().mmz_reads, 0);
}

// Read, loaded and written as one step: no other update comes in between.
TEST_F(UpdateTuningTest, HoldsTheGroupFromReadingToWritingItsAttributes)
{
    runningGroup(4);
    writeLutFiles(4);
    int32_t result = -2;
    update(result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fakePlatform().held_at_get);
    EXPECT_TRUE(fakePlatform().held_at_set);
    // The updating object is local to update() and already destroyed here, so the hold must have
    // been released by the end of its life.
    EXPECT_FALSE(fakePlatform().held);
}

TEST_F(UpdateTuningTest, GroupHeldElsewhereIsReportedAndLeftAlone)
{
    runningGroup(4);
    writeLutFiles(4);
    fakePlatform().other_holder = 4242;
    std::string thrown;
    std::vector<std::string> output;
    {
        CapturedOutput captured;
        try {
            // The 2000 appears in the expected message as 2 s, so the waiting time is given in
            // milliseconds.
            AvsUpdateTuning tuning(0, {2000, 4});
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        output = captured.lines();
    }
    EXPECT_EQ(thrown, "grp 0 is held by process 4242, the update gave up after 2 s");
    EXPECT_EQ(output, std::vector<std::string>{thrown});
    // The refusal comes before a new buffer is allocated, leaving only the old one.
    EXPECT_EQ(fakePlatform().buffers.size(), 1u);
    EXPECT_EQ(fakePlatform().set_calls, 0);
    EXPECT_FALSE(fakePlatform().held_at_get);
}

// When the platform rejects the new record, no success line may be printed. The old record and
// buffer must both be intact, because the pipes go on reading from them.
TEST_F(UpdateTuningTest, RefusedRecordKeepsThePreviousLuts)
{
    runningGroup(4);
    writeLutFiles(4);
    fakePlatform().refuse_set = true;
    int32_t result = 0;
    EXPECT_TRUE(update(result).empty());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(std::memcmp(&fakePlatform().group, &original_, sizeof original_), 0);
    EXPECT_TRUE(oldBufferUntouched());
}

}  // namespace
