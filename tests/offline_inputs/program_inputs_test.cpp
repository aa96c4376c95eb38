// Every file a user names to the programs, replaced by what is not a regular
// file, by a device that never ends or by a sparse giant: each program
// refuses it by name, at once, without blocking (a test that would hang fails
// at its deadline instead) and without the memory it would take to read it.
#include "program_fixture.h"

#include <functional>

namespace offline_inputs {
namespace {

struct input_case {
    const char* name;
    const char* program;
    const char* input;              // the file made special, in the working directory
    std::vector<std::string> args;  // run in the working directory
    int status;
    const char* message;            // followed by the kind of file
};

const input_case input_cases[] = {
    {"avs_lutgen calibration", AVS_LUTGEN_PROGRAM, "special.cal",
     {"--type", "avsp", "--cal", "special.cal", "--out", "out/"}, 2, "avs_lutgen: calibration file 'special.cal' is "},
    {"avs_lutgen mask file", AVS_LUTGEN_PROGRAM, "special.raw",
     {"--cal", "rig.cal", "--type", "avsp", "--out", "out/", "--mask-file", "special.raw"}, 2,
     "avs_lutgen: mask file 'special.raw' is "},
    {"avs_lutgen camera's mask file", AVS_LUTGEN_PROGRAM, "special.raw",
     {"--cal", "rig.cal", "--type", "avsp", "--out", "out/", "--tune", "1:0,0,0,0,0", "--mask-file",
      "1:special.raw"},
     2, "avs_lutgen: mask file 'special.raw' is "},
    {"avs_preview synth calibration", AVS_PREVIEW_PROGRAM, "special.cal",
     {"synth", "--type", "avsp", "--cal", "special.cal", "--out", "s_%d.png"}, 1,
     "avs_preview: calibration file 'special.cal' is "},
    {"avs_preview synth scene", AVS_PREVIEW_PROGRAM, "scene.png",
     {"synth", "--type", "avsp", "--cal", "rig.cal", "--scene", "scene.png", "--out", "s_%d.png"}, 1,
     "avs_preview: cannot read scene.png: it is "},
    {"avs_preview render LUT file", AVS_PREVIEW_PROGRAM, "luts/avsp_mesh_out_1.bin",
     {"render", "--luts", "luts/", "--images", "cam_%d.png", "--out", "pano.png", "--size", "64x32"}, 1,
     "avs_preview: LUT file luts/avsp_mesh_out_1.bin is "},
    {"avs_preview render LUT set manifest", AVS_PREVIEW_PROGRAM, "luts/avs_lut_set.json",
     {"render", "--luts", "luts/", "--images", "cam_%d.png", "--out", "pano.png", "--size", "64x32"}, 1,
     "avs_preview: LUT set manifest luts/avs_lut_set.json is "},
    {"avs_preview render camera image", AVS_PREVIEW_PROGRAM, "cam_2.png",
     {"render", "--luts", "luts/", "--images", "cam_%d.png", "--out", "pano.png", "--size", "64x32"}, 1,
     "avs_preview: cannot read cam_2.png: it is "},
    {"avs_preview score camera image", AVS_PREVIEW_PROGRAM, "cam_0.png",
     {"score", "--luts", "luts/", "--images", "cam_%d.png"}, 1, "avs_preview: cannot read cam_0.png: it is "},
    {"avs_preview lut LUT file", AVS_PREVIEW_PROGRAM, "luts/avsp_mesh_out_3.bin",
     {"lut", "--luts", "luts/", "--out", "lut.png"}, 1, "avs_preview: LUT file luts/avsp_mesh_out_3.bin is "},
    {"avs_autotune calibration", AVS_AUTOTUNE_PROGRAM, "special.cal",
     {"--type", "avsp", "--cal", "special.cal", "--images", "cam_%d.png", "--camera", "1"}, 2,
     "avs_autotune: calibration file 'special.cal' is "},
    {"avs_autotune camera image", AVS_AUTOTUNE_PROGRAM, "cam_3.png",
     {"--type", "avsp", "--cal", "rig.cal", "--images", "cam_%d.png", "--camera", "1"}, 2,
     "avs_autotune: cannot read cam_3.png: it is "},
    {"avs_fine_tuning record", AVS_FINE_TUNING_PROGRAM, "fineTuningRecord.json",
     {"-INDEX", "1", "-DISTANCE", "2", "-PATH", "./lut/"}, 2,
     "Unusable fine-tuning record ./fineTuningRecord.json: ./fineTuningRecord.json is "},
};

TEST_F(program_inputs, EveryInputThatIsNotARegularFileIsRefusedByNameAtOnce)
{
    for (const input_case& c : input_cases) {
        for (const special kind : every_special) {
            SCOPED_TRACE(std::string(c.name) + " as " + special_name(kind));
            const fs::path input = dir_.path() / c.input;
            const std::string kept = fs::is_regular_file(input) ? read_text(input) : "";
            const int held = make_special(input, kind);
            const avs_test::bounded_run result = run(c.program, c.args);
            EXPECT_FALSE(result.timed_out) << "blocked on " << c.input;
            EXPECT_EQ(result.status, c.status) << result.out << result.err;
            EXPECT_NE(result.err.find(c.message + std::string(special_name(kind))), std::string::npos) << result.err;
            if (held >= 0) {
                ::close(held);
            }
            fs::remove_all(input);
            if (!kept.empty()) {
                write_bytes(input, kept);
            }
        }
    }
}

// The LUT files that a group update loads are read by the same reader: one that
// is not a regular file is passed over like a missing one, and the run ends.
TEST_F(program_inputs, AGroupUpdateDoesNotBlockOnALutFileThatIsAFifo)
{
    ASSERT_EQ(run(AVS_PLATFORMCTL_PROGRAM, {"group", "create", "0", "--pipes", "4", "--width", "3840", "--height",
                                            "1920"})
                  .status,
              0);
    make_special(dir_.path() / "lut/avsp_mesh_out_2.bin", special::fifo);
    const avs_test::bounded_run result =
        run(AVS_FINE_TUNING_PROGRAM, {"-INDEX", "1", "-DISTANCE", "2", "-PATH", "./lut/"});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("./lut/avsp_mesh_out_2.bin"), std::string::npos) << result.out;
}

// Calibrations and masks refused from what they are and from their size, the
// size being the file's own (a directory is no "4294967295 bytes").
TEST_F(program_inputs, LutgenJudgesItsInputsFromWhatTheyAreAndTheirSize)
{
    fs::create_directory(dir_.path() / "calibration.d");
    make_sparse(dir_.path() / "huge.cal", 5ull << 30);
    make_sparse(dir_.path() / "sparse.raw", 2ull << 30);
    struct size_case {
        std::vector<std::string> args;
        const char* message;
    };
    const size_case cases[] = {
        {{"--cal", "calibration.d"}, "calibration file 'calibration.d' is a directory, not a regular file"},
        {{"--cal", "huge.cal"}, "calibration file 'huge.cal' is 5368709120 bytes"},
        {{"--cal", "rig.cal", "--mask-file", "/dev/zero"},
         "mask file '/dev/zero' is a character device, not a regular file"},
        {{"--cal", "rig.cal", "--mask-file", "sparse.raw"},
         "mask file 'sparse.raw' is 2147483648 bytes: expected 720 x 540 16-bit values (777600 bytes)"},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"--type", "avsp", "--out", "out/"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run(AVS_LUTGEN_PROGRAM, args);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("4294967295"), std::string::npos) << result.err;
        EXPECT_LT(result.max_rss_kb, memory_bound_kb);
    }
}

} // namespace
} // namespace offline_inputs
