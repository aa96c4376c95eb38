// The rectilinear lens factor takes the tangent of the single-precision angle in single
// precision. The C libraries' own single-precision tangents are not correctly rounded, and
// the x86-64 and the AArch64 library are wrong for different angles, so a LUT built on the
// device would differ from one built here. The expected tangents below are the correctly
// rounded single-precision values, worked out with 60-digit decimal series for sine and
// cosine (independent of any C library); each angle is one where one library or both miss.
#include "velorum_cal_ptgui.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct tangent_case {
    const char* where_the_libraries_miss;
    std::uint32_t angle_bits;
    std::uint32_t tangent_bits;
};

void PrintTo(const tangent_case& c, std::ostream* out)
{
    *out << std::hex << "angle 0x" << c.angle_bits << ", tangent 0x" << c.tangent_bits;
}

class SinglePrecisionTangent : public testing::TestWithParam<tangent_case> {};

TEST_P(SinglePrecisionTangent, IsCorrectlyRoundedWhateverTheLibrary)
{
    const double theta = std::bit_cast<float>(GetParam().angle_bits);
    const double expected = static_cast<double>(std::bit_cast<float>(GetParam().tangent_bits)) / theta;
    EXPECT_EQ(pt_cal::safe_tan_theta_over_theta(theta), expected) << "theta " << theta;
}

INSTANTIATE_TEST_SUITE_P(
    Angles, SinglePrecisionTangent,
    testing::Values(tangent_case{"aarch64", 0x3e91e272u, 0x3e95f70bu}, tangent_case{"aarch64", 0x3e95a70cu, 0x3e9a10afu},
                    tangent_case{"aarch64", 0x3f2222fcu, 0x3f3bf7f9u}, tangent_case{"x86_64", 0x3f71009au, 0x3fafc8acu},
                    tangent_case{"x86_64", 0x3f99f57du, 0x4025fe96u}, tangent_case{"x86_64", 0x3f25a985u, 0x3f41735fu},
                    tangent_case{"both", 0x3f32db90u, 0x3f570a91u}, tangent_case{"both", 0x3f3aaefau, 0x3f64bec9u},
                    // The clamp at a right angle: pi/2 rounds to a float just beyond it.
                    tangent_case{"both", 0x3fc90fdbu, 0xcbae8a4au}),
    [](const testing::TestParamInfo<tangent_case>& info) {
        return std::string(info.param.where_the_libraries_miss) + "_" + std::to_string(info.index);
    });

} // namespace
