// avs_lutgen as other programs drive it: each LUT file must be exactly what
// the generator writes for the request the options describe.
#include "lutgen_run.h"

#include <nlohmann/json.hpp>

namespace lutgen_test {
namespace {

using json = nlohmann::json;

// Runs avs_lutgen on calibration fixtures and holds its exit status, output and files against what
// the test works out for itself. For LUT comparisons, expected_request gets the record type,
// camera count and image size, its input and mask fields are set to what the options should turn
// into, and luts() yields one buffer per camera to set beside lut_file(). last_line_json() parses
// the last non-empty line of standard output and throws if there is none. Refusals are told apart
// by status: 2 for usage errors, 1 for a missing output directory, otherwise the generator's
// result.
json last_line_json(const std::string& out)
{
    const auto end = out.find_last_not_of('\n');
    const auto start = out.rfind('\n', end);
    return json::parse(out.substr(start == std::string::npos ? 0 : start + 1, end - start));
}

class LutgenCommand : public lutgen_test {};

// One calibration format: name becomes the fixture's extension, type is the --type value, and
// record_type is the matching enum value for the expected request. The camera count must agree
// with the text, because it sets how many LUT files are looked for.
struct source_case {
    const char* name;
    const char* type;
    ot_avs_type record_type;
    const std::string* text;
    unsigned cameras;
};

TEST_F(LutgenCommand, EachCalibrationSourceWritesTheLutOfEveryCamera)
{
    const source_case cases[] = {
        {"avsp", "avsp", AVS_TYPE_AVSP, &avsp_rig, 2},
        {"ptgui", "ptgui", AVS_TYPE_PTGUI, &ptgui_rig, 4},
        {"hugin", "hugin", AVS_TYPE_HUGIN, &hugin_rig, 2},
    };
    for (const auto& source : cases) {
        SCOPED_TRACE(source.name);
        // The directory listing is compared exactly below, so each source starts with an empty
        // directory. Without this the four LUTs of the ptgui rig would leave cameras 2 and 3
        // behind for the two-camera hugin rig.
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        const auto cal = fixture(std::string("rig.") + source.name, *source.text);
        const auto result = run({"--type", source.type, "--cal", cal, "--out", out_prefix(), "--json"});
        if (result.status != 0) {
            // A non-fatal failure with continue lets the remaining sources run; an ASSERT would
            // leave the whole test here.
            ADD_FAILURE() << "status " << result.status << ": " << result.out << result.err;
            continue;
        }
        EXPECT_EQ(result.err, "");

        expected_request expected(source.record_type, source.cameras, 2688, 1520);
        const auto luts = expected.luts(*source.text, source.cameras);
        // The comparison with out_files() depends on order. The manifest stands first because '_'
        // sorts before 'p', and it shifts the LUT names by one: camera 0 is names[1], which is why
        // the report check uses camera + 1.
        std::vector<std::string> names{"avs_lut_set.json"};
        for (unsigned camera = 0; camera < source.cameras; ++camera) {
            names.push_back("avsp_mesh_out_" + std::to_string(camera) + ".bin");
            // The buffers are compared inside EXPECT_TRUE so that a mismatch prints only the
            // camera number; EXPECT_EQ would print both binary contents.
            EXPECT_TRUE(lut_file(camera) == luts[camera]) << "camera " << camera;
        }
        EXPECT_EQ(out_files(), names);

        const json report = last_line_json(result.out);
        EXPECT_EQ(report["request"]["type"], source.type);
        EXPECT_EQ(report["cameras"], source.cameras);
        EXPECT_EQ(report["width"], 2688);
        EXPECT_EQ(report["height"], 1520);
        // This one is fatal because the loop below indexes the array by camera number, which needs
        // an entry for each camera.
        ASSERT_EQ(report["luts"].size(), source.cameras);
        for (unsigned camera = 0; camera < source.cameras; ++camera) {
            const json& lut = report["luts"][camera];
            EXPECT_EQ(lut["camera"], camera);
            EXPECT_EQ(lut["file"], out_prefix() + names[camera + 1]);
            EXPECT_GT(lut["inside_fraction"].get<double>(), 0.0);
            EXPECT_LE(lut["inside_fraction"].get<double>(), 1.0);
            // The whole-image rectangle gives every pixel a weight of at least 1.
            EXPECT_GE(lut["weight_min"].get<int>(), 1);
            EXPECT_LE(lut["weight_max"].get<int>(), 1023);
        }
    }
}

// Compares the whole request object, so an extra or missing key fails as much as a wrong value. It
// then checks that the LUTs were made from those same values.
TEST_F(LutgenCommand, ReportShowsTheRequestAsSent)
{
    const auto cal = fixture("rig.cal", avsp_rig);
    const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--json", "--distance", "2.1",
                             "--accuracy", "low", "--mask", "ellipse:1300,740,-4,6"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const json request = last_line_json(result.out)["request"];
    // The distance has to come back as 2.1. The nearest float widened to double is about
    // 2.0999999, which would not compare equal to the 2.1 parsed here. A shared mask is reported
    // as a single entry, under camera 0.
    EXPECT_EQ(request, json::parse(R"({
        "type": "avsp", "lut_accuracy": "low", "stitch_distance": 2.1,
        "mask": {"same_mask": true, "input_yuv_mask_flag": false,
                 "mask_cfg": [{"camera": 0, "mask_shape": "ellipse", "half_major_axis": 1300,
                               "half_minor_axis": 740, "offset_h": -4, "offset_v": 6}]},
        "fine_tuning": {"fine_tuning_en": false, "adjust": []}})"));

    expected_request expected(AVS_TYPE_AVSP, 2, 2688, 1520);
    expected.input.stitch_distance = 2.1f;
    expected.input.lut_accuracy = AVS_LUT_ACCURACY_LOW;
    // The record holds shape, horizontal offset, vertical offset, half major axis, half minor
    // axis, while the option gives the axes before the offsets. So ellipse:1300,740,-4,6 becomes
    // {1, -4, 6, 1300, 740}, with 1 for an ellipse and 0 for a rectangle.
    expected.mask.mask_cfg[0] = {1, -4, 6, 1300, 740};
    const auto luts = expected.luts(avsp_rig, 2);
    EXPECT_TRUE(lut_file(0) == luts[0]);
    EXPECT_TRUE(lut_file(1) == luts[1]);
}

// A set of mask options and the records they should become. camera_1 is read only when same_mask
// is false; the shared cases fill it with a value that plays no part.
struct drawn_case {
    const char* name;
    std::vector<std::string> options;
    bool same_mask;
    ot_avs_mask_cfg camera_0;
    ot_avs_mask_cfg camera_1;
};

TEST_F(LutgenCommand, DrawnMasksReachTheGeneratorAsGiven)
{
    // Half axes of 360 and 270 with no offset cover the full 720 x 540 image. This is the record a
    // camera must get when --mask-cam is used but does not name it.
    const ot_avs_mask_cfg whole = {0, 0, 0, 360, 270};
    // Offsets left out of --mask count as 0. In the last case camera 1 is given before camera 0,
    // so the records must be placed by camera number and not by the order of the options.
    const drawn_case cases[] = {
        {"shared rectangle", {"--mask", "rect:300,200,10,-5"}, true, {0, 10, -5, 300, 200}, whole},
        {"shared ellipse without offsets", {"--mask", "ellipse:300,200"}, true, {1, 0, 0, 300, 200}, whole},
        {"shared circle", {"--mask", "ellipse:250,250"}, true, {1, 0, 0, 250, 250}, whole},
        {"empty rectangle", {"--mask", "rect:0,0"}, true, {0, 0, 0, 0, 0}, whole},
        {"one camera's own, the other whole", {"--mask-cam", "1:ellipse:300,200,7,8"}, false, whole,
         {1, 7, 8, 300, 200}},
        {"each camera its own",
         {"--mask-cam", "1:rect:100,90,0,0", "--mask-cam", "0:ellipse:320,260,-1,1"},
         false,
         {1, -1, 1, 320, 260},
         {0, 0, 0, 100, 90}},
    };
    const auto cal = fixture("small.cal", small_avsp_rig);
    for (const auto& drawn : cases) {
        SCOPED_TRACE(drawn.name);
        std::vector<std::string> args = {"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--json"};
        args.insert(args.end(), drawn.options.begin(), drawn.options.end());
        const auto result = run(args);
        if (result.status != 0) {
            ADD_FAILURE() << "status " << result.status << ": " << result.out << result.err;
            continue;
        }

        expected_request expected(AVS_TYPE_AVSP, 2, 720, 540);
        expected.mask.same_mask = drawn.same_mask ? 1 : 0;
        expected.mask.mask_cfg[0] = drawn.camera_0;
        // With a shared mask only slot 0 is set; slot 1 keeps whatever expected_request gave it.
        if (!drawn.same_mask) {
            expected.mask.mask_cfg[1] = drawn.camera_1;
        }
        const auto luts = expected.luts(small_avsp_rig, 2);
        EXPECT_TRUE(lut_file(0) == luts[0]);
        EXPECT_TRUE(lut_file(1) == luts[1]);
        // Per-camera masks are reported for both cameras even when one --mask-cam was given, as
        // the camera left out is listed with its whole-image mask.
        EXPECT_EQ(last_line_json(result.out)["request"]["mask"]["mask_cfg"].size(), drawn.same_mask ? 1u : 2u);
    }
}

// Shows that coverage comes from the geometry and weights from the mask: a rectangle with zero
// half axes brings both weight limits to 0 but leaves inside_fraction unchanged. Both runs write
// to the same prefix, so the second replaces the first one's files and only the reports are
// compared.
TEST_F(LutgenCommand, EmptyMaskGivesZeroWeightsButTheSameCoverage)
{
    const auto cal = fixture("small.cal", small_avsp_rig);
    const auto whole = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--json"});
    const auto empty = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--json", "--mask", "rect:0,0"});
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    ASSERT_EQ(empty.status, 0) << empty.out << empty.err;
    const json whole_lut = last_line_json(whole.out)["luts"][0];
    const json empty_lut = last_line_json(empty.out)["luts"][0];
    EXPECT_EQ(empty_lut["inside_fraction"], whole_lut["inside_fraction"]);
    EXPECT_EQ(empty_lut["weight_min"], 0);
    EXPECT_EQ(empty_lut["weight_max"], 0);
    EXPECT_GE(whole_lut["weight_min"].get<int>(), 1);
}

// Checks supplied 16-bit masks in both forms of --mask-file, one file for the whole rig and one
// file per camera. The two masks are built with different last arguments, so using one in place of
// the other should show in the LUTs.
TEST_F(LutgenCommand, RawMaskFilesReachTheGeneratorAsGiven)
{
    const auto cal = fixture("small.cal", small_avsp_rig);
    const auto mask_0 = patterned_mask(720, 540, 3);
    const auto mask_1 = patterned_mask(720, 540, 40000);
    const auto file_0 = fixture("mask0.raw", raw_mask(mask_0));
    const auto file_1 = fixture("mask1.raw", raw_mask(mask_1));

    {
        SCOPED_TRACE("one file for every camera");
        const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--json", "--mask-file", file_0});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        expected_request expected(AVS_TYPE_AVSP, 2, 720, 540);
        expected.supply(0, mask_0);
        // A shared file means both cameras point at one buffer. The copy has to follow supply(0,
        // mask_0), because it takes whatever address slot 0 holds at that moment.
        expected.mask.mask_vir_addr[1] = expected.mask.mask_vir_addr[0];
        const auto luts = expected.luts(small_avsp_rig, 2);
        EXPECT_TRUE(lut_file(0) == luts[0]);
        EXPECT_TRUE(lut_file(1) == luts[1]);
        // The extra braces around the file entry matter: they make mask_files an array holding one
        // object. With one pair fewer, nlohmann::json would build the object itself and the
        // comparison would fail.
        EXPECT_EQ(last_line_json(result.out)["request"]["mask"],
                  json({{"same_mask", true},
                        {"input_yuv_mask_flag", true},
                        {"mask_files", {{{"camera", 0}, {"file", file_0}}}}}));
    }
    {
        SCOPED_TRACE("a file per camera");
        // Camera 1 is named first on purpose of the check: the number before the colon, not the
        // position on the command line, must pick the slot that supply() fills below.
        const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--mask-file",
                                 "1:" + file_1, "--mask-file", "0:" + file_0});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        expected_request expected(AVS_TYPE_AVSP, 2, 720, 540);
        expected.mask.same_mask = 0;
        expected.supply(0, mask_0);
        expected.supply(1, mask_1);
        const auto luts = expected.luts(small_avsp_rig, 2);
        EXPECT_TRUE(lut_file(0) == luts[0]);
        EXPECT_TRUE(lut_file(1) == luts[1]);
    }
}

// Tuning a camera limits the run to that camera: camera 0 is bypassed, gets no file and has no
// entry in the report. Position 0 of the luts array therefore holds camera 1, while the expected
// LUTs are still indexed by camera number.
TEST_F(LutgenCommand, TunedCameraIsGeneratedAlone)
{
    const auto cal = fixture("rig.cal", avsp_rig);
    const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--json", "--tune",
                             "1:1.5,-0.25,0.005,2,-3.004"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Bypass lut generation and fine tuning for camera: 0"), std::string::npos);
    EXPECT_EQ(out_files(), (std::vector<std::string>{"avs_lut_set.json", "avsp_mesh_out_1.bin"}));

    const json report = last_line_json(result.out);
    // Tuning values are sent in hundredths, rounded to the nearest whole number: 1.5 becomes 150,
    // -0.25 becomes -25, 0.005 is half a unit and rounds up to 1, and -3.004 gives -300.4, which
    // becomes -300.
    EXPECT_EQ(report["request"]["fine_tuning"], json::parse(R"({"fine_tuning_en": true, "adjust": [
        {"camera": 1, "yaw": 150, "pitch": -25, "roll": 1, "offset_x": 200, "offset_y": -300}]})"));
    ASSERT_EQ(report["luts"].size(), 1u);
    EXPECT_EQ(report["luts"][0]["camera"], 1);

    expected_request expected(AVS_TYPE_AVSP, 2, 2688, 1520);
    expected.input.fine_tuning.fine_tuning_en = 1;
    // The index is the camera number and the leading 1 is adjust_enable; the other five numbers
    // keep the order of the option.
    expected.input.fine_tuning.adjust[1] = {1, 150, -25, 1, 200, -300};
    const auto luts = expected.luts(avsp_rig, 2);
    EXPECT_TRUE(lut_file(1) == luts[1]);
}

// A tuning of five zeros changes no angle or offset but still selects camera 1, so camera 0 is not
// generated and its missing mask file is no error. Without --tune the same kind of mask option is
// refused, as the last usage case below expects.
TEST_F(LutgenCommand, PerCameraMaskFilesAreNeededOnlyForGeneratedCameras)
{
    const auto cal = fixture("small.cal", small_avsp_rig);
    const auto mask_1 = patterned_mask(720, 540, 9);
    const auto file_1 = fixture("mask1.raw", raw_mask(mask_1));
    const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix(), "--tune", "1:0,0,0,0,0",
                             "--mask-file", "1:" + file_1});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(out_files(), (std::vector<std::string>{"avs_lut_set.json", "avsp_mesh_out_1.bin"}));

    expected_request expected(AVS_TYPE_AVSP, 2, 720, 540);
    expected.mask.same_mask = 0;
    expected.supply(1, mask_1);
    expected.input.fine_tuning.fine_tuning_en = 1;
    expected.input.fine_tuning.adjust[1].adjust_enable = 1;
    EXPECT_TRUE(lut_file(1) == expected.luts(small_avsp_rig, 2)[1]);
}

// Where a usage error is found: on the command line itself (the message is
// followed by the line that points at --help), or once the rig is known.
enum class found { reading, with_the_rig };

// A command line to be refused. The message need only be part of the first error line, and where
// decides whether the --help hint must follow it.
struct usage_case {
    const char* name;
    std::vector<std::string> args;  // "CAL", "OUT", "MASK", "SMALLMASK" are put in by the test
    const char* message;
    found where = found::reading;
};

TEST_F(LutgenCommand, UsageErrorsExitTwoWithAMessageAndWriteNothing)
{
    const auto cal = fixture("rig.cal", small_avsp_rig);
    fixture("mask.raw", raw_mask(patterned_mask(720, 540, 1)));
    // 1000 bytes cannot hold a 720 x 540 mask of 16-bit values, which takes 720 * 540 * 2 = 777600
    // bytes.
    fixture("short.raw", std::string(1000, '\1'));
    std::string beyond_block = small_avsp_rig;
    // One byte past the block, 22528 + 1 = 22529. The expected message spells out both numbers, so
    // it has to change along with CALIBRATION_BLOCK_SIZE.
    beyond_block.resize(CALIBRATION_BLOCK_SIZE + 1, ' ');
    fixture("block.cal", beyond_block);
    // The order of checks shows in these cases. Errors in single options win over a later --help
    // and over missing required options, and with no arguments the first complaint is about --cal,
    // not --type. The tuning of 21474836.48 is 2147483648 in hundredths, one more than a signed
    // 32-bit integer can hold.
    const usage_case cases[] = {
        {"no arguments", {}, "--cal is required"},
        {"unknown option", {"--type", "avsp", "--colour", "red"}, "unknown option '--colour'"},
        {"stray argument", {"extra"}, "unexpected argument 'extra'"},
        {"value missing", {"--type", "avsp", "--cal"}, "option --cal needs a value"},
        {"unknown type", {"--type", "pto", "--cal", "CAL", "--out", "OUT"}, "--type must be avsp, ptgui or hugin"},
        {"type twice", {"--type", "avsp", "--type", "hugin"}, "option --type given twice"},
        {"no calibration", {"--type", "avsp", "--out", "OUT"}, "--cal is required"},
        {"no output", {"--type", "avsp", "--cal", "CAL"}, "--out is required"},
        {"unknown option before --help", {"--colour", "--help"}, "unknown option '--colour'"},
        {"bad value before --help", {"--accuracy=medium", "--help"}, "--accuracy must be high or low, got 'medium'"},
        {"unknown accuracy", {"--accuracy", "medium"}, "--accuracy must be high or low, got 'medium'"},
        {"distance not a number", {"--distance", "2m"}, "--distance must be a number, got '2m'"},
        {"unknown shape", {"--mask", "circle:5,5"}, "--mask must be SHAPE:A,B"},
        {"three mask numbers", {"--mask", "rect:5,5,1"}, "--mask must be SHAPE:A,B"},
        {"negative half axis", {"--mask", "rect:-5,5"}, "--mask must be SHAPE:A,B"},
        {"camera mask without offsets", {"--mask-cam", "0:rect:5,5"}, "--mask-cam must be CAM:SHAPE:A,B,OH,OV"},
        {"camera 8", {"--mask-cam", "8:rect:5,5,0,0"}, "--mask-cam must be CAM:SHAPE:A,B,OH,OV with CAM 0 to 7"},
        {"shared and per-camera masks", {"--mask", "rect:5,5", "--mask-cam", "0:rect:5,5,0,0"},
         "--mask-cam cannot be combined with --mask"},
        {"drawn and supplied masks", {"--mask-file", "MASK", "--mask", "rect:5,5"},
         "--mask cannot be combined with --mask-file FILE"},
        {"shared and per-camera files", {"--mask-file", "MASK", "--mask-file", "0:MASK"},
         "--mask-file CAM:FILE cannot be combined with --mask-file FILE"},
        {"one camera mask twice", {"--mask-cam", "1:rect:5,5,0,0", "--mask-cam", "1:rect:6,6,0,0"},
         "--mask-cam for camera 1 given twice"},
        {"tuning with four numbers", {"--tune", "0:1,2,3,4"}, "--tune must be CAM:YAW,PITCH,ROLL,OX,OY"},
        {"tuning with an exponent", {"--tune", "0:1e2,0,0,0,0"}, "--tune must be CAM:YAW,PITCH,ROLL,OX,OY"},
        {"tuning beyond 32 bits", {"--tune", "0:21474836.48,0,0,0,0"}, "--tune must be CAM:YAW,PITCH,ROLL,OX,OY"},
        {"one camera tuned twice", {"--tune", "0:1,0,0,0,0", "--tune", "0:2,0,0,0,0"},
         "--tune for camera 0 given twice"},
        {"calibration missing", {"--type", "avsp", "--cal", "NOFILE", "--out", "OUT"},
         "cannot read calibration file", found::with_the_rig},
        {"calibration larger than the block", {"--type", "avsp", "--cal", "BLOCK", "--out", "OUT"},
         "is 22529 bytes, more than the 22528-byte calibration block", found::with_the_rig},
        {"tuned camera outside the rig", {"--type", "avsp", "--cal", "CAL", "--out", "OUT", "--tune", "2:0,0,0,0,0"},
         "--tune names camera 2, but the calibration has 2 cameras", found::with_the_rig},
        {"masked camera outside the rig",
         {"--type", "avsp", "--cal", "CAL", "--out", "OUT", "--mask-cam", "5:rect:1,1,0,0"},
         "--mask-cam names camera 5, but the calibration has 2 cameras", found::with_the_rig},
        {"mask file of the wrong size", {"--type", "avsp", "--cal", "CAL", "--out", "OUT", "--mask-file", "SHORT"},
         "short.raw' is 1000 bytes: expected 720 x 540 16-bit values (777600 bytes) or a 720 x 540 greyscale PNG", found::with_the_rig},
        {"mask file missing",
         {"--type", "avsp", "--cal", "CAL", "--out", "OUT", "--mask-file", "NOFILE"}, "cannot be read", found::with_the_rig},
        {"generated camera without a mask file",
         {"--type", "avsp", "--cal", "CAL", "--out", "OUT", "--mask-file", "1:MASK"},
         "--mask-file: camera 0 is generated but has no mask file", found::with_the_rig},
    };
    for (const auto& usage : cases) {
        SCOPED_TRACE(usage.name);
        std::vector<std::string> args;
        for (const auto& arg : usage.args) {
            const std::string base = (dir() / "").string();
            // Only a whole argument is replaced, so "0:MASK" and "1:MASK" reach the command as
            // written. Their cases expect an error about the combination or about camera 0, not
            // about that file name.
            args.push_back(arg == "CAL"     ? cal
                           : arg == "OUT"   ? out_prefix()
                           : arg == "MASK"  ? base + "mask.raw"
                           : arg == "SHORT" ? base + "short.raw"
                           : arg == "BLOCK" ? base + "block.cal"
                           : arg == "NOFILE" ? base + "missing"
                                             : arg);
        }
        const auto result = run(args);
        EXPECT_EQ(result.status, 2);
        const std::string hint = "avs_lutgen: try 'avs_lutgen --help' for more information\n";
        // If there is no newline, find() returns npos, adding 1 wraps to 0 and first_line is
        // empty, so the prefix check below fails instead of passing by chance.
        const std::string first_line = result.err.substr(0, result.err.find('\n') + 1);
        EXPECT_EQ(first_line.rfind("avs_lutgen: ", 0), 0u) << result.err;
        EXPECT_NE(first_line.find(usage.message), std::string::npos) << result.err;
        // Equality of the full text rules out further lines: an error found while reading has
        // exactly the hint after it, one found with the rig has nothing.
        EXPECT_EQ(result.err, first_line + (usage.where == found::reading ? hint : "")) << result.err;
        EXPECT_EQ(result.out, "");
        // The directory is not cleared between cases, so a file written by one of them would also
        // fail those after it.
        EXPECT_TRUE(out_files().empty());
    }
}

// A request that passes the option parser but that the generator turns down. The status is the
// generator's result, handed on as the exit status, and message is text from the generator's own
// lines.
struct failure_case {
    const char* name;
    const char* type;
    const std::string* text;
    std::vector<std::string> options;
    int status;
    const char* message;
};

TEST_F(LutgenCommand, GeneratorFailuresAreTheStatusAndLeaveEarlierFilesAlone)
{
    // The range cases sit just outside limits that the generator checks, not the parser, hence
    // status 5 and not 2. A yaw of 180.01 is sent as 18001 against a limit of 18000, and
    // 1073741825 is 2^30 + 1.
    const failure_case cases[] = {
        {"lens code 3", "avsp", &avsp_bad_lens, {}, 3, "Loading Calibration data failed"},
        {"projection 1 in a project", "ptgui", &ptgui_cylindrical, {}, 5, "Loading Calibration data failed"},
        {"stitching distance 0.1", "avsp", &avsp_rig, {"--distance", "0.1"}, 5,
         "stitch_distance must be [0.5, 10000], got: 0.1"},
        {"yaw beyond 180 degrees", "avsp", &avsp_rig, {"--tune", "0:180.01,0,0,0,0"}, 5,
         "adjust[0].yaw should be [-18000, 18000], got:18001"},
        {"mask axis beyond 2^30", "avsp", &avsp_rig, {"--mask", "rect:1073741825,5"}, 5,
         "HalfMajorAxis[0] should be [0, 2^30], got:1073741825"},
    };
    const std::string earlier = "an earlier LUT";
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        // Written again for each case, so that each one starts from the same earlier file whatever
        // the case before it did.
        write_text(out_dir() / "avsp_mesh_out_0.bin", earlier);
        std::vector<std::string> args = {"--type", failure.type, "--cal", fixture("rig", *failure.text), "--out",
                                         out_prefix(), "--json"};
        args.insert(args.end(), failure.options.begin(), failure.options.end());
        const auto result = run(args);
        EXPECT_EQ(result.status, failure.status);
        // One document on standard output: the error, with the generator's lines in it.
        const json document = json::parse(result.out);
        EXPECT_EQ(document["status"], failure.status);
        EXPECT_NE(document["message"].get<std::string>().find("the generator refused"), std::string::npos);
        // dump() turns the messages into one text to search. It escapes quotes and backslashes, so
        // a message containing either would not be found in this way.
        EXPECT_NE(document["generator_messages"].dump().find(failure.message), std::string::npos) << result.out;
        // The listing shows that a refused request adds neither a manifest nor a temporary file.
        EXPECT_EQ(out_files(), std::vector<std::string>{"avsp_mesh_out_0.bin"});
        EXPECT_EQ(lut_file(0), earlier);
    }
}

TEST_F(LutgenCommand, ModelMessagesAppearOnce)
{
    const auto cal = fixture("rig.cal", avsp_bad_lens);
    const auto result = run({"--type", "avsp", "--cal", cal, "--out", out_prefix()});
    EXPECT_EQ(result.status, 3);
    const std::string lens = "Lens expects 0, 1 or 2, got: '3'";
    const auto first = result.out.find(lens);
    // Fatal because of the search below: with first at npos, first + 1 would wrap to 0 and start
    // again from the beginning.
    ASSERT_NE(first, std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(lens, first + 1), std::string::npos) << result.out;
}

TEST_F(LutgenCommand, SuccessReplacesEarlierFilesAndLeavesNoTemporaries)
{
    write_text(out_dir() / "avsp_mesh_out_1.bin", "an earlier LUT");
    // A calibration that fills the block exactly is taken whole.
    std::string padded = avsp_rig;
    // 22528 bytes is the largest size taken, one less than the usage case that is refused. The
    // expected LUT is computed from the text without padding, so the NUL bytes must have no effect
    // on the result.
    padded.resize(CALIBRATION_BLOCK_SIZE, '\0');
    const auto result = run({"--type", "avsp", "--cal", fixture("rig.cal", padded), "--out", out_prefix()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // The exact listing is what rules out leftover temporaries, and the comparison after it shows
    // that the earlier text in camera 1's file was replaced.
    EXPECT_EQ(out_files(),
              (std::vector<std::string>{"avs_lut_set.json", "avsp_mesh_out_0.bin", "avsp_mesh_out_1.bin"}));
    expected_request expected(AVS_TYPE_AVSP, 2, 2688, 1520);
    EXPECT_TRUE(lut_file(1) == expected.luts(avsp_rig, 2)[1]);
}

TEST_F(LutgenCommand, EmptyPrefixWritesIntoTheWorkingDirectory)
{
    const auto cal = fixture("rig.cal", avsp_rig);
    // The second argument of run() sets the working directory, so files named without a directory
    // land where out_files() looks. Tuning camera 0 with zeros keeps the run to one LUT.
    const auto result = run({"--type", "avsp", "--cal", cal, "--out", "", "--tune", "0:0,0,0,0,0"}, out_dir());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(out_files(), (std::vector<std::string>{"avs_lut_set.json", "avsp_mesh_out_0.bin"}));
}

TEST_F(LutgenCommand, UnwritableOutputFailsWithoutAPartialFile)
{
    const auto cal = fixture("rig.cal", avsp_rig);
    // The empty last path element adds a trailing slash, which makes the prefix name a directory.
    // Without it "no_such_dir" would only be the start of the file names inside dir(). The command
    // must report the missing directory and not create it.
    const auto result = run({"--type", "avsp", "--cal", cal, "--out", (dir() / "no_such_dir" / "").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no_such_dir/ does not exist"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir() / "no_such_dir"));
}

TEST_F(LutgenCommand, HelpShowsAnExampleForEachSource)
{
    const auto result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* example : {"--cal calibration/4eye_2688x1520.cal", "--cal rig.pts", "--cal rig.pto"}) {
        EXPECT_NE(result.out.find(example), std::string::npos) << example;
    }
    const auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind() with position 0 can match only at the very start, so this tests that the output
    // begins with the program name.
    EXPECT_EQ(version.out.rfind("avs_lutgen ", 0), 0u);
}

}  // namespace
}  // namespace lutgen_test
