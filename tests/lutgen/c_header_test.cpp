// The public records are the same to C and C++ callers, field by field in
// the documented order.
#include "c_header_probe.h"
#include "ot_avs_lut_generate.h"

#include <gtest/gtest.h>

#include <cstddef>

// Compares the sizes and offsets that functions compiled as C report with the same expressions
// evaluated by the C++ compiler, so a difference in padding or enum size between the two shows up
// as a failure. The second test then pins field order and byte positions on the C++ side alone.
// The last one calls the entry point through C and checks the result and message that come back.
TEST(PublicHeader, CAndCppAgreeOnTheRecords)
{
    EXPECT_EQ(c_request_size(), sizeof(ot_avs_lut_generate_input));
    EXPECT_EQ(c_mask_record_size(), sizeof(ot_avs_lut_mask));
    EXPECT_EQ(c_fine_tuning_offset(), offsetof(ot_avs_lut_generate_input, fine_tuning));
    EXPECT_EQ(c_mask_addresses_offset(), offsetof(ot_avs_lut_mask, mask_vir_addr));
    EXPECT_EQ(c_adjust_roll_offset(), offsetof(ot_avs_adjust, roll));
    EXPECT_EQ(c_mask_cfg_half_minor_offset(), offsetof(ot_avs_mask_cfg, half_minor_axis));
}

TEST(PublicHeader, FieldsAreInTheDocumentedOrder)
{
    // Request fields are compared by order, without numbers, so pointer size and alignment may
    // move them. The smaller records below are pinned to exact bytes.
    EXPECT_LT(offsetof(ot_avs_lut_generate_input, type), offsetof(ot_avs_lut_generate_input, file_input_vir_addr));
    EXPECT_LT(offsetof(ot_avs_lut_generate_input, file_input_vir_addr), offsetof(ot_avs_lut_generate_input, mask));
    EXPECT_LT(offsetof(ot_avs_lut_generate_input, mask), offsetof(ot_avs_lut_generate_input, stitch_distance));
    EXPECT_LT(offsetof(ot_avs_lut_generate_input, stitch_distance), offsetof(ot_avs_lut_generate_input, lut_accuracy));
    EXPECT_LT(offsetof(ot_avs_lut_generate_input, lut_accuracy), offsetof(ot_avs_lut_generate_input, fine_tuning));
    // Steps of 4 from 0 to 20 leave no room for padding between the six fields.
    EXPECT_EQ(offsetof(ot_avs_adjust, adjust_enable), 0u);
    EXPECT_EQ(offsetof(ot_avs_adjust, yaw), 4u);
    EXPECT_EQ(offsetof(ot_avs_adjust, pitch), 8u);
    EXPECT_EQ(offsetof(ot_avs_adjust, roll), 12u);
    EXPECT_EQ(offsetof(ot_avs_adjust, offset_x), 16u);
    EXPECT_EQ(offsetof(ot_avs_adjust, offset_y), 20u);
    EXPECT_EQ(offsetof(ot_avs_mask_cfg, offset_h), 4u);
    EXPECT_EQ(offsetof(ot_avs_mask_cfg, offset_v), 8u);
    EXPECT_EQ(offsetof(ot_avs_mask_cfg, half_major_axis), 12u);
    EXPECT_EQ(offsetof(ot_avs_lut_mask, input_yuv_mask_flag), 4u);
    EXPECT_EQ(offsetof(ot_avs_fine_tuning, adjust), 4u);
}

TEST(PublicHeader, EntryPointsChainToTheGenerator)
{
    // Capture has to start before the call, because the message goes to stdout while it runs. The
    // C wrapper passes NULL as the request, which gives result 6.
    testing::internal::CaptureStdout();
    EXPECT_EQ(c_generate_without_request(), 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lut_input/lut_input.mask should not be NULL \n");
}
