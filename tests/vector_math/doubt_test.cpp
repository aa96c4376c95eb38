// The doubts that send a result of the vector functions back for an exact
// evaluation: certain only well inside one cell, rounding or side.
#include "vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Half a fixed-point step of 1/8192. Rounding edges (n + 0.5) / 8192 are therefore the odd
// multiples of CELL, and whole pixels are the multiples of 16384 CELL.
constexpr double CELL = 1.0 / 16384;
constexpr double NEAR = 1.0 / (1 << 26);  // within the margin of 2^-24 pixel
constexpr double FAR = 1.0 / (1 << 22);   // beyond it

struct position_case {
    const char* what;
    double position;
    bool certain;
};

TEST(PositionDoubt, CertainOnlyWellInsideACell)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The rounding edge works out as 49153 / 16384 = 3 + 1/16384, which is 24576.5 in steps of
    // 1/8192. Finite values far outside the clamp are certain, since a small error leaves the
    // clamped result as it is; infinities and NaN must be doubted.
    const position_case cases[] = {
        {"middle of a cell", 100.5 * CELL, true},
        {"pixel edge", 100.0, false},
        {"just below a pixel edge", 100.0 - NEAR, false},
        {"just above a pixel edge", 100.0 + NEAR, false},
        {"clear of a pixel edge", 100.0 + FAR, true},
        {"fixed-point rounding edge", (2 * 8192 * 3 + 1) * CELL, false},
        {"near a rounding edge, negative", -(2 * 8192 * 3 + 1) * CELL + NEAR, false},
        {"minus one, the edge of the image", -1.0, false},
        {"zero", 0.0, false},
        {"negative middle of a cell", -7.5 * CELL, true},
        {"at the clamp", 8191.0, false},
        {"far beyond the clamp", 9000.0, true},
        {"far below the clamp", -1e12, true},
        {"infinite", inf, false},
        {"minus infinity", -inf, false},
        {"not a number", std::nan(""), false},
    };
    for (const position_case& c : cases) {
        // Exactly zero means certain. A NaN result would count as doubt, because it compares
        // unequal to zero.
        EXPECT_EQ(position_doubt(c.position) == 0.0, c.certain) << c.what << ": " << c.position;
    }
}

TEST(RoundingDoubt, CertainUnlessNearAMidpointBetweenFloats)
{
    const double one_ulp_of_float = std::ldexp(1.0, -23);
    // 1 + 2^-24 lies halfway between the floats 1 and 1 + 2^-23, where the smallest error decides
    // the rounding.
    const double midpoint = 1.0 + one_ulp_of_float / 2;
    EXPECT_EQ(rounding_doubt(1.0 + one_ulp_of_float / 4), 0.0);
    EXPECT_NE(rounding_doubt(midpoint), 0.0);
    // Four double steps above the midpoint, which is still too close to be certain.
    EXPECT_NE(rounding_doubt(midpoint + std::ldexp(1.0, -50)), 0.0);
    EXPECT_EQ(rounding_doubt(-0.3), 0.0);
    EXPECT_NE(rounding_doubt(std::nan("")), 0.0);
}

TEST(SideDoubt, CertainUnlessNearTheThreshold)
{
    EXPECT_EQ(side_doubt(2e-5, 1e-5), 0.0);
    EXPECT_NE(side_doubt(1e-5, 1e-5), 0.0);
    // A relative distance of 1e-14 is in doubt, while 999 against 1000 is clear.
    EXPECT_NE(side_doubt(1e-5 * (1 + 1e-14), 1e-5), 0.0);
    EXPECT_EQ(side_doubt(999.0, 1000.0), 0.0);
}

}  // namespace
