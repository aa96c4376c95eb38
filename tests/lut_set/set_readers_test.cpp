// avs_preview and avs_autotune reading a LUT set: what its manifest says
// (source, accuracy, stitching distance, image size, calibration) is taken,
// an option that contradicts it is refused, and without a manifest the
// programs say what they assumed.
#include "image/image_io.h"
#include "program_launch.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs the real programs in a temporary directory and judges them by exit status, error output and
// the pictures they write. The fixture first makes a rig, camera images and a LUT set with its
// manifest; the tests then contradict that manifest, follow it, or delete it to see what is
// assumed instead. Pictures are compared as raw file bytes, so equal files stand for equal choices
// of frame and accuracy. Messages are matched with the relative paths that the programs were
// given.
std::string read_text(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A LUT set made by avs_lutgen from the PTGui test rig (720 x 540 cameras)
// under set/, black camera images of its size and of half its size.
class set_readers : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(AVS_TEST_RIG_PTS, dir_.path() / "rig.pts");
        std::string turned = read_text(AVS_TEST_RIG_PTS);
        // Gives a rig that differs in one digit and keeps the file's length, so size alone cannot
        // tell the two apart. If the text had no "y90", replace would throw and the set-up would
        // fail instead of going on with two equal files.
        turned.replace(turned.find("y90"), 3, "y91");
        std::ofstream(dir_.path() / "other.pts") << turned;
        fs::create_directory(dir_.path() / "set");
        for (int camera = 0; camera < 4; ++camera) {
            avs::write_image(d("cam_" + std::to_string(camera) + ".png"), avs::rgb_image(720, 540));
            avs::write_image(d("small_" + std::to_string(camera) + ".png"), avs::rgb_image(360, 270));
        }
        // No accuracy or distance is given, so the set is made at the defaults, high and 2, which
        // the expected messages quote. A failed run is fatal here and keeps the test body from
        // running on a missing set.
        const auto made = run(AVS_LUTGEN_PROGRAM, {"--cal", "rig.pts", "--out", "set/"});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    std::string d(const std::string& name) const { return (dir_.path() / name).string(); }

    // Programs start in the temporary directory, which is why the arguments and the expected
    // messages can use short names such as set/ and rig.pts. Files that the test itself writes go
    // through d() instead.
    avs_test::bounded_run run(const std::string& program, const std::vector<std::string>& args) const
    {
        return avs_test::run_bounded(program, args, dir_.path().string(), 120, {dir_.path().string(), {}});
    }

    avs_test::temporary_directory dir_;
};

struct contradiction_case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // The two programs refuse with different codes: avs_preview with 1, avs_autotune with 2.
    int status;
    // Looked for as a part of the error output, so a case can stop early: the one with another rig
    // ends just before the digest.
    const char* message;
};

TEST_F(set_readers, AnOptionThatContradictsTheManifestIsRefused)
{
    const std::vector<std::string> tune = {"--luts", "set/", "--images", "cam_%d.png", "--camera", "1"};
    // Takes its argument by value and puts the common options in front, so a case lists just the
    // option that contradicts.
    const auto autotune = [&](std::vector<std::string> more) {
        more.insert(more.begin(), tune.begin(), tune.end());
        return more;
    };
    const contradiction_case cases[] = {
        {"render --type", AVS_PREVIEW_PROGRAM,
         {"render", "--luts", "set/", "--images", "cam_%d.png", "--out", "p.png", "--size", "64x32", "--type", "avsp"},
         1,
         "avs_preview: --type avsp contradicts the LUT set manifest set/avs_lut_set.json: its LUTs were made from a "
         "ptgui calibration (rig.pts)"},
        {"score --accuracy", AVS_PREVIEW_PROGRAM,
         {"score", "--luts", "set/", "--images", "cam_%d.png", "--accuracy", "low"}, 1,
         "avs_preview: --accuracy low contradicts the LUT set manifest set/avs_lut_set.json: its LUTs were made at "
         "high accuracy"},
        {"lut --image-size", AVS_PREVIEW_PROGRAM,
         {"lut", "--luts", "set/", "--out", "l.png", "--image-size", "100x100"}, 1,
         "avs_preview: --image-size 100x100 contradicts the LUT set manifest set/avs_lut_set.json: its calibration's "
         "cameras are 720x540"},
        {"render of images of another size", AVS_PREVIEW_PROGRAM,
         {"render", "--luts", "set/", "--images", "small_%d.png", "--out", "p.png", "--size", "64x32"}, 1,
         "camera image small_0.png is 360x270 pixels, the calibration's cameras are 720x540"},
        {"autotune --type", AVS_AUTOTUNE_PROGRAM, autotune({"--type", "hugin"}), 2,
         "avs_autotune: --type hugin contradicts the LUT set manifest set/avs_lut_set.json: its LUTs were made from "
         "the ptgui calibration rig.pts"},
        {"autotune --accuracy", AVS_AUTOTUNE_PROGRAM, autotune({"--accuracy", "low"}), 2,
         "avs_autotune: --accuracy low contradicts the LUT set manifest set/avs_lut_set.json: its LUTs were made at "
         "high accuracy"},
        {"autotune --distance", AVS_AUTOTUNE_PROGRAM, autotune({"--distance", "3"}), 2,
         "avs_autotune: --distance 3 contradicts the LUT set manifest set/avs_lut_set.json: its LUTs were made at "
         "stitching distance 2"},
        {"autotune --cal of another rig", AVS_AUTOTUNE_PROGRAM, autotune({"--cal", "other.pts"}), 2,
         "avs_autotune: calibration file 'other.pts' is not the one the LUT set set/ was made from: its manifest "
         "names rig.pts with SHA-256 "},
    };
    for (const contradiction_case& c : cases) {
        SCOPED_TRACE(c.name);
        const avs_test::bounded_run result = run(c.program, c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // A refusal has to come before any output is written. Both render cases name p.png, and
        // the directory is shared by the cases, so a file left by one would also show in those
        // after it.
        EXPECT_FALSE(fs::exists(dir_.path() / "p.png"));
    }
}

TEST_F(set_readers, TheManifestGivesTheFrameAndTheCalibration)
{
    // Ends with --out on purpose: the lambda below appends the file name first and further options
    // after it.
    const std::vector<std::string> render = {"render", "--luts",  "set/", "--images", "cam_%d.png",
                                             "--size", "128x64", "--out"};
    const auto rendered = [&](const std::string& out, const std::vector<std::string>& more) {
        std::vector<std::string> args = render;
        args.push_back(out);
        args.insert(args.end(), more.begin(), more.end());
        const avs_test::bounded_run result = run(AVS_PREVIEW_PROGRAM, args);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.err;
    };
    // Camera 0's picture alone tells the frame: white where camera 0 is seen.
    avs::rgb_image white(720, 540);
    std::fill(white.pixels.begin(), white.pixels.end(), 255);
    avs::write_image(d("cam_0.png"), white);

    // Empty error output is part of the check: with a manifest there is nothing assumed to report,
    // and options that agree with it raise no complaint.
    EXPECT_EQ(rendered("told.png", {}), "");
    EXPECT_EQ(rendered("agreed.png", {"--type", "ptgui", "--accuracy", "high"}), "");
    EXPECT_EQ(read_text(dir_.path() / "told.png"), read_text(dir_.path() / "agreed.png"));

    // Without the manifest, LUTs from the device tool: the defaults, said.
    fs::remove(dir_.path() / "set/avs_lut_set.json");
    EXPECT_EQ(rendered("assumed.png", {}),
              "avs_preview: no LUT set manifest set/avs_lut_set.json: the LUTs are taken as made from an avsp "
              "calibration (the default of --type) at high accuracy (the default of --accuracy)\n");
    // Shows that the assumed avsp type really changes the picture. Without this, the equalities
    // before and after it would also hold for a program that ignores the type.
    EXPECT_NE(read_text(dir_.path() / "assumed.png"), read_text(dir_.path() / "told.png")) << "the frame is the same";
    EXPECT_NE(rendered("chosen.png", {"--type", "ptgui"}).find("(as --type says)"), std::string::npos);
    EXPECT_EQ(read_text(dir_.path() / "chosen.png"), read_text(dir_.path() / "told.png"));
    // Camera 7 does not exist in this rig of cameras 0 to 3, so no real search is needed to see
    // the message about the assumptions. The calibration has to be given here, as the manifest
    // that named it is gone.
    const avs_test::bounded_run tuned =
        run(AVS_AUTOTUNE_PROGRAM, {"--luts", "set/", "--cal", "rig.pts", "--images", "cam_%d.png", "--camera", "7"});
    EXPECT_NE(tuned.err.find("avs_autotune: no LUT set manifest set/avs_lut_set.json: the search takes the LUTs as "
                             "made at high accuracy (the default of --accuracy) and stitching distance 2 (the "
                             "default of --distance)"),
              std::string::npos)
        << tuned.err;
}

TEST_F(set_readers, AutotuneFindsTheCalibrationThroughTheManifest)
{
    const avs_test::bounded_run result =
        run(AVS_AUTOTUNE_PROGRAM, {"--luts", "set/", "--images", "cam_%d.png", "--camera", "7"});
    EXPECT_EQ(result.status, 2);
    // The whole output is compared. It names rig.pts although no --cal was given, so the
    // calibration came from the manifest, and it leaves no room for a message about assumed
    // defaults.
    EXPECT_EQ(result.err, "avs_autotune: --camera 7 is not a camera of rig.pts (cameras 0 to 3)\n");
}

} // namespace
