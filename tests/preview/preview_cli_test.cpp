// avs_preview as a program: a whole session from the test pattern to the
// score, and the exit status and message of what goes wrong.
#include "image/image_io.h"
#include "lut_generation.h"
#include "program_launch.h"
#include "synthetic_rig.h"
#include "temporary_directory.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using run_result = avs_test::program_run;

// Binary mode returns the bytes untranslated. A file that cannot be opened gives an empty string,
// so comparing the result with non-empty text also catches a file that has disappeared.
std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Shared by preview() for avs_preview and by the tuning test, which calls it directly for
// avs_lutgen.
run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const avs_test::temporary_directory& dir)
{
    return avs_test::run_captured(program, arguments, dir.path());
}

// Unlike AVS_LUTGEN_PROGRAM, this macro is not guarded by an #ifdef, so the file compiles only
// where it is defined.
run_result preview(const std::vector<std::string>& arguments, const avs_test::temporary_directory& dir)
{
    return run_program(AVS_PREVIEW_PROGRAM, arguments, dir);
}

} // namespace

TEST(PreviewProgram, FromPatternToScore)
{
    const avs_test::temporary_directory dir;
    // The trailing slash is needed: d is joined directly to file names and is also passed as the
    // prefix of the LUT files.
    const std::string d = dir.path().string() + "/";
    const std::string calibration = preview_test::test_data("rig_720x540.cal");
    // Each step reads what earlier ones wrote, so the exit statuses are asserted and the first
    // failure ends the session.
    ASSERT_EQ(preview({"pattern", "--out", d + "scene.png", "--size", "1024x512"}, dir).status, 0);
    // Only camera 1 is turned, by 2 degrees, while the LUTs below come from the unturned
    // calibration. Its picture and its LUT therefore disagree, and the score has to show that.
    const run_result synth = preview({"synth", "--type", "avsp", "--cal", calibration, "--scene", d + "scene.png",
                                      "--out", d + "cam_%d.png", "--turn", "1:2,0,0"},
                                     dir);
    ASSERT_EQ(synth.status, 0) << synth.err;
    // The LUTs are generated through the test helpers, not by running avs_lutgen, so this test
    // also works where that program is not built.
    preview_test::write_lut_files(d, preview_test::generate_lut_words(AVS_TYPE_AVSP, calibration,
                                                                      preview_test::test_distance,
                                                                      AVS_LUT_ACCURACY_HIGH));
    const run_result render = preview({"render", "--luts", d, "--images", d + "cam_%d.png", "--out", d + "pano.png",
                                       "--size", "512x256"},
                                      dir);
    ASSERT_EQ(render.status, 0) << render.err;
    const avs::rgb_image pano = avs::read_image(d + "pano.png");
    EXPECT_EQ(pano.width, 512);
    EXPECT_EQ(pano.height, 256);

    const run_result score = preview({"score", "--luts", d, "--images", d + "cam_%d.png", "--json"}, dir);
    ASSERT_EQ(score.status, 0) << score.err;
    const nlohmann::json report = nlohmann::json::parse(score.out);
    // The size is asserted before the cameras are indexed, because operator[] on a const json
    // array does not check its bounds.
    ASSERT_EQ(report["cameras"].size(), 4u);
    const double turned = report["cameras"][1]["mean_difference"];
    // The turned camera has to score strictly worse than each of the others. Comparing within one
    // report avoids an absolute threshold that would depend on the scene.
    for (int camera : {0, 2, 3}) {
        EXPECT_GT(turned, report["cameras"][camera]["mean_difference"].get<double>()) << camera;
    }
    EXPECT_EQ(report["accuracy"], "high");
    EXPECT_FALSE(report["pairs"].empty());

    // The same score without --json is a table for people. Only its heading is matched, so the
    // figures may change freely.
    const run_result table = preview({"score", "--luts", d, "--images", d + "cam_%d.png"}, dir);
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("camera samples  mean difference"), std::string::npos) << table.out;

    // This command gets no --images, so the size of the camera pictures has to be given by hand.
    const run_result picture = preview({"lut", "--luts", d, "--out", d + "lut.png", "--image-size", "720x540"}, dir);
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_EQ(avs::read_image(d + "lut.png").width, 2 * 4 * 128);
}

TEST(PreviewProgram, FailuresNameTheirCauseAndKeepStoredFiles)
{
    const avs_test::temporary_directory dir;
    const std::string d = dir.path().string() + "/";
    // Deliberately not an image: the render cases below name it as their --out, and its text must
    // survive their failures.
    const std::string kept = d + "kept.png";
    std::ofstream(kept) << "stored before";
    // Two LUTs make a set of two cameras. With only cam_0.png written below, rendering cam_%d.png
    // has to fail on cam_1.png.
    preview_test::write_lut_files(d, {preview_test::lut_buffer(avs::lut_word_count, 0),
                                      preview_test::lut_buffer(avs::lut_word_count, 0)});
    avs::write_image(d + "cam_0.png", avs::rgb_image(720, 540));
    // The small_ set is complete but its sizes differ, so it gets past the missing-file check and
    // fails on the comparison with camera 0.
    avs::write_image(d + "small_1.png", avs::rgb_image(100, 100));
    avs::write_image(d + "small_0.png", avs::rgb_image(720, 540));
    struct failure_case {
        std::vector<std::string> arguments;
        // 2 for a command line that is refused as such, 1 for a well-formed one that cannot be
        // carried out. Camera 5 in --turn gives 1 because only the rig, with its 4 cameras, rules
        // it out.
        int status;
        std::string complaint;
    };
    // The last case has two things wrong, a missing cam_1.png and a .tiff output. Expecting the
    // complaint about the output pins down which check comes first.
    const failure_case cases[] = {
        {{}, 2, "missing command"},
        {{"render", "--luts", d}, 2, "--images is required"},
        {{"render", "--luts", d, "--images", d + "cam_%d.png", "--out", kept}, 1, "cam_1.png"},
        {{"render", "--luts", d, "--images", d + "small_%d.png", "--out", kept}, 1,
         "small_1.png is 100x100 pixels, camera 0's is 720x540"},
        {{"render", "--luts", d + "none_", "--images", d + "cam_%d.png", "--out", kept}, 1, "no LUT file"},
        {{"score", "--luts", d, "--images", d + "cam_%d.png"}, 1, "cam_1.png"},
        {{"synth", "--type", "avsp", "--cal", d + "absent.cal", "--out", d + "s_%d.png"}, 1, "absent.cal"},
        {{"synth", "--type", "avsp", "--cal", preview_test::test_data("rig_720x540.cal"), "--out", d + "s_%d.png",
          "--turn", "5:1,0,0"},
         1,
         "--turn names camera 5, the rig has 4 cameras"},
        {{"synth", "--type", "avsp", "--cal", preview_test::test_data("rig_720x540.cal"), "--out", d + "s_%d.png",
          "--gain", "6:1.5"},
         1,
         "--gain names camera 6"},
        // Outputs are checked before the work that makes them.
        {{"synth", "--type", "avsp", "--cal", preview_test::test_data("rig_720x540.cal"), "--out",
          d + "missing/s_%d.png"},
         1,
         "cannot write " + d + "missing/s_0.png: output directory " + d + "missing/ does not exist"},
        {{"render", "--luts", d, "--images", d + "cam_%d.png", "--out", d + "pano.tiff"}, 1,
         "cannot write " + d + "pano.tiff: name a .png, .jpg or .jpeg file"},
    };
    // All cases share one directory, so the two checks after the loop cover every run at once.
    for (const failure_case& c : cases) {
        const run_result result = preview(c.arguments, dir);
        EXPECT_EQ(result.status, c.status) << c.complaint;
        EXPECT_NE(result.err.find(c.complaint), std::string::npos) << result.err;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(result.err.rfind("avs_preview: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(contents(kept), "stored before");
    // The cases with a bad --turn or --gain name this output pattern, so they must fail before
    // camera 0's picture is written.
    EXPECT_FALSE(std::filesystem::exists(d + "s_0.png"));
}

TEST(PreviewProgram, HelpGoesToStandardOutput)
{
    const avs_test::temporary_directory dir;
    for (const char* command : {"--help", "render", "synth", "score", "lut", "pattern"}) {
        // A lone --help is passed once; the command names get it as their second argument.
        const run_result help = preview(std::string(command) == "--help" ? std::vector<std::string>{"--help"}
                                                                        : std::vector<std::string>{command, "--help"},
                                        dir);
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("Usage: avs_preview"), std::string::npos) << command;
        EXPECT_TRUE(help.err.empty()) << command;
    }
}

#ifdef AVS_LUTGEN_PROGRAM
// The operator's session: a camera knocked 2 degrees to the right, seen in the
// score, and the avs_lutgen tuning that puts it back (for AVSP calibrations
// the opposite sign of the physical turn).
TEST(PreviewProgram, LutgenTuningBringsTheScoreBack)
{
    const avs_test::temporary_directory dir;
    const std::string d = dir.path().string() + "/";
    const std::string calibration = preview_test::test_data("rig_720x540.cal");
    ASSERT_EQ(preview({"pattern", "--out", d + "scene.png", "--size", "1024x512"}, dir).status, 0);
    ASSERT_EQ(preview({"synth", "--type", "avsp", "--cal", calibration, "--scene", d + "scene.png", "--out",
                       d + "cam_%d.png", "--turn", "1:2,0,0"},
                      dir)
                  .status,
              0);
    // Scores the same pictures against whichever LUT set the prefix names, so two calls differ
    // only in their LUTs. EXPECT is used because a fatal ASSERT returns without a value, which a
    // lambda returning double does not allow.
    const auto camera_one_score = [&](const std::string& prefix) {
        const run_result score = preview({"score", "--luts", prefix, "--images", d + "cam_%d.png", "--json"}, dir);
        EXPECT_EQ(score.status, 0) << score.err;
        return nlohmann::json::parse(score.out)["cameras"][1]["mean_difference"].get<double>();
    };
    const run_result plain = run_program(AVS_LUTGEN_PROGRAM, {"--type", "avsp", "--cal", calibration, "--out", d}, dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const double turned = camera_one_score(d);
    // copy_file does not create directories, so this has to come before the copies.
    std::filesystem::create_directory(d + "tuned");
    // Scoring needs a LUT for every camera. Those not being tuned take theirs from the plain run,
    // so the two sets are meant to differ in camera 1 alone.
    for (int camera : {0, 2, 3}) {
        std::filesystem::copy_file(avs::lut_file_name(d, camera),
                                   avs::lut_file_name(d + "tuned/", camera));
    }
    // The tuning's -2 answers the +2 given to --turn above.
    const run_result tuned = run_program(
        AVS_LUTGEN_PROGRAM, {"--type", "avsp", "--cal", calibration, "--out", d + "tuned/", "--tune", "1:-2,0,0,0,0"},
        dir);
    ASSERT_EQ(tuned.status, 0) << tuned.err;
    // Judged against the untuned score: had that been 8, the tuned one would have to be below 2.
    // An untuned score of 0 would fail as well.
    EXPECT_LT(camera_one_score(d + "tuned/"), turned / 4.0);
}
#endif
