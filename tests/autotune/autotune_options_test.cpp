// The command line of avs_autotune: what it accepts and every refusal.
#include "autotune_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using autotune::autotune_options;
using autotune::parse_autotune_options;
using autotune::usage_error;

// The tests hand argument lists to parse_autotune_options and look at which alternative of the
// returned variant comes back: the options, a usage_error or printed text. This base list holds
// the required options, and with() appends what a case adds, so a refusal comes from the addition
// alone. The file names are mere text that no test creates, so parsing has to succeed without
// opening them. The last test covers the conversions between hundredths and decimal text.
const std::vector<std::string> base{"--type", "avsp", "--cal", "rig.cal", "--images", "cam%d.png"};

// An option given twice is refused, so a case that needs another --type or --images cannot append
// it and has to replace the base through start.
std::vector<std::string> with(std::vector<std::string> extra, const std::vector<std::string>& start = base)
{
    std::vector<std::string> arguments = start;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

autotune_options parsed(const std::vector<std::string>& arguments)
{
    const auto result = parse_autotune_options(arguments);
    // A refusal is recorded as a test failure with its message, and default options are returned
    // so that the caller can go on without touching the wrong alternative.
    if (const auto* error = std::get_if<usage_error>(&result)) {
        ADD_FAILURE() << "refused: " << error->message;
        return {};
    }
    // Throws if the result is printed text, so --help must not be passed through this helper.
    return std::get<autotune_options>(result);
}

TEST(AutotuneOptions, DefaultsAndEveryOption)
{
    const autotune_options plain = parsed(with({"--camera", "1"}));
    EXPECT_EQ(plain.given.type, AVS_TYPE_AVSP);
    EXPECT_EQ(plain.calibration_path, "rig.cal");
    EXPECT_EQ(plain.image_pattern, "cam%d.png");
    // The camera is optional: an empty one compares unequal to 1, so this also checks that it was
    // set.
    EXPECT_EQ(plain.camera, 1u);
    // Left to the LUT set's manifest, or to the defaults when none is named.
    EXPECT_EQ(plain.given.stitch_distance, std::nullopt);
    EXPECT_EQ(plain.given.accuracy, std::nullopt);
    EXPECT_EQ(plain.given.luts, "");
    // Without --params, all five values are free to change.
    EXPECT_EQ(plain.free, autotune::all_parameters);
    EXPECT_EQ(plain.start, (autotune::tune_hundredths{0, 0, 0, 0, 0}));
    EXPECT_FALSE(plain.distance_search);
    EXPECT_FALSE(plain.json);

    // Replaces the base to try another rig type and a pattern with %%, which does not count as a
    // second %d. The start values are read as 1.5 to 150, -0.25 to -25, 0.005 to 1, -2 to -200 and
    // 10 to 1000.
    const autotune_options full =
        parsed(with({"--camera", "3", "--distance", "3.5", "--accuracy", "low", "--params", "oy,yaw", "--start",
                     "1.5,-0.25,0.005,-2,10", "--threads", "4", "--json"},
                    {"--type", "hugin", "--cal", "rig.pto", "--images", "shots/%d%%.jpg"}));
    EXPECT_EQ(full.given.type, AVS_TYPE_HUGIN);
    // 3.5 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(full.given.stitch_distance, 3.5f);
    EXPECT_EQ(full.given.accuracy, AVS_LUT_ACCURACY_LOW);
    // The flags stand in the order yaw, pitch, roll, ox, oy whatever order the names came in:
    // oy,yaw sets the last and the first.
    EXPECT_EQ(full.free, (autotune::free_parameters{true, false, false, false, true}));
    // Hundredths from the decimal digits, halves away from zero, as avs_lutgen reads --tune.
    EXPECT_EQ(full.start, (autotune::tune_hundredths{150, -25, 1, -200, 1000}));
    EXPECT_EQ(full.threads, 4u);
    EXPECT_TRUE(full.json);

    const autotune_options distance = parsed(with({"--distance-search", "1,4"}));
    // Asserted because the next lines dereference the optional, which is undefined behaviour when
    // it is empty.
    ASSERT_TRUE(distance.distance_search);
    EXPECT_EQ(distance.distance_search->min, 1.0f);
    EXPECT_EQ(distance.distance_search->max, 4.0f);
    EXPECT_FALSE(distance.camera);

    // A check accepts --distance, whereas a distance search refuses it.
    const autotune_options check = parsed(with({"--check", "--distance", "3"}));
    EXPECT_TRUE(check.check);
    EXPECT_FALSE(check.camera);
    const autotune_options all = parsed(with({"--camera", "all", "--reference", "2", "--params", "yaw,pitch"}));
    // The word all sets a flag and leaves the camera index empty, so code that reads the index
    // must look at the flag first.
    EXPECT_TRUE(all.all_cameras);
    EXPECT_FALSE(all.camera);
    EXPECT_EQ(all.reference, 2u);
    EXPECT_FALSE(parsed(with({"--camera", "all"})).reference);

    // Where the values go: the set read, the device's directory for it (a
    // prefix, so with its "/"), the tuned set written.
    const autotune_options hand_off =
        parsed(with({"--camera", "2", "--luts", "out/lut/", "--lut-dir", "/data/lut", "--write", "tuned/"}));
    EXPECT_EQ(hand_off.given.luts, "out/lut/");
    // The missing slash is added to turn the directory into a prefix; a few lines on, lut/ already
    // ends in one and does not get a second.
    EXPECT_EQ(hand_off.lut_dir, "/data/lut/");
    EXPECT_EQ(hand_off.write_prefix, "tuned/");
    EXPECT_EQ(parsed(with({"--camera", "2", "--lut-dir", "lut/"})).lut_dir, "lut/");
    EXPECT_EQ(parsed(with({"--check", "--luts", "lut/"})).given.luts, "lut/");

    const std::vector<std::string> help{"--help"};
    // Help is accepted without any of the required options and comes back as the third
    // alternative, neither options nor an error.
    EXPECT_TRUE(std::holds_alternative<avs::printed_text>(parse_autotune_options(help)));
}

TEST(AutotuneOptions, RefusalsNameTheProblem)
{
    struct refusal {
        std::vector<std::string> arguments;
        std::string message_part;
    };
    // Several cases sit just outside a limit: camera 8 where 7 is the last, distance 0.4 where 0.5
    // is the least. The value nan needs its own case because it compares false with both ends of a
    // range, so a plain test for too small or too large would let it pass. The entry with no
    // arguments leaves the base alone, which selects no mode.
    const refusal cases[] = {
        {{"--camera", "1", "--bogus"}, "unknown option '--bogus'"},
        {{"--camera"}, "option --camera needs a value"},
        {{"--camera", "1", "--camera", "2"}, "given twice"},
        {{"--camera", "8"}, "--camera must be a camera index 0 to 7 or all"},
        {{"--camera", "-1"}, "--camera must be a camera index 0 to 7 or all"},
        {{"--camera", "1", "--distance", "0.4"}, "--distance must be a number from 0.5 to 10000"},
        {{"--camera", "1", "--distance", "nan"}, "--distance must be a number"},
        {{"--camera", "1", "--accuracy", "medium"}, "--accuracy must be high or low"},
        {{"--camera", "1", "--params", "yaw,tilt"}, "--params takes names from yaw,pitch,roll,ox,oy"},
        {{"--camera", "1", "--params", ""}, "--params takes names"},
        {{"--camera", "1", "--params", "yaw,yaw"}, "--params names yaw twice"},
        {{"--camera", "1", "--start", "1,2,3,4"}, "--start must be YAW,PITCH,ROLL,OX,OY"},
        {{"--camera", "1", "--start", "1,2,3,4,1e3"}, "--start must be YAW,PITCH,ROLL,OX,OY"},
        {{"--camera", "1", "--threads", "257"}, "--threads must be 0"},
        {{"--distance-search", "4,1"}, "--distance-search must be MIN,MAX with 0.5 <= MIN < MAX <= 10000"},
        {{"--distance-search", "0.1,4"}, "--distance-search must be MIN,MAX"},
        {{"--distance-search", "1"}, "--distance-search must be MIN,MAX"},
        {{"--distance-search", "1,4", "--camera", "1"}, "--camera cannot be combined with --distance-search"},
        {{"--distance-search", "1,4", "--distance", "2"}, "--distance cannot be combined with --distance-search"},
        {{}, "missing --camera (or --check, or --distance-search)"},
        {{"--camera", "all", "--reference", "9"}, "--reference must be a camera index 0 to 7"},
        {{"--camera", "1", "--reference", "2"}, "--reference needs --camera all"},
        {{"--camera", "all", "--start", "1,0,0,0,0"}, "--start cannot be combined with --camera all"},
        {{"--check", "--camera", "1"}, "--camera cannot be combined with --check"},
        {{"--check", "--start", "1,0,0,0,0"}, "--start cannot be combined with --check"},
        {{"--check", "--distance-search", "1,4"}, "--check cannot be combined with --distance-search"},
        {{"--check", "--lut-dir", "lut/"}, "--lut-dir cannot be combined with --check"},
        {{"--check", "--write", "tuned/"}, "--write cannot be combined with --check"},
        {{"--distance-search", "1,4", "--write", "tuned/"}, "--write cannot be combined with --distance-search"},
        {{"--camera", "1", "--luts", ""}, "option --luts needs a non-empty value"},
        {{"--camera", "1", "--lut-dir", ""}, "option --lut-dir needs a non-empty value"},
    };
    for (const refusal& c : cases) {
        const auto result = parse_autotune_options(with(c.arguments));
        const auto* error = std::get_if<usage_error>(&result);
        // Asserted because the next line dereferences the pointer, which is null when the
        // arguments were accepted. A failure here ends the test, so the cases after it do not run.
        ASSERT_NE(error, nullptr) << c.message_part;
        EXPECT_NE(error->message.find(c.message_part), std::string::npos) << error->message;
    }
    // These lists are complete command lines passed without with(), since the base would supply
    // the very option whose absence or bad value is tested.
    const refusal required[] = {
        {{"--type", "avsp", "--images", "c%d.png", "--camera", "1"},
         "--cal is required (or --luts PREFIX of a LUT set with a manifest)"},
        {{"--type", "avsp", "--cal", "rig.cal", "--camera", "1"}, "--images is required"},
        {{"--type", "fisheye", "--cal", "rig.cal"}, "--type must be avsp, ptgui or hugin"},
        {{"--type", "avsp", "--cal", "rig.cal", "--images", "cam.png"}, "exactly one %d"},
        {{"--type", "avsp", "--cal", "rig.cal", "--images", "cam%s%d.png"}, "only %d"},
    };
    for (const refusal& c : required) {
        const auto result = parse_autotune_options(c.arguments);
        const auto* error = std::get_if<usage_error>(&result);
        ASSERT_NE(error, nullptr) << c.message_part;
        EXPECT_NE(error->message.find(c.message_part), std::string::npos) << error->message;
    }
}

TEST(TuneValues, TextsThatReproduceTheHundredths)
{
    struct text_case {
        int32_t hundredths;
        const char* text;
    };
    // Trailing zeros are dropped, so 150 gives 1.5 and 200 gives 2. With -5 the whole part is zero
    // and integer division loses the sign, so the minus has to be written separately.
    const text_case cases[] = {{0, "0"}, {200, "2"}, {150, "1.5"}, {-5, "-0.05"}, {-199, "-1.99"}, {12345, "123.45"}};
    for (const text_case& c : cases) {
        EXPECT_EQ(autotune::decimal_text(c.hundredths), c.text);
    }
    // The camera index comes first, then the five values in the order yaw, pitch, roll, ox, oy.
    EXPECT_EQ(autotune::tune_argument(1, {-199, 0, 5, 1, -1000}), "1:-1.99,0,0.05,0.01,-10");
    // -1.995 is -199.5 hundredths, a half that goes away from zero to -200, while 0.004 is 0.4
    // hundredths and becomes 0.
    EXPECT_EQ(autotune::to_hundredths(-1.995), -200);
    EXPECT_EQ(autotune::to_hundredths(0.004), 0);
}

} // namespace
