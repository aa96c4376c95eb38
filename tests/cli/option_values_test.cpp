// The shared value readers on their own: conversions the programs' output
// would hide.
#include "cli/option_values.h"

#include <gtest/gtest.h>

namespace avs {
namespace {

struct hundredths_case {
    const char* text;
    std::optional<int32_t> value;
};

TEST(Hundredths, RoundToTheNearestFromTheDecimalDigits)
{
    const hundredths_case cases[] = {
        {"1.5", 150},
        {"-0.25", -25},
        {"+2", 200},
        {".5", 50},
        {"5.", 500},
        {"0.004", 0},
        {"0.005", 1},   // halves away from zero, although 0.005 as a double lies below it
        {"-0.005", -1},
        {"1.005", 101},
        {"1.0049999", 100},
        {"2.675", 268},
        {"-3.004", -300},
        {"180.01", 18001},
        {"21474836.47", 2147483647},
        {"-21474836.47", -2147483647},
        {"21474836.475", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e2", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_hundredths(c.text), c.value) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace avs
