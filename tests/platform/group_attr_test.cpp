// Reading and writing stitching-group attributes: what the device receives, when the projection
// configuration is derived, and what is refused without touching the stored group.
#include "avsp_cfg.h"
#include "platform_fixture.h"
#include "platform_state_view.h"

#include <cstring>

namespace {

using avs_platform::group_state;

// Runs the get and set calls on groups kept as state files in the test's own directory, and judges
// them by what is stored afterwards. A test creates a group, usually reads its record through the
// get call, changes it and writes it back, then loads the state directly from the store, so that a
// set call is not checked by its own counterpart alone. The stored request is the 232-byte record
// followed by six 64-byte configuration blocks, 616 bytes in all. The derived fixtures repeat this
// for writes that skip the derivation, writes that are refused, and damaged files.
class group_attr : public platform_dir_test {
protected:
    // Creates an equirectangular full-sphere group centred on its channel. Without has_channel the
    // size is still filled in, but the set call cannot read the channel and must refuse.
    group_state make_group(int32_t grp, uint32_t pipes, uint32_t width, uint32_t height, bool has_channel = true)
    {
        group_state s;
        s.attr.pipe_num = pipes;
        s.attr.proj_mode = 0;
        s.attr.fov_x = 36000;
        s.attr.fov_y = 18000;
        s.attr.center_x = static_cast<int32_t>(width / 2);
        s.attr.center_y = static_cast<int32_t>(height / 2);
        std::memset(s.attr.reserved2, 0x5A, sizeof s.attr.reserved2); // bytes the tool passes back untouched
        s.has_channel = has_channel;
        s.channel.width = width;
        s.channel.height = height;
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(avs_platform::group_create(grp, s, error)) << error;
        return s;
    }

    // Reads through the store and not through the get call, which makes the request and its flag
    // visible. After a failed read the state returned is not meaningful, but the test has already
    // been marked as failed.
    static group_state stored(int32_t grp)
    {
        group_state s;
        std::string error;
        EXPECT_EQ(avs_platform::group_read(grp, s, error), avs_platform::group_read_result::ok) << error;
        return s;
    }

    // Puts the record's raw bytes, both flags and the request in one vector, so that a single
    // comparison shows a change in any of them, reserved bytes included. The channel size is left
    // out.
    static std::vector<uint8_t> bytes_of(const group_state& s)
    {
        std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(&s.attr),
                                 reinterpret_cast<const uint8_t*>(&s.attr) + sizeof s.attr);
        out.push_back(s.has_channel);
        out.push_back(s.has_request);
        out.insert(out.end(), s.request.begin(), s.request.end());
        return out;
    }

    // Has to match the name the store gives its files, since the damage test rewrites the file at
    // this path and looks for the path in the error message.
    std::filesystem::path state_file(int32_t grp) const
    {
        return dir_ / "avs" / ("grp" + std::to_string(grp) + ".state");
    }
};

TEST_F(group_attr, WritingSendsTheRecordFollowedByTheDerivedConfiguration)
{
    make_group(0, 4, 3840, 1920);
    ot_avs_grp_attr attr{};
    // The record is read first and then modified, so the reserved bytes set in make_group travel
    // through both calls and are part of the comparisons below.
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
    for (int i = 0; i < 4; ++i) {
        // The addresses start at 2^32 and lie 4 MiB apart, so one cut to 32 bits or put in the
        // wrong slot would be noticed.
        attr.lut_phys_addr[i] = 0x100000000ull + i * 4194304ull;
    }
    ASSERT_EQ(hi_mpi_avs_set_grp_attr(0, &attr), 0);

    group_state s = stored(0);
    ASSERT_TRUE(s.has_request);
    EXPECT_EQ(std::memcmp(s.request.data(), &attr, sizeof attr), 0);
    avsp_cfg_block expected[AVSP_CFG_BLOCK_NUM] = {};
    // The expected blocks come from the same derivation, given the channel size the group was
    // created with. This checks that the set call passes the right size and places the result
    // correctly; the values themselves are tested with the derivation.
    avs_firmware_process(&attr, 3840, 1920, expected);
    for (unsigned k = 0; k < AVSP_CFG_BLOCK_NUM; ++k) {
        uint8_t block[AVSP_CFG_BLOCK_SIZE];
        avsp_cfg_block_encode(expected[k], block);
        // Block k starts at 232 + 64 * k, so the last one, k = 5, starts at 552 and ends at 616.
        EXPECT_EQ(std::memcmp(s.request.data() + 232 + 64 * k, block, sizeof block), 0) << "block " << k;
    }
    // block 0's horizontal scale, little-endian at byte 232 + 44
    EXPECT_EQ(s.request[276] | s.request[277] << 8 | s.request[278] << 16 | s.request[279] << 24, 1920);

    ot_avs_grp_attr back{};
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(0, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &attr, sizeof attr), 0);
}

TEST_F(group_attr, RewritingWithNewLutAddressesReproducesTheConfiguration)
{
    // Six pipes use two engines, so the comparison covers a second block that is not zero.
    make_group(0, 6, 3840, 1080);
    ot_avs_grp_attr attr{};
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
    ASSERT_EQ(hi_mpi_avs_set_grp_attr(0, &attr), 0);
    auto first = stored(0).request;
    for (int i = 0; i < 6; ++i) {
        attr.lut_phys_addr[i] = 0x200000000ull + i * 4194304ull;
    }
    ASSERT_EQ(hi_mpi_avs_set_grp_attr(0, &attr), 0);
    auto second = stored(0).request;
    EXPECT_EQ(std::memcmp(first.data() + 232, second.data() + 232, 384), 0);
    // Makes sure the second write really was stored; without it, equal configurations could just
    // mean that nothing had changed.
    EXPECT_NE(std::memcmp(first.data(), second.data(), 232), 0);
}

// Each case has one reason to skip the derivation: a first field that is not 0, or a channel width
// of 0.
struct no_derivation_case {
    const char* name;
    uint32_t first_field;
    uint32_t channel_width;
};

void PrintTo(const no_derivation_case& c, std::ostream* os) { *os << c.name; }

// Takes the parameter through WithParamInterface because group_attr already brings in the
// GoogleTest base class, and TestWithParam would add it a second time.
class no_derivation : public group_attr, public ::testing::WithParamInterface<no_derivation_case> {};

// Skipping the derivation is not an error: the call succeeds, the record is sent and stored as
// given, and only the 384 bytes after it are zero.
TEST_P(no_derivation, SendsAnAllZeroConfiguration)
{
    make_group(1, 4, GetParam().channel_width, 1080);
    ot_avs_grp_attr attr{};
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(1, &attr), 0);
    // The case with 0x80000000 sets only the top bit, so a check of the low bits alone would miss
    // it.
    attr.mode = GetParam().first_field;
    ASSERT_EQ(hi_mpi_avs_set_grp_attr(1, &attr), 0);
    group_state s = stored(1);
    ASSERT_TRUE(s.has_request);
    EXPECT_EQ(std::memcmp(s.request.data(), &attr, sizeof attr), 0);
    for (std::size_t i = 232; i < 616; ++i) {
        ASSERT_EQ(s.request[i], 0) << "byte " << i;
    }
    EXPECT_EQ(s.attr.mode, GetParam().first_field);
}

INSTANTIATE_TEST_SUITE_P(GroupAttr, no_derivation,
                         ::testing::Values(no_derivation_case{"first_field_1", 1, 1920},
                                           no_derivation_case{"first_field_high", 0x80000000u, 1920},
                                           no_derivation_case{"channel_width_0", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each refusal: the call fails with its code and message, and the stored group stays as it was.
struct refusal_case {
    const char* name;
    int32_t grp;
    bool null_record;
    // Placed in an otherwise valid record, so that a count out of range is the only thing wrong
    // with it.
    uint32_t pipe_num;
    int32_t expected;
    const char* message;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class refused_write : public group_attr, public ::testing::WithParamInterface<refusal_case> {};

// Both groups are compared after every case, including those that name another group, so a refused
// call that wrote to the wrong one would show up too.
TEST_P(refused_write, LeavesTheGroupUnchanged)
{
    const refusal_case& c = GetParam();
    make_group(0, 4, 3840, 1920);
    make_group(2, 4, 3840, 1920, false);
    group_state before0 = stored(0);
    group_state before2 = stored(2);

    ot_avs_grp_attr attr = before0.attr;
    attr.pipe_num = c.pipe_num;
    // Differs from the stored address, so a write that went through in spite of the refusal would
    // change the compared bytes.
    attr.lut_phys_addr[0] = 0x123000;
    ::testing::internal::CaptureStderr();
    int32_t ret = hi_mpi_avs_set_grp_attr(c.grp, c.null_record ? nullptr : &attr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ret, c.expected);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(bytes_of(stored(0)), bytes_of(before0));
    EXPECT_EQ(bytes_of(stored(2)), bytes_of(before2));
}

// The values lie right at the limits: 32 is the first group number too high and -1 the first too
// low, while 0 and 7 enclose the accepted pipe counts of 1 to 6.
INSTANTIATE_TEST_SUITE_P(
    GroupAttr, refused_write,
    ::testing::Values(
        refusal_case{"group_32", 32, false, 4, OT_ERR_AVS_INVALID_GRP, "avs grp 32 is invalid"},
        refusal_case{"group_negative", -1, false, 4, OT_ERR_AVS_INVALID_GRP, "avs grp -1 is invalid"},
        refusal_case{"null_record", 0, true, 4, OT_ERR_AVS_NULL_PTR, "null attribute record"},
        refusal_case{"no_such_group", 3, false, 4, OT_ERR_AVS_DEV_OPEN, "open avs(3) err, ret:-2 \n"},
        refusal_case{"channel_unreadable", 2, false, 4, OT_ERR_AVS_UNEXIST_CHN,
                     "[Func]:ot_mpi_avs_set_grp_attr [Line]:"},
        refusal_case{"seven_pipes", 0, false, 7, OT_ERR_AVS_ILLEGAL_PARAM, "pipe count 7 is out of range"},
        refusal_case{"no_pipes", 0, false, 0, OT_ERR_AVS_ILLEGAL_PARAM, "pipe count 0 is out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message has to give the group and its channel 0, and no request may be left behind by the
// failed write.
TEST_F(group_attr, UnreadableChannelIsNamedWithItsGroup)
{
    make_group(2, 4, 3840, 1920, false);
    ot_avs_grp_attr attr{};
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(2, &attr), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_NE(hi_mpi_avs_set_grp_attr(2, &attr), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Info]:get chn(2, 0) attr error\n"), std::string::npos) << err;
    EXPECT_FALSE(stored(2).has_request);
}

TEST_F(group_attr, ReadingRefusesBadGroupsAndNullRecords)
{
    make_group(0, 4, 3840, 1920);
    ot_avs_grp_attr attr{};
    ot_avs_chn_attr chn{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(hi_mpi_avs_get_grp_attr(32, &attr), OT_ERR_AVS_INVALID_GRP);
    EXPECT_EQ(hi_mpi_avs_get_grp_attr(0, nullptr), OT_ERR_AVS_NULL_PTR);
    EXPECT_EQ(hi_mpi_avs_get_grp_attr(5, &attr), OT_ERR_AVS_DEV_OPEN);
    EXPECT_EQ(ot_mpi_avs_get_chn_attr(0, 1, &chn), OT_ERR_AVS_UNEXIST_CHN);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("open avs(5) err, ret:-2 \n"), std::string::npos) << err;
    // After the refusals a valid read still has to work. It is an ASSERT because the sizes checked
    // next mean nothing if the call failed.
    ASSERT_EQ(ot_mpi_avs_get_chn_attr(0, 0, &chn), 0);
    EXPECT_EQ(chn.width, 3840u);
    EXPECT_EQ(chn.height, 1920u);
}

// A damaged state file is reported, never read past, and left as found for the operator.
struct damage_case {
    const char* name;
    std::size_t keep_bytes; // the file cut to this many bytes, or grown when larger
    const char* magic;      // written over the first 8 bytes, when not null
};

void PrintTo(const damage_case& c, std::ostream* os) { *os << c.name; }

class damaged_group : public group_attr, public ::testing::WithParamInterface<damage_case> {};

TEST_P(damaged_group, IsReportedAndLeftAlone)
{
    make_group(0, 4, 3840, 1920);
    std::vector<uint8_t> bytes = read_file(state_file(0));
    // Confirms the size of an intact file, on which the cases rest: 975 is one byte short, and 976
    // with another magic is wrong in its first 8 bytes only.
    ASSERT_EQ(bytes.size(), 976u);
    // Cuts the file or extends it with zeros, depending on the case.
    bytes.resize(GetParam().keep_bytes, 0);
    if (GetParam().magic != nullptr) {
        // A case that gives a magic must keep at least 8 bytes, or this copy would run past the
        // end of the vector.
        std::memcpy(bytes.data(), GetParam().magic, 8);
    }
    write_file(state_file(0), bytes);

    ot_avs_grp_attr attr{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), OT_ERR_AVS_BAD_STATE);
    // The write has to fail as well, since one that went ahead would replace the damaged file.
    EXPECT_EQ(hi_mpi_avs_set_grp_attr(0, &attr), OT_ERR_AVS_BAD_STATE);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    EXPECT_NE(err.find(state_file(0).string()), std::string::npos) << err;
    EXPECT_EQ(read_file(state_file(0)), bytes);
}

// A state of the earlier format (928 bytes, without the LUT addresses the group read before its
// last update) is refused: read as new, it would let the buffer the engine may still read go.
INSTANTIATE_TEST_SUITE_P(GroupAttr, damaged_group,
                         ::testing::Values(damage_case{"empty", 0, nullptr}, damage_case{"truncated", 500, nullptr},
                                           damage_case{"one_byte_short", 975, nullptr},
                                           damage_case{"too_long", 2000, nullptr},
                                           damage_case{"not_a_group_file", 976, "AVSGRQ02"},
                                           damage_case{"earlier_format", 928, "AVSGRP01"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
