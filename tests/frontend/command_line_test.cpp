// How the front end reads its command line: which words and values it takes,
// and how it refuses the ones it cannot use.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Feeds argument lists to parseCommandLine and checks the variant it returns, together with the
// text it writes to the echo stream. Accepted lists must give the expected options, and refused
// ones a status and an exact message. Two tables hold the cases, and each runs through one
// parameterized test. A last test checks the cut to whole numbers by itself.
struct AcceptedCase {
    const char* name;
    std::vector<std::string> arguments;
    // Options that the arguments leave out are expected at their start values, so the comparison
    // also shows that nothing else was changed.
    FineTuningOptions expected;
    const char* echoed;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os)
{
    *os << c.name;
}


// Takes the values in the order index, yaw, pitch, roll, offsets, distance, path, which must match
// the member order of FineTuningOptions because the return fills it by position.
FineTuningOptions withValues(int32_t index, double yaw, double pitch, double roll, double offset_x, double offset_y,
                             double distance, std::string save_path = "")
{
    return {index, yaw, pitch, roll, offset_x, offset_y, distance, std::move(save_path)};
}

class AcceptedCommandLine : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCommandLine, YieldsTheValuesAsGiven)
{
    const AcceptedCase& c = GetParam();
    std::ostringstream echo;
    const CommandLineResult result = parseCommandLine(c.arguments, echo);
    // Null when the result holds an error. The assertion below then prints that error's message;
    // its std::get runs only on failure, so it cannot throw for a good result.
    const FineTuningOptions* options = std::get_if<FineTuningOptions>(&result);
    ASSERT_NE(options, nullptr) << std::get<CommandLineError>(result).message;
    EXPECT_EQ(options->index, c.expected.index);
    // The reals are compared exactly, without a tolerance: the parser must yield the same double
    // as the literal in the table.
    EXPECT_EQ(options->yaw, c.expected.yaw);
    EXPECT_EQ(options->pitch, c.expected.pitch);
    EXPECT_EQ(options->roll, c.expected.roll);
    EXPECT_EQ(options->offset_x, c.expected.offset_x);
    EXPECT_EQ(options->offset_y, c.expected.offset_y);
    EXPECT_EQ(options->distance, c.expected.distance);
    EXPECT_EQ(options->save_path, c.expected.save_path);
    EXPECT_EQ(echo.str(), c.echoed);
}

// Arguments are read in pairs, so "-PATH" "-YAW" takes "-YAW" as the path. Numbers use the longest
// valid prefix: "-2e1x" gives -20 and index "2.7" gives 2. A real may exceed the 32-bit range by a
// fraction, as 2147483647.9 does, because its whole part still fits. The distance stays at 0 when
// it is not given, although 0 is refused as an argument. In NothingGivenKeepsStartValues the empty
// path still counts as a pair, which avoids the refusal for no arguments.
INSTANTIATE_TEST_SUITE_P(
    Options, AcceptedCommandLine,
    testing::Values(
        AcceptedCase{"EveryOption",
                     {"-INDEX", "3", "-YAW", "1.5", "-PITCH", "-2", "-ROLL", "0.25", "-OFFSETX", "-7", "-OFFSETY", "8",
                      "-DISTANCE", "3", "-PATH", "/data/lut/"},
                     withValues(3, 1.5, -2, 0.25, -7, 8, 3, "/data/lut/"),
                     "SAVE AVSP PATH: /data/lut/\n"},
        AcceptedCase{"WordsInAnyCase", {"-yaw", "3", "-Index", "1"}, withValues(1, 3, 0, 0, 0, 0, 0), ""},
        AcceptedCase{"NothingGivenKeepsStartValues", {"-PATH", ""}, withValues(0, 0, 0, 0, 0, 0, 0), "SAVE AVSP PATH: \n"},
        AcceptedCase{"LastOfARepeatedOptionWins",
                     {"-YAW", "1.9", "-INDEX", "1", "-yaw", "-2.5", "-INDEX", "2"},
                     withValues(2, -2.5, 0, 0, 0, 0, 0), ""},
        AcceptedCase{"IndexStopsAtTheFirstNonDigit", {"-INDEX", "2.7"}, withValues(2, 0, 0, 0, 0, 0, 0), ""},
        AcceptedCase{"IndexAfterWhiteSpaceAndSign", {"-INDEX", " \t+3"}, withValues(3, 0, 0, 0, 0, 0, 0), ""},
        AcceptedCase{"RealTakesTheLongestPrefix", {"-YAW", " 1.5abc", "-PITCH", "-2e1x"},
                     withValues(0, 1.5, -20, 0, 0, 0, 0), ""},
        AcceptedCase{"RealTooSmallReadsAsNearlyZero", {"-ROLL", "1e-400"}, withValues(0, 0, 0, 0, 0, 0, 0), ""},
        AcceptedCase{"RealsWhoseWholePartJustFits", {"-OFFSETX", "2147483647.9", "-OFFSETY", "-2147483648.9"},
                     withValues(0, 0, 0, 0, 2147483647.9, -2147483648.9, 0), ""},
        AcceptedCase{"DistancesJustInside", {"-DISTANCE", "0.51", "-DISTANCE", "9999.9"},
                     withValues(0, 0, 0, 0, 0, 0, 9999.9), ""},
        AcceptedCase{"ValueThatLooksLikeAnOption", {"-PATH", "-YAW", "-INDEX", "1"},
                     withValues(1, 0, 0, 0, 0, 0, 0, "-YAW"), "SAVE AVSP PATH: -YAW\n"},
        AcceptedCase{"PathKeptVerbatimAndEchoedEachTime", {"-path", "/data/lut", "-PATH", "a b/"},
                     withValues(0, 0, 0, 0, 0, 0, 0, "a b/"), "SAVE AVSP PATH: /data/lut\nSAVE AVSP PATH: a b/\n"}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// An argument list with the exact error it must give. The status is 1 when there are no arguments
// at all and -1 in the other cases.
struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
    // What was written before the refusal; a path that was already accepted stays echoed although
    // the whole command line is then refused.
    const char* echoed;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}


class RefusedCommandLine : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommandLine, NamesTheCause)
{
    const RefusedCase& c = GetParam();
    std::ostringstream echo;
    const CommandLineResult result = parseCommandLine(c.arguments, echo);
    const CommandLineError* error = std::get_if<CommandLineError>(&result);
    // Stops the test here, as the checks below go through the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->status, c.status);
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(echo.str(), c.echoed);
}

// Shared by the cases where the distance is a number outside the bounds, including NaN, infinity
// and overflow. Unlike the other messages it quotes neither the option nor the value.
const char* const kDistanceMessage = "Distance value must be between 0.5 and 10000";

// Reading goes from left to right and stops at the first fault, which is why the two cases with an
// unknown word and a bad distance differ by order alone. A word is checked before its value is
// looked for: "-FOO" by itself is unknown, not missing a value. Messages show the word in upper
// case. Both distance bounds are excluded, so 0.5 and 10000 are refused while 0.51 and 9999.9 pass
// in the table above. For the distance, "1e999" gets the bounds message where "-OFFSETX" reports
// it as out of range.
INSTANTIATE_TEST_SUITE_P(
    Options, RefusedCommandLine,
    testing::Values(
        RefusedCase{"NoArguments", {}, 1, "No parameters provided", ""},
        RefusedCase{"UnknownWordUpperCased", {"-foo", "1"}, -1, "Unknown parameter: -FOO", ""},
        RefusedCase{"UnknownWordBeforeBadDistance", {"-FOO", "1", "-DISTANCE", "0"}, -1, "Unknown parameter: -FOO", ""},
        RefusedCase{"BadDistanceBeforeUnknownWord", {"-DISTANCE", "0", "-FOO", "1"}, -1, kDistanceMessage, ""},
        RefusedCase{"LaterOptionsNotLookedAt", {"-PATH", "/a/", "-YAW", "x", "-PATH", "/b/"}, -1,
                    "Invalid value for parameter -YAW: \"x\" is not a number", "SAVE AVSP PATH: /a/\n"},
        RefusedCase{"ValueMissing", {"-YAW"}, -1, "Missing value for parameter: -YAW", ""},
        RefusedCase{"ValueMissingAfterPairs", {"-YAW", "1", "-pitch"}, -1, "Missing value for parameter: -PITCH", ""},
        RefusedCase{"UnknownWordWithoutValue", {"-FOO"}, -1, "Unknown parameter: -FOO", ""},
        RefusedCase{"RealNotANumber", {"-YAW", "abc"}, -1, "Invalid value for parameter -YAW: \"abc\" is not a number",
                    ""},
        RefusedCase{"RealEmpty", {"-ROLL", ""}, -1, "Invalid value for parameter -ROLL: \"\" is not a number", ""},
        RefusedCase{"RealOverflow", {"-OFFSETX", "1e999"}, -1,
                    "Invalid value for parameter -OFFSETX: \"1e999\" is out of range", ""},
        RefusedCase{"RealNaN", {"-OFFSETY", "nan"}, -1,
                    "Invalid value for parameter -OFFSETY: \"nan\" is not a finite number", ""},
        RefusedCase{"RealInfinite", {"-YAW", "-inf"}, -1,
                    "Invalid value for parameter -YAW: \"-inf\" is not a finite number", ""},
        RefusedCase{"RealWholePartTooLarge", {"-PITCH", "2147483648"}, -1,
                    "Invalid value for parameter -PITCH: \"2147483648\" does not fit a 32-bit integer", ""},
        RefusedCase{"RealWholePartTooSmall", {"-ROLL", "-2147483649"}, -1,
                    "Invalid value for parameter -ROLL: \"-2147483649\" does not fit a 32-bit integer", ""},
        RefusedCase{"IndexNotANumber", {"-INDEX", "x1"}, -1, "Invalid value for parameter -INDEX: \"x1\" is not a number",
                    ""},
        RefusedCase{"IndexEmpty", {"-INDEX", ""}, -1, "Invalid value for parameter -INDEX: \"\" is not a number", ""},
        RefusedCase{"IndexPastTheLastCamera", {"-INDEX", "4"}, -1,
                    "Invalid value for parameter -INDEX: \"4\" is not a camera index from 0 to 3", ""},
        RefusedCase{"IndexNegative", {"-INDEX", "-1"}, -1,
                    "Invalid value for parameter -INDEX: \"-1\" is not a camera index from 0 to 3", ""},
        RefusedCase{"IndexBeyondAnyInteger", {"-INDEX", "99999999999999999999"}, -1,
                    "Invalid value for parameter -INDEX: \"99999999999999999999\" is not a camera index from 0 to 3",
                    ""},
        RefusedCase{"DistanceAtTheLowerBound", {"-DISTANCE", "0.5"}, -1, kDistanceMessage, ""},
        RefusedCase{"DistanceAtTheUpperBound", {"-DISTANCE", "10000"}, -1, kDistanceMessage, ""},
        RefusedCase{"DistanceNaN", {"-DISTANCE", "nan"}, -1, kDistanceMessage, ""},
        RefusedCase{"DistanceInfinite", {"-DISTANCE", "inf"}, -1, kDistanceMessage, ""},
        RefusedCase{"DistanceOverflow", {"-DISTANCE", "1e999"}, -1, kDistanceMessage, ""},
        RefusedCase{"DistanceNotANumber", {"-DISTANCE", "abc"}, -1,
                    "Invalid value for parameter -DISTANCE: \"abc\" is not a number", ""}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The fraction is dropped rather than rounded or floored: -1.9 gives -1, where a floor would give
// -2. The two large values lie outside the 32-bit range until their fraction is cut, and they are
// the same ones the command line accepts as offsets.
TEST(TruncatedToWhole, CutsTowardZero)
{
    EXPECT_EQ(truncatedToWhole(1.9), 1);
    EXPECT_EQ(truncatedToWhole(-1.9), -1);
    EXPECT_EQ(truncatedToWhole(2147483647.9), 2147483647);
    EXPECT_EQ(truncatedToWhole(-2147483648.9), INT32_MIN);
}

} // namespace
