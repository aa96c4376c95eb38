// avs_lutgen as scripts and integrators drive it: a real Hugin project with
// its control points, and --json as exactly one JSON document on standard
// output, whatever happens.
#include "lutgen_run.h"

#include <nlohmann/json.hpp>

namespace lutgen_test {
namespace {

using json = nlohmann::json;

// Drives avs_lutgen with a Hugin project too large for the calibration block, and with --json in
// successful and failing runs. The project is built by optimised_hugin_project(), which surrounds
// the five lines of four_hugin_images with others until the text passes 30000 bytes; its LUTs must
// equal those of the five lines alone. The JSON cases parse the whole of standard output, so text
// before or after the document fails them, and the document must agree with the exit status.
class LutgenInputs : public lutgen_test {};

// The four-camera Hugin project as Hugin leaves it after control points were
// found and optimised: the lines the model reads, and many it does not.
std::string optimised_hugin_project(const std::string& model_lines)
{
    std::string project = "# hugin project file\n#hugin_ptoversion 2\n";
    std::size_t at = 0;
    int line = 0;
    while (at < model_lines.size()) {
        // The text passed in must end with a newline, as four_hugin_images does. Otherwise end
        // would be npos, end + 1 would wrap to 0 and the loop would start over from the first line
        // without end.
        const std::size_t end = model_lines.find('\n', at);
        project += model_lines.substr(at, end + 1 - at);
        at = end + 1;
        // The first line is the panorama line; the "m" line and a comment go between it and the
        // image lines, so the lines to be kept are not one unbroken block.
        if (line++ == 0) {
            project += "m i0\n\n# image lines\n";
        }
    }
    project += "\n# specify variables that should be optimized\n";
    // Image 0 is the reference the others are aligned to, so only images 1 to 3 have their yaw,
    // pitch and roll listed for optimisation.
    for (int image = 1; image < 4; ++image) {
        const std::string i = std::to_string(image);
        project += "v y" + i + "\nv p" + i + "\nv r" + i + "\n";
    }
    project += "v\n\n# control points\n";
    // The size ends the loop, not a number of points, so the result is at least 30000 bytes and
    // well over the 22528-byte block. Each point joins an image to the next one, with 3 going back
    // to 0: point 3 gives "c n3 N0 x2503.25 y303.5 X43.75 Y313.125 t0".
    for (int point = 0; project.size() < 30000; ++point) {
        const int image = point % 4;
        project += "c n" + std::to_string(image) + " N" + std::to_string((image + 1) % 4) + " x" +
                   std::to_string(2500 + point % 180) + ".25 y" + std::to_string(300 + point % 900) + ".5 X" +
                   std::to_string(40 + point % 170) + ".75 Y" + std::to_string(310 + point % 880) + ".125 t0\n";
    }
    project += "\n#hugin_optimizeReferenceImage 0\n#hugin_blender enblend\n#hugin_remapper nona\n"
               "#hugin_enblendOptions \n#hugin_outputLDRBlended true\n";
    return project;
}

// One "p" line and four "i" lines, the five that the trimming must keep. Values such as v=0 or a=0
// are links to image 0 and not zeros, so the field of view and the lens terms a, b and c are given
// once, while d and e differ per image.
const std::string four_hugin_images =
    "p f2 w4000 h2000 v360 E0 R0 n\"TIFF_m c:LZW r:CROP\"\n"
    "i w2688 h1520 f3 v188 Ra0 Rb0 Rc0 Rd0 Re0 Eev0 Er1 Eb1 r0 p0 y0 TrX0 TrY0 TrZ0 j0 a0.0021 b-0.0118 c0.0043 "
    "d6.5 e-3.2 g0 t0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0 Vm5 n\"front camera.jpg\"\n"
    "i w2688 h1520 f3 v=0 Ra=0 Rb=0 Rc=0 Rd=0 Re=0 Eev0 Er1 Eb1 r0.4 p-0.3 y90 TrX0 TrY0 TrZ0 j0 a=0 b=0 c=0 "
    "d-4.1 e2.7 g0 t0 Va=0 Vb=0 Vc=0 Vd=0 Vx=0 Vy=0 Vm5 n\"right camera.jpg\"\n"
    "i w2688 h1520 f3 v=0 Ra=0 Rb=0 Rc=0 Rd=0 Re=0 Eev0 Er1 Eb1 r-0.2 p0.5 y180 TrX0 TrY0 TrZ0 j0 a=0 b=0 c=0 "
    "d1.8 e5.0 g0 t0 Va=0 Vb=0 Vc=0 Vd=0 Vx=0 Vy=0 Vm5 n\"back camera.jpg\"\n"
    "i w2688 h1520 f3 v=0 Ra=0 Rb=0 Rc=0 Rd=0 Re=0 Eev0 Er1 Eb1 r0.1 p0.2 y-90 TrX0 TrY0 TrZ0 j0 a=0 b=0 c=0 "
    "d-2.4 e-1.1 g0 t0 Va=0 Vb=0 Vc=0 Vd=0 Vx=0 Vy=0 Vm5 n\"left camera.jpg\"\n";

TEST_F(LutgenInputs, AnOptimisedHuginProjectGivesTheLutsOfItsHandTrimmedProject)
{
    const std::string project = optimised_hugin_project(four_hugin_images);
    ASSERT_GE(project.size(), 30000u);
    const auto big = fixture("big.pto", project);
    const auto trimmed = fixture("trimmed.pto", four_hugin_images);

    // No --type is given; the report must still name hugin, so the command has to work out the
    // format itself.
    const auto result = run({"--cal", big, "--out", out_prefix(), "--json"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.err.find("calibration file '" + big + "' is " + std::to_string(project.size()) +
                              " bytes, more than the 22528-byte calibration block: kept the 5 lines the camera "
                              "model reads (" + std::to_string(four_hugin_images.size()) + " bytes), left out"),
              std::string::npos)
        << result.err;
    const json report = json::parse(result.out);
    EXPECT_EQ(report["request"]["type"], "hugin");
    EXPECT_EQ(report["calibration"]["trimmed"]["kept_lines"], 5);
    // The kept size equals the hand-trimmed text exactly, so the five lines must be counted with
    // their newlines and without changes; the rest of the project is what was left out.
    EXPECT_EQ(report["calibration"]["trimmed"]["kept_bytes"], four_hugin_images.size());
    EXPECT_EQ(report["calibration"]["trimmed"]["left_out_bytes"], project.size() - four_hugin_images.size());
    // The LUTs are read into memory first, because the second run writes to the same prefix and
    // replaces the files.
    std::vector<std::string> from_big;
    for (unsigned camera = 0; camera < 4; ++camera) {
        from_big.push_back(lut_file(camera));
    }

    ASSERT_EQ(run({"--cal", trimmed, "--out", out_prefix()}).status, 0);
    for (unsigned camera = 0; camera < 4; ++camera) {
        EXPECT_TRUE(from_big[camera] == lut_file(camera)) << "camera " << camera;
        // Equality alone would also hold for two empty buffers, so the size is checked as well.
        EXPECT_EQ(from_big[camera].size(), std::size_t{OT_AVS_LUT_SIZE});
    }
}

// For a failing case, message must appear both in the document and on standard error. It is not
// used when status is 0.
struct json_case {
    const char* name;
    std::vector<std::string> args; // "CAL", "BAD", "OUT", "NODIR" are put in by the test
    int status;
    const char* message;
};

TEST_F(LutgenInputs, JsonIsOneDocumentOnSuccessAndOnFailure)
{
    const auto cal = fixture("rig.cal", avsp_rig);
    const auto bad = fixture("bad.cal", avsp_bad_lens);
    // --json must count wherever it stands: in the second case it comes after the option that
    // stops the parse, in the third before it. The statuses separate the causes: 2 for options or
    // a calibration of another type, 3 for the generator's result, 1 for the output directory.
    const json_case cases[] = {
        {"success with a tuned camera", {"--cal", "CAL", "--out", "OUT", "--tune", "1:1,0,0,0,0", "--json"}, 0, ""},
        {"usage error", {"--cal", "CAL", "--out", "OUT", "--colour", "red", "--json"}, 2, "unknown option '--colour'"},
        {"json before the usage error", {"--json", "--distance"}, 2, "option --distance needs a value"},
        {"calibration refused", {"--type", "hugin", "--cal", "CAL", "--out", "OUT", "--json"}, 2,
         "looks like an AVSP calibration"},
        {"generator refusal", {"--cal", "BAD", "--out", "OUT", "--json"}, 3,
         "the generator refused the request (result 3)"},
        {"output directory missing", {"--cal", "CAL", "--out", "NODIR", "--json"}, 1, "does not exist"},
    };
    for (const json_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(arg == "CAL"     ? cal
                           : arg == "BAD"   ? bad
                           : arg == "OUT"   ? out_prefix()
                           : arg == "NODIR" ? (dir() / "missing" / "").string()
                                            : arg);
        }
        const auto result = run(args);
        EXPECT_EQ(result.status, c.status) << result.err;
        json document;
        ASSERT_NO_THROW(document = json::parse(result.out)) << "not one document: " << result.out;
        EXPECT_EQ(document["status"], c.status);
        if (c.status == 0) {
            EXPECT_EQ(document["luts"].size(), 1u);
            // The generator's line about the bypassed camera has to be inside the document, since
            // loose text on standard output would have failed the parse above.
            EXPECT_NE(document["generator_messages"].dump().find(
                          "Bypass lut generation and fine tuning for camera: 0"),
                      std::string::npos)
                << document.dump();
            EXPECT_EQ(document["manifest"], out_prefix() + "avs_lut_set.json");
            continue;
        }
        EXPECT_NE(document["message"].get<std::string>().find(c.message), std::string::npos) << document.dump();
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace lutgen_test
