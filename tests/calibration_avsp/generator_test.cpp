// Whole generation requests through the AVSP model: the model's pixel
// positions end up in the LUT words, with the request's fine tuning applied.
#include "generation_request.h"

#include <gtest/gtest.h>

namespace {

constexpr double WORD_TOLERANCE = 1e-3;

TEST(Generator, ForwardSampleOfEachCameraOfTheTwoCameraRig)
{
    generation_request request(TWO_CAMERA_RIG, 2, 2.0f);
    testing::internal::CaptureStdout();
    ASSERT_EQ(request.generate(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Face 0, sample (128, 128) looks exactly along +x.
    const lut_sample ahead = lut_sample_at(request.luts[0], 0, 128, 128);
    EXPECT_NEAR(ahead.x, 1344.000, WORD_TOLERANCE);
    EXPECT_NEAR(ahead.y, 760.000, WORD_TOLERANCE);
    EXPECT_GT(ahead.weight, 0u);
    const lut_sample behind = lut_sample_at(request.luts[1], 0, 128, 128);
    EXPECT_FALSE(behind.inside()) << behind.x << ", " << behind.y;
    EXPECT_EQ(behind.weight, 0u);
    // And camera 1 sees -x (face 1) at its centre.
    const lut_sample ahead_of_1 = lut_sample_at(request.luts[1], 1, 128, 128);
    EXPECT_NEAR(ahead_of_1.x, 1344.000, WORD_TOLERANCE);
    EXPECT_NEAR(ahead_of_1.y, 760.000, WORD_TOLERANCE);
    EXPECT_GT(ahead_of_1.weight, 0u);
}

TEST(Generator, RequestAnglesActWithTheOppositeSign)
{
    // Request angles are hundredths of a degree and reach the camera with
    // their sign inverted: pitch 5, yaw -3, roll -2 degrees turn it by -5, 3
    // and 2. Offsets are hundredths of a pixel.
    generation_request request(TWO_CAMERA_RIG, 2, 1.0f);
    request.input.fine_tuning.fine_tuning_en = 1;
    request.input.fine_tuning.adjust[0] = {1, -300, 500, -200, 1000, -400};
    testing::internal::CaptureStdout();
    ASSERT_EQ(request.generate(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bypass lut generation and fine tuning for camera: 1\n");
    const lut_sample ahead = lut_sample_at(request.luts[0], 0, 128, 128);
    EXPECT_NEAR(ahead.x, 1304.250, WORD_TOLERANCE);
    EXPECT_NEAR(ahead.y, 679.062, WORD_TOLERANCE);
}

TEST(Generator, BadLensCodeFailsTheLoad)
{
    generation_request request("Width:2688 Height:1520 Lens:7\nC_0:0 L:0.5\n", 1, 1.0f);
    testing::internal::CaptureStdout();
    EXPECT_EQ(request.generate(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Lens expects 0, 1 or 2, got: '7', in value: 7\nLoading Calibration data failed\n");
    EXPECT_EQ(request.luts[0], std::vector<unsigned char>(OT_AVS_LUT_SIZE, 0));
}

} // namespace
