// avs_autotune as a program: a short search from image files to its JSON
// result, avs_preview's band-pass score of the same rig, and the exit status
// and message of what goes wrong.
#include "image/image_io.h"
#include "program_launch.h"
#include "synthetic_rig.h"
#include "temporary_directory.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using run_result = avs_test::program_run;

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const avs_test::temporary_directory& dir)
{
    return avs_test::run_captured(program, arguments, dir.path());
}

// The test rig's images with camera 1 turned one degree to the right.
std::string write_turned_rig(const avs_test::temporary_directory& dir)
{
    const auto images = preview_test::synthesize_rig(preview_test::avsp_test_rig(), {{1, {1.0, 0, 0, 0, 0}}});
    for (std::size_t camera = 0; camera < images.size(); ++camera) {
        avs::write_image(dir.path().string() + "/cam" + std::to_string(camera) + ".png", images[camera]);
    }
    return dir.path().string() + "/cam%d.png";
}

TEST(AutotuneProgram, YawSearchFromImageFiles)
{
    const avs_test::temporary_directory dir;
    const std::string images = write_turned_rig(dir);
    const std::string calibration = preview_test::avsp_test_rig().calibration;
    const run_result run = run_program(AVS_AUTOTUNE_PROGRAM,
                                       {"--type", "avsp", "--cal", calibration, "--images", images, "--camera", "1",
                                        "--params", "yaw", "--json"},
                                       dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto result = nlohmann::json::parse(run.out);
    EXPECT_NEAR(result["best"]["yaw"].get<double>(), -1.0, 0.03);
    EXPECT_EQ(result["best"]["pitch"].get<double>(), 0.0);
    EXPECT_LT(result["score_after"].get<double>() * 4.0, result["score_before"].get<double>());
    EXPECT_EQ(result["tune_argument"].get<std::string>().rfind("1:-", 0), 0u);
    EXPECT_EQ(result["whole"]["fine_tuning_command"].get<std::string>(),
              "avs_fine_tuning -INDEX 1 -YAW -1 -PITCH 0 -ROLL 0 -OFFSETX 0 -OFFSETY 0 -DISTANCE 2 -PATH ./");
    // One progress line per stage on standard error: angles, then two finer.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;

    // The preview's band-pass score sees the turned camera too.
    ASSERT_EQ(run_program(AVS_LUTGEN_PROGRAM, {"--type", "avsp", "--cal", calibration, "--out", dir.path().string() + "/"}, dir)
                  .status,
              0);
    const run_result score = run_program(
        AVS_PREVIEW_PROGRAM, {"score", "--luts", dir.path().string() + "/", "--images", images, "--band-pass", "--json"}, dir);
    ASSERT_EQ(score.status, 0) << score.err;
    const auto cameras = nlohmann::json::parse(score.out)["cameras"];
    EXPECT_GT(cameras[1]["band_pass_score"].get<double>(), 2.0 * cameras[3]["band_pass_score"].get<double>());
}

TEST(AutotuneProgram, UnusableInputsEndWithAMessageAndStatus)
{
    const avs_test::temporary_directory dir;
    const std::string calibration = preview_test::avsp_test_rig().calibration;
    const std::string missing = dir.path().string() + "/none%d.png";
    struct failure_case {
        std::vector<std::string> arguments;
        int status;
        std::string message_part;
    };
    const failure_case cases[] = {
        {{"--type", "avsp", "--cal", calibration, "--images", missing}, 2, "missing --camera"},
        {{"--type", "avsp", "--cal", dir.path().string() + "/no.cal", "--images", missing, "--camera", "1"}, 2,
         "cannot read calibration"},
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "5"}, 2,
         "--camera 5 is not a camera of"},
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "1", "--start", "0,0,0,400,0"}, 2,
         "--start ox must be within -360..360, got 400"},
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "1"}, 2, "none0.png"},
        {{"--type", "ptgui", "--cal", preview_test::ptgui_test_rig().calibration, "--images", missing,
          "--distance-search", "1,4"},
         2, "none0.png"},
    };
    for (const failure_case& c : cases) {
        const run_result run = run_program(AVS_AUTOTUNE_PROGRAM, c.arguments, dir);
        EXPECT_EQ(run.status, c.status) << c.message_part;
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    const run_result help = run_program(AVS_AUTOTUNE_PROGRAM, {"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--distance-search MIN,MAX"), std::string::npos);
}

} // namespace
