// avs_autotune as a program: a short search from image files to its JSON
// result, avs_preview's band-pass score of the same rig, and the exit status
// and message of what goes wrong.
#include "image/image_io.h"
#include "program_launch.h"
#include "synthetic_rig.h"
#include "temporary_directory.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using run_result = avs_test::program_run;

// These tests run the built programs as separate processes and judge them by exit status, standard
// output and standard error. A test first writes synthetic camera images, and where needed a LUT
// set, into a temporary directory, then passes their paths on the command line and parses the JSON
// that comes back. Expected values follow from the one degree by which camera 1 was turned. The
// exit status is asserted before output is parsed, because a failed run leaves nothing to parse.
// The directory object must outlive the runs that use its paths.
std::string file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

run_result run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const avs_test::temporary_directory& dir)
{
    return avs_test::run_captured(program, arguments, dir.path());
}

// The test rig's images with camera 1 turned one degree to the right.
std::string write_turned_rig(const avs_test::temporary_directory& dir,
                             const preview_test::rig_source& rig = preview_test::avsp_test_rig())
{
    // The map turns camera 1 by a yaw of 1.0 and leaves its other four values at zero. A search on
    // these images should therefore end near one degree: -1.0 for the AVSP rig and +1.0 for the
    // PTGui rig, whose tuning has the opposite sign.
    const auto images = preview_test::synthesize_rig(rig, {{1, {1.0, 0, 0, 0, 0}}});
    for (std::size_t camera = 0; camera < images.size(); ++camera) {
        // The position in the vector becomes the number in the file name, so it must match the
        // camera index the program puts in place of %d: camera 1 is cam1.png.
        avs::write_image(dir.path().string() + "/cam" + std::to_string(camera) + ".png", images[camera]);
    }
    // The %d stays unexpanded, because --images takes the pattern and not a single file.
    return dir.path().string() + "/cam%d.png";
}

// The rig's LUT set as avs_lutgen writes it, under dir/lut/.
std::string write_lut_set(const avs_test::temporary_directory& dir, const preview_test::rig_source& rig)
{
    // This is a prefix and not a directory name: file names are appended to it directly, so
    // without the final slash camera 0's LUT would become lutavsp_mesh_out_0.bin beside the
    // folder.
    const std::string prefix = dir.path().string() + "/lut/";
    std::filesystem::create_directory(prefix);
    // Callers pass AVSP and PTGui rigs; whatever is not AVSP goes out as ptgui, so a rig of
    // another type needs its own branch here.
    const run_result made = avs_test::run_captured(
        AVS_LUTGEN_PROGRAM, {"--type", rig.type == AVS_TYPE_AVSP ? "avsp" : "ptgui", "--cal", rig.calibration, "--out", prefix},
        dir.path());
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a string. After a failure the prefix is still returned
    // and the caller goes on.
    EXPECT_EQ(made.status, 0) << made.err;
    return prefix;
}

// Follows one search through its whole result: the yaw found, the commands to hand on, the LUT
// counts and the whole-number tuning, then has avs_preview score the same images with the same
// LUTs.
TEST(AutotuneProgram, YawSearchFromImageFiles)
{
    const avs_test::temporary_directory dir;
    const std::string images = write_turned_rig(dir);
    const std::string calibration = preview_test::avsp_test_rig().calibration;
    const std::string luts = write_lut_set(dir, preview_test::avsp_test_rig());
    const run_result run = run_program(AVS_AUTOTUNE_PROGRAM,
                                       {"--type", "avsp", "--cal", calibration, "--images", images, "--camera", "1",
                                        "--params", "yaw", "--luts", luts, "--json"},
                                       dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole of standard output must be one JSON document, so a progress or log line printed
    // there would make the parse throw.
    const auto result = nlohmann::json::parse(run.out);
    // The correction undoes the turn of +1.0. The tolerance admits -1.03 to -0.97, three
    // hundredths either way.
    EXPECT_NEAR(result["best"]["yaw"].get<double>(), -1.0, 0.03);
    // With --params yaw the pitch is not searched and keeps its starting value, hence the exact
    // comparison with zero.
    EXPECT_EQ(result["best"]["pitch"].get<double>(), 0.0);
    // The score must drop below a quarter of what it was: from 8.0, for example, to less than 2.0.
    EXPECT_LT(result["score_after"].get<double>() * 4.0, result["score_before"].get<double>());
    // A search from position 0 that may not move on is a starts-with test. It fixes the camera
    // index and the minus sign of the yaw but leaves the hundredths open, so both 1:-0.98 and
    // 1:-1.01 pass.
    EXPECT_EQ(result["tune_argument"].get<std::string>().rfind("1:-", 0), 0u);
    // The device command writes into the set it read.
    EXPECT_EQ(result["lut_prefix"].get<std::string>(), luts);
    // This command carries whole numbers, so a yaw anywhere from -1.03 to -0.97 appears as -1. The
    // distance of 2 appears although the command line gave none, and the path is the --luts prefix
    // with its slash.
    EXPECT_EQ(result["whole"]["fine_tuning_command"].get<std::string>(),
              "avs_fine_tuning -INDEX 1 -YAW -1 -PITCH 0 -ROLL 0 -OFFSETX 0 -OFFSETY 0 -DISTANCE 2 -PATH " + luts);
    // Unlike the device command, this one carries the tuning in hundredths, so its last part is
    // taken from the result instead of being written out here.
    EXPECT_EQ(result["lutgen_command"].get<std::string>(),
              "avs_lutgen --type avsp --cal " + calibration + " --out " + luts + " --distance 2 --tune " +
                  result["tune_argument"].get<std::string>());
    // One progress line per stage on standard error: angles, then two finer.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    // Every LUT counted, the rig's four included; whole numbers by what they
    // leave of the samples' misplacement.
    EXPECT_LE(result["lut_generations"].get<unsigned>(), 400u);
    // One LUT for each of the rig's four cameras.
    EXPECT_EQ(result["generations"]["rig"].get<unsigned>(), 4u);
    // The total must equal the sum of its three parts, so a new kind of generation has to be added
    // to both the total and the breakdown.
    EXPECT_EQ(result["lut_generations"].get<unsigned>(), result["generations"]["rig"].get<unsigned>() +
                                                             result["generations"]["search"].get<unsigned>() +
                                                             result["generations"]["whole_numbers"].get<unsigned>());
    // The chosen whole numbers may not do worse than rounding each value by itself. Equality is
    // allowed, since plain rounding can already be the best choice.
    EXPECT_LE(result["whole"]["displacement"].get<double>(), result["whole"]["rounded"]["displacement"].get<double>());
    // The displacement with the camera left untuned. It has to be clearly large, or the
    // improvement checked next would mean little.
    EXPECT_GT(result["whole"]["untouched"]["displacement"].get<double>(), 2.0);
    EXPECT_TRUE(result["whole"]["improves"].get<bool>());

    // The preview's band-pass score sees the turned camera too.
    const run_result score =
        run_program(AVS_PREVIEW_PROGRAM, {"score", "--luts", luts, "--images", images, "--band-pass", "--json"}, dir);
    ASSERT_EQ(score.status, 0) << score.err;
    const auto cameras = nlohmann::json::parse(score.out)["cameras"];
    // Camera 3 was not turned and serves as the yardstick: the turned camera must score more than
    // twice as high, a higher score being a worse fit.
    EXPECT_GT(cameras[1]["band_pass_score"].get<double>(), 2.0 * cameras[3]["band_pass_score"].get<double>());
}

// From the same images: the check names camera 1 and no other, in text and
// JSON, and --camera all tunes it alone.
TEST(AutotuneProgram, CheckAndTuneTheRigFromImageFiles)
{
    // A launcher is set when the programs run through an emulator, where this test takes too long.
    if (!avs_test::program_launcher().empty()) {
        GTEST_SKIP() << "a check and a search of the rig: a minute under emulation; the native run covers it";
    }
    const avs_test::temporary_directory dir;
    const std::string images = write_turned_rig(dir);
    const std::vector<std::string> rig{"--type", "avsp", "--cal", preview_test::avsp_test_rig().calibration,
                                       "--images", images};
    // Puts the shared rig arguments before those of one run. The extra list is taken by value so
    // that it can be changed in place; rig is captured by reference and must outlive the lambda.
    const auto with = [&rig](std::vector<std::string> extra) {
        extra.insert(extra.begin(), rig.begin(), rig.end());
        return extra;
    };
    const run_result check = run_program(AVS_AUTOTUNE_PROGRAM, with({"--check", "--json"}), dir);
    ASSERT_EQ(check.status, 0) << check.err;
    const auto checked = nlohmann::json::parse(check.out);
    // Compares the whole array, so a second camera reported by mistake fails the test just as a
    // missing camera 1 does.
    EXPECT_EQ(checked["out_of_tune"], nlohmann::json::array({1}));
    EXPECT_EQ(checked["cameras"].size(), 4u);
    EXPECT_TRUE(checked["cameras"][1]["out_of_tune"].get<bool>());
    // The verdict must agree with the numbers printed beside it: the gain that tuning would bring
    // lies above the threshold from the same output.
    EXPECT_GT(checked["cameras"][1]["gain"].get<double>(), checked["threshold"].get<double>());
    const run_result text = run_program(AVS_AUTOTUNE_PROGRAM, with({"--check"}), dir);
    ASSERT_EQ(text.status, 0) << text.err;
    // The closing line break is part of the match. A list such as 1, 2 after the colon would not
    // contain this text, so camera 1 has to stand alone.
    EXPECT_NE(text.out.find("): 1\n"), std::string::npos) << text.out;

    // The device's own path to the set, and the tuned set written beside.
    const std::string written = dir.path().string() + "/tuned_";
    // Here --write gets a file name prefix, which yields names such as tuned_avsp_mesh_out_1.bin,
    // while --lut-dir gets a directory without its final slash.
    const run_result all = run_program(
        AVS_AUTOTUNE_PROGRAM,
        with({"--camera", "all", "--params", "yaw", "--lut-dir", "/data/lut", "--write", written, "--json"}), dir);
    ASSERT_EQ(all.status, 0) << all.err;
    const auto tuned = nlohmann::json::parse(all.out);
    // Asserted before element 0 is read, because indexing past the end of a const JSON array is
    // undefined behaviour.
    ASSERT_EQ(tuned["tuned"].size(), 1u);
    EXPECT_EQ(tuned["tuned"][0]["camera"].get<unsigned>(), 1u);
    EXPECT_NEAR(tuned["tuned"][0]["best"]["yaw"].get<double>(), -1.0, 0.03);
    // The limit of 400 LUTs applies to this camera's own search, the same limit as in the
    // single-camera test.
    EXPECT_LE(tuned["tuned"][0]["lut_generations"].get<unsigned>(), 400u);
    // The path ends in a slash although /data/lut was given without one, since LUT file names are
    // appended to it directly.
    EXPECT_EQ(tuned["tuned"][0]["whole"]["fine_tuning_command"].get<std::string>(),
              "avs_fine_tuning -INDEX 1 -YAW -1 -PITCH 0 -ROLL 0 -OFFSETX 0 -OFFSETY 0 -DISTANCE 2 -PATH /data/lut/");
    // Every camera written, camera 1 with the hundredths found: the LUTs
    // avs_lutgen makes with the same tuning.
    ASSERT_EQ(tuned["written"]["files"].size(), 4u);
    const std::string again = dir.path().string() + "/again_";
    // Feeds the reported tuning back to avs_lutgen under another prefix, which shows that the
    // printed argument is enough to reproduce the written LUT.
    const run_result lutgen = run_program(AVS_LUTGEN_PROGRAM,
                                          {"--type", "avsp", "--cal", preview_test::avsp_test_rig().calibration,
                                           "--out", again, "--tune", tuned["tuned"][0]["tune_argument"]},
                                          dir);
    ASSERT_EQ(lutgen.status, 0) << lutgen.err;
    EXPECT_EQ(file_bytes(written + "avsp_mesh_out_1.bin"), file_bytes(again + "avsp_mesh_out_1.bin"));
    // Guards the comparison above: file_bytes returns an empty string for a file it cannot open,
    // so two missing files would count as equal. Requiring cameras 0 and 1 to differ rules that
    // out.
    EXPECT_NE(file_bytes(written + "avsp_mesh_out_1.bin"), file_bytes(written + "avsp_mesh_out_0.bin"));
    // Its manifest says how: the calibration, every camera's file, camera 1's
    // tune in hundredths.
    const auto manifest = nlohmann::json::parse(file_bytes(written + "avs_lut_set.json"));
    EXPECT_EQ(manifest["program"], "avs_autotune");
    EXPECT_EQ(manifest["calibration"]["file"], preview_test::avsp_test_rig().calibration);
    EXPECT_EQ(manifest["luts"].size(), 4u);
    // The three cameras that were in tune get no entry, so the list holds camera 1 alone.
    ASSERT_EQ(manifest["tunes"].size(), 1u);
    EXPECT_EQ(manifest["tunes"][0]["camera"], 1);
    // The manifest stores hundredths and the result stores degrees: -1.01 becomes -101. Rounding
    // removes the small binary error that multiplying by 100 can leave.
    EXPECT_EQ(manifest["tunes"][0]["yaw"].get<double>(), std::lround(tuned["tuned"][0]["best"]["yaw"].get<double>() * 100));
}

// Without a set named there is no device command to print, and a PTGui rig
// gets avs_lutgen's command in hundredths instead of one (avs_fine_tuning
// reads only AVSP calibrations, whose tuning turns the other way).
TEST(AutotuneProgram, HandOffFollowsTheRigAndItsSet)
{
    if (!avs_test::program_launcher().empty()) {
        GTEST_SKIP() << "two searches: minutes under emulation; the native run covers them";
    }
    const avs_test::temporary_directory dir;
    const std::string images = write_turned_rig(dir);
    // Neither --luts nor --lut-dir is given, and without --json the result comes as text.
    const run_result unnamed = run_program(AVS_AUTOTUNE_PROGRAM,
                                           {"--type", "avsp", "--cal", preview_test::avsp_test_rig().calibration,
                                            "--images", images, "--camera", "1", "--params", "yaw"},
                                           dir);
    ASSERT_EQ(unnamed.status, 0) << unnamed.err;
    EXPECT_NE(unnamed.out.find("the avs_fine_tuning command needs the LUT directory of the rig's set: give --luts "
                               "PREFIX or --lut-dir DIR\n"),
              std::string::npos)
        << unnamed.out;
    // The leading line break and trailing space match a line that begins with the command itself.
    // The notice expected above also contains the name, but in the middle of a line, so it does
    // not count.
    EXPECT_EQ(unnamed.out.find("\navs_fine_tuning "), std::string::npos) << unnamed.out;

    // A second directory, because both rigs use the same cam%d.png names and would overwrite each
    // other's images.
    const avs_test::temporary_directory project;
    const preview_test::rig_source ptgui = preview_test::ptgui_test_rig();
    const std::string project_images = write_turned_rig(project, ptgui);
    const std::string luts = write_lut_set(project, ptgui);
    const run_result run = run_program(AVS_AUTOTUNE_PROGRAM,
                                       {"--type", "ptgui", "--cal", ptgui.calibration, "--images", project_images,
                                        "--camera", "1", "--params", "yaw", "--luts", luts, "--json"},
                                       project);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto result = nlohmann::json::parse(run.out);
    // The images are turned the same way as for the AVSP rig, yet the answer is +1.0 and not -1.0.
    EXPECT_NEAR(result["best"]["yaw"].get<double>(), 1.0, 0.03);
    // Without a device command there are no whole numbers to choose: the section is null and the
    // count of LUTs made for it is zero.
    EXPECT_TRUE(result["whole"].is_null());
    EXPECT_EQ(result["generations"]["whole_numbers"].get<unsigned>(), 0u);
    // In contrast to the AVSP command, this one has no --distance part.
    EXPECT_EQ(result["lutgen_command"].get<std::string>(),
              "avs_lutgen --type ptgui --cal " + ptgui.calibration + " --out " + luts + " --tune " +
                  result["tune_argument"].get<std::string>());
}

// The image pattern names files that do not exist, so a message about anything else proves that
// the check ran before the images were read. Where the other arguments are acceptable, the message
// names none0.png, the first image.
TEST(AutotuneProgram, UnusableInputsEndWithAMessageAndStatus)
{
    const avs_test::temporary_directory dir;
    const std::string calibration = preview_test::avsp_test_rig().calibration;
    const std::string missing = dir.path().string() + "/none%d.png";
    const std::string partial_set = dir.path().string() + "/partial_";
    // Writes LUTs for cameras 0 to 2 of a four-camera rig at their full size of 4194304 bytes, so
    // that the absence of camera 3 is what gets refused.
    for (int camera = 0; camera < 3; ++camera) {
        std::ofstream(partial_set + "avsp_mesh_out_" + std::to_string(camera) + ".bin", std::ios::binary)
            << std::string(4194304, '\0');
    }
    struct failure_case {
        std::vector<std::string> arguments;
        int status;
        std::string message_part;
    };
    // Status 2 stands for input or arguments that cannot be used, status 4 for an output directory
    // that cannot be written to.
    const failure_case cases[] = {
        {{"--type", "avsp", "--cal", calibration, "--images", missing}, 2, "missing --camera"},
        {{"--type", "avsp", "--cal", dir.path().string() + "/no.cal", "--images", missing, "--camera", "1"}, 2,
         "cannot read calibration"},
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "5"}, 2,
         "--camera 5 is not a camera of"},
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "all", "--reference", "4"}, 2,
         "--reference 4 is not a camera of"},
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "1", "--start", "0,0,0,400,0"}, 2,
         "--start ox must be within -360..360, got 400"},
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "1"}, 2, "none0.png"},
        {{"--type", "ptgui", "--cal", preview_test::ptgui_test_rig().calibration, "--images", missing,
          "--distance-search", "1,4"},
         2, "none0.png"},
        // The device tool would serve an all-zero LUT for a camera missing
        // from the set it is pointed at.
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "1", "--luts", partial_set}, 2,
         "LUT set " + partial_set + " holds no LUT of camera 3 of the rig's 4: " + partial_set +
             "avsp_mesh_out_3.bin is missing"},
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "1", "--luts",
          dir.path().string() + "/nothing_"},
         2, "nothing_avsp_mesh_out_0.bin"},
        // Where the tuned set cannot go is said before the search.
        {{"--type", "avsp", "--cal", calibration, "--images", missing, "--camera", "1", "--write",
          dir.path().string() + "/no/such/"},
         4, "--write " + dir.path().string() + "/no/such/: output directory"},
    };
    for (const failure_case& c : cases) {
        const run_result run = run_program(AVS_AUTOTUNE_PROGRAM, c.arguments, dir);
        // EXPECT lets the remaining cases run after a mismatch, and the message part tells which
        // case failed.
        EXPECT_EQ(run.status, c.status) << c.message_part;
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
        // A refused run prints nothing on standard output, so a script that reads the JSON does
        // not receive half a result.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // Help works without the otherwise required options and goes to standard output with status 0.
    const run_result help = run_program(AVS_AUTOTUNE_PROGRAM, {"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--distance-search MIN,MAX"), std::string::npos);
}

} // namespace
