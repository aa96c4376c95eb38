// The option parser on its own: conversions and choices the command's
// output would hide.
#include "lutgen_options.h"

#include <gtest/gtest.h>

namespace lutgen_cli {
namespace {

// Calls the option parser directly and looks at the values it returns. parsed() puts a valid
// --type, --cal and --out before the arguments under test, so these must not repeat the three; on
// a usage error it records a failure and returns default options, which lets the test go on. Tests
// that expect help or an error call parse_lutgen_options() themselves, because parsed() can only
// unpack options.
lutgen_options parsed(std::vector<std::string> arguments)
{
    const std::vector<std::string> required = {"--type", "hugin", "--cal", "rig.pto", "--out", "lut/"};
    arguments.insert(arguments.begin(), required.begin(), required.end());
    auto result = parse_lutgen_options(arguments);
    if (auto* error = std::get_if<usage_error>(&result)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<lutgen_options>(result);
}

TEST(LutgenOptions, DefaultsAreTheFineTuningToolsRequest)
{
    const auto options = parsed({});
    EXPECT_EQ(options.type, AVS_TYPE_HUGIN);
    EXPECT_EQ(options.calibration_path, "rig.pto");
    EXPECT_EQ(options.out_prefix, "lut/");
    EXPECT_EQ(options.stitch_distance, 2.0f);
    EXPECT_EQ(options.accuracy, AVS_LUT_ACCURACY_HIGH);
    EXPECT_FALSE(options.shared_mask || options.shared_mask_file);
    EXPECT_TRUE(options.camera_masks.empty() && options.camera_mask_files.empty() && options.tuning.empty());
    EXPECT_FALSE(options.json);
}

// A number and a colon at the very start make the value a per-camera file. "./3:weights.raw" shows
// how to name a shared file that would otherwise be read that way.
TEST(LutgenOptions, MaskFileNamesACameraOnlyByALeadingNumber)
{
    EXPECT_EQ(parsed({"--mask-file", "./3:weights.raw"}).shared_mask_file, "./3:weights.raw");
    EXPECT_EQ(parsed({"--mask-file", "c:weights.raw"}).shared_mask_file, "c:weights.raw");
    // Only the first colon separates, so "0:a:b.png" is camera 0 with the path "a:b.png". Entries
    // stay in the order given, which puts camera 3 at index 0.
    const auto per_camera = parsed({"--mask-file", "3:weights.raw", "--mask-file", "0:a:b.png"});
    ASSERT_EQ(per_camera.camera_mask_files.size(), 2u);
    EXPECT_EQ(per_camera.camera_mask_files[0].camera, 3u);
    EXPECT_EQ(per_camera.camera_mask_files[0].path, "weights.raw");
    EXPECT_EQ(per_camera.camera_mask_files[1].path, "a:b.png");
}

TEST(LutgenOptions, HelpEndsTheParseButNotBeforeAnError)
{
    // Arguments are read from left to right: --help ends the parse before --bogus is seen, and
    // without asking for the required options.
    const std::vector<std::string> help_first = {"--help", "--bogus"};
    const auto help = parse_lutgen_options(help_first);
    ASSERT_TRUE(std::holds_alternative<avs::printed_text>(help));
    EXPECT_NE(std::get<avs::printed_text>(help).text.find("Usage: avs_lutgen"), std::string::npos);

    for (const auto& error_first : {std::vector<std::string>{"--bogus", "--help"},
                                                      std::vector<std::string>{"--type", "pto", "--help"}}) {
        EXPECT_TRUE(std::holds_alternative<usage_error>(parse_lutgen_options(error_first))) << error_first[0];
    }
}

// Both spellings must give the same result. The value starts after the equals sign, so the colon
// and commas in --tune=1:0.5,0,0,0,0 reach the same conversion as in the separate form.
TEST(LutgenOptions, ValuesMayBeJoinedToTheirOptions)
{
    const auto joined = parsed({"--distance=3.5", "--tune=1:0.5,0,0,0,0", "--mask-file=3:w.raw", "--accuracy=low"});
    const auto apart = parsed({"--distance", "3.5", "--tune", "1:0.5,0,0,0,0", "--mask-file", "3:w.raw", "--accuracy",
                               "low"});
    EXPECT_EQ(joined.stitch_distance, apart.stitch_distance);
    EXPECT_EQ(joined.accuracy, AVS_LUT_ACCURACY_LOW);
    ASSERT_EQ(joined.tuning.size(), 1u);
    EXPECT_EQ(joined.tuning[0].values, apart.tuning[0].values);
    ASSERT_EQ(joined.camera_mask_files.size(), 1u);
    EXPECT_EQ(joined.camera_mask_files[0].path, "w.raw");
}

TEST(LutgenOptions, ValuesThatLookLikeOptionsAreValues)
{
    // A prefix is a value wherever it stands, even one starting with dashes.
    EXPECT_EQ(parsed({"--mask-file", "--json"}).shared_mask_file, "--json");
}

}  // namespace
}  // namespace lutgen_cli
