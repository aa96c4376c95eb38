// Reading project texts: line kinds, tokens, references, and the failures
// with their messages and statuses.
#include "project_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using std::numbers::pi;

// Feeds small project texts to pt_cal and checks the cameras, panorama fields, statuses and
// printed messages that come back. Most texts pass through pt_test::load, which places them in a
// zero-filled block; tests of failing lines go through load_capturing, which also returns what the
// load printed. Loads that must succeed are asserted first, because the checks after them index
// into the camera list. Each test builds its own models, so no camera carries over from one case
// to another. Angles are mostly compared exactly, which ties the expected expressions to the order
// of arithmetic they use.
struct load_result {
    velorum_status_t status;
    std::string output;
};

load_result load_capturing(pt_cal& model, const std::string& text)
{
    // GoogleTest allows one capture of standard output at a time, so this must not be called while
    // a capture is running. The load has to lie between the two capture calls, or its message is
    // missed.
    testing::internal::CaptureStdout();
    const velorum_status_t status = pt_test::load(model, text);
    return {status, testing::internal::GetCapturedStdout()};
}

// Multiplies before it divides. The results are compared with EXPECT_EQ, and value * (pi / 180)
// can round differently in the last bit.
double degrees(double value) { return value * pi / 180; }

// The PTGui text takes its shared values from the dummy image and the Hugin text takes them from
// camera 0. Equal cameras show that both kinds of "=0" resolve to the same numbers.
TEST(PtReader, BothProjectFormsOfTheRigLoadTheSameCameras)
{
    pt_cal ptgui;
    pt_cal hugin;
    ASSERT_EQ(pt_test::load(ptgui, pt_test::four_eye_ptgui), 0);
    ASSERT_EQ(pt_test::load(hugin, pt_test::four_eye_hugin), 0);
    ASSERT_EQ(ptgui.num_cams(), 4u);
    ASSERT_EQ(hugin.num_cams(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        pt_test::expect_same_camera(ptgui.images[i], hugin.images[i], "camera " + std::to_string(i));
    }
    // The last yaw stays -90; it is not wrapped to 270.
    const double yaws[] = {0, 90, 180, -90};
    // Camera 0 of the PTGui text also has a crop, C0,2688,0,1520. It covers the whole image, so
    // its middle is the image centre and the shift stays 4.5, -2 as written.
    const double pans[][2] = {{4.5, -2}, {-1, 3}, {0, 0}, {0, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        const pt_cal::image_& camera = ptgui.images[i];
        EXPECT_EQ(camera.size, Eigen::RowVector2d(2688, 1520)) << i;
        EXPECT_EQ(camera.projection, 3) << i;
        EXPECT_EQ(camera.fov, degrees(185)) << i;
        // rho holds a, b and c in that order, so index 1 is b. Only one line of each text spells
        // out -0.02; the other cameras get it through "b=0".
        EXPECT_EQ(camera.rho(1), -0.02) << i;
        // A loaded angle carries an extra 1e-10 degrees, added before the conversion to radians.
        // The expected value has to add it at the same point to match exactly.
        EXPECT_EQ(camera.yaw_rad, (yaws[i] + 1e-10) * pi / 180) << i;
        EXPECT_EQ(camera.pan, Eigen::RowVector2d(pans[i][0], pans[i][1])) << i;
    }
    EXPECT_EQ(ptgui.pano_size, Eigen::RowVector2d(4000, 2000));
    EXPECT_EQ(ptgui.pano_fov, degrees(360));
}

TEST(PtReader, TheExampleProjectsDescribeTheSameRig)
{
    pt_cal ptgui;
    pt_cal hugin;
    // The example reader expects the file to be shorter than the calibration block, because a
    // longer text would be cut off when it is copied into the block.
    ASSERT_EQ(pt_test::load(ptgui, pt_test::example("ptgui/4eye_2688x1520.pts")), 0);
    ASSERT_EQ(pt_test::load(hugin, pt_test::example("hugin/4eye_2688x1520.pto")), 0);
    ASSERT_EQ(ptgui.num_cams(), 4u);
    ASSERT_EQ(hugin.num_cams(), 4u);
    const double yaws[] = {0, 90, 180, -90};
    for (std::size_t i = 0; i < 4; ++i) {
        pt_test::expect_same_camera(ptgui.images[i], hugin.images[i], "camera " + std::to_string(i));
        EXPECT_EQ(ptgui.images[i].yaw_rad, (yaws[i] + 1e-10) * pi / 180) << i;
        EXPECT_EQ(ptgui.images[i].projection, 3) << i;  // the file names hold spaces and an f
        EXPECT_EQ(ptgui.cam_width(i), 2688);
        EXPECT_EQ(ptgui.cam_height(i), 1520);
    }
}

TEST(PtReader, CarriageReturnsCountAsWhiteSpace)
{
    std::string crlf;
    // Each line feed becomes a carriage return and a line feed, so the last token of every line is
    // followed by a carriage return, including the "#-dummyimage" marker and the height in
    // "#-imgfile".
    for (char ch : pt_test::four_eye_ptgui) {
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    }
    pt_cal lf_model;
    pt_cal crlf_model;
    ASSERT_EQ(pt_test::load(lf_model, pt_test::four_eye_ptgui), 0);
    ASSERT_EQ(pt_test::load(crlf_model, crlf), 0);
    ASSERT_EQ(crlf_model.num_cams(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        pt_test::expect_same_camera(crlf_model.images[i], lf_model.images[i], "camera " + std::to_string(i));
    }
}

// Three cameras with distinct values of every variable a reference can name.
const std::string three_cameras =
    "p w4000 h2000 v360\n"
    "i w100 h80 f3 v180 a0.01 b0.02 c0.03 d1 e2 g3 t4\n"
    "i w100 h80 f3 v190 a0.04 b0.05 c0.06 d5 e6 g7 t8\n"
    "i w100 h80 f3 v200 a0.07 b0.08 c0.09 d9 e10 g11 t12\n";

TEST(PtReader, ReferencesCopyFromTheCameraTheyName)
{
    // Each round appends a fourth camera whose references all name the same earlier one. With 1,
    // for instance, the copy must have 190 degrees, rho 0.04, 0.05, 0.06, pan 5, 6 and shear 7, 8.
    // As no value occurs twice, a mix-up of cameras or of variables would show.
    for (int named = 0; named < 3; ++named) {
        const std::string n = std::to_string(named);
        pt_cal model;
        ASSERT_EQ(pt_test::load(model, three_cameras + "i w100 h80 f3 v=" + n + " a=" + n + " b=" + n + " c=" + n +
                                           " d=" + n + " e=" + n + " g=" + n + " t=" + n + "\n"),
                  0)
            << n;
        ASSERT_EQ(model.num_cams(), 4u);
        const pt_cal::image_& copy = model.images[3];
        const pt_cal::image_& source = model.images[named];
        EXPECT_EQ(copy.fov, source.fov) << n;
        EXPECT_EQ(copy.rho, source.rho) << n;
        EXPECT_EQ(copy.pan, source.pan) << n;
        EXPECT_EQ(copy.shear, source.shear) << n;
    }
}

TEST(PtReader, TheZeroFillEndsTheLastToken)
{
    // Without a final line feed the last line runs into the block's zero fill.
    pt_cal hugin;
    ASSERT_EQ(pt_test::load(hugin, three_cameras + "i w100 h80 f3 v190 t=2"), 0);
    ASSERT_EQ(hugin.num_cams(), 4u);
    // "t=2" names the third camera, counting from 0, whose t is 12; t is the second element of
    // shear.
    EXPECT_EQ(hugin.images[3].shear(1), 12);
    pt_cal ptgui;
    // On an o line "=0" means the defaults. There is no dummy image here, so the field of view is
    // the built-in 360 degrees.
    ASSERT_EQ(pt_test::load(ptgui, "#-imgfile 100 80\no f3 v=0"), 0);
    ASSERT_EQ(ptgui.num_cams(), 1u);
    EXPECT_EQ(ptgui.images[0].fov, degrees(360));
}

TEST(PtReader, ReferencesCopyTheCentreShiftAfterTheCrop)
{
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "i w2688 h1520 f3 v185 d4 C100,2600,0,1520\n"
                                   "i w2688 h1520 f3 v=0 d=0 e=0 C100,2600,0,1520\n"),
              0);
    // The crop runs from 100 to 2600, so its middle is 1350, 6 pixels right of the image centre at
    // 1344. Added to d4 this gives 10. Vertically the crop is the full height and adds nothing.
    EXPECT_EQ(model.images[0].pan, Eigen::RowVector2d(10, 0));
    EXPECT_EQ(model.images[1].pan, Eigen::RowVector2d(16, 0));  // the first camera's 10, then its own crop
}

// A reference must be a whole number from 0 that names a camera already read. Anything else ends
// the load with status 7 and prints nothing, unless a later error on the same line takes over.
TEST(PtReader, UnresolvableReferencesFailTheLine)
{
    struct Case {
        const char* line;
        velorum_status_t status;
        const char* message;
    };
    const Case cases[] = {
        {"i w100 h80 f3 v=3", 7, ""},  // no fourth camera yet
        {"i w100 h80 f3 v=x", 7, ""},
        {"i w100 h80 f3 v=", 7, ""},
        {"i w100 h80 f3 v=-1", 7, ""},
        {"i w100 h80 f3 v=1.5", 7, ""},
        {"i w100 h80 f3 d=x1", 7, ""},
        {"i w100 h80 f3 t=99999999999999999999999", 7, ""},
        // The rest of the line is still read: a later error wins with its own message.
        {"i w100 h80 f3 a=9 C1,2,3", 5, "C parameter incorrectly defined - expect (2,2) got: C1,2,3\n"},
        {"i w100 h80 f3 g=9 f1", 7, "Image projection 1 not supported (only 0,2,3)\n"},
    };
    for (const Case& c : cases) {
        pt_cal model;
        // The good image line after the faulty one is there to show that reading stops: if it went
        // on, a further camera would be counted.
        const load_result result = load_capturing(model, three_cameras + c.line + "\ni w100 h80 f3 v100\n");
        EXPECT_EQ(result.status, c.status) << c.line;
        EXPECT_EQ(result.output, c.message) << c.line;
        EXPECT_EQ(model.num_cams(), 3u) << c.line;  // earlier cameras stay, nothing after the line is read
    }
}

// A camera joins the list only after its line has been read, so "v=0" on the first image line
// cannot refer to that line itself.
TEST(PtReader, AReferenceBeforeAnyCameraFails)
{
    pt_cal model;
    const load_result result = load_capturing(model, "i w100 h80 f3 v=0\n");
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(model.num_cams(), 0u);
}

TEST(PtReader, OLinesAfterAnILineAreSkipped)
{
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "#-imgfile 100 50\n"
                                   "o f3 v100\n"
                                   "i w200 h100 f3 v120\n"
                                   "o f3 v140\n"
                                   "i w300 h150 f3 v160\n"),
              0);
    // The o line before the first i line counts and the one with v140 does not, which leaves 100,
    // 120 and 160 degrees.
    ASSERT_EQ(model.num_cams(), 3u);
    EXPECT_EQ(model.images[0].fov, degrees(100));
    EXPECT_EQ(model.images[1].fov, degrees(120));
    EXPECT_EQ(model.images[2].fov, degrees(160));
}

TEST(PtReader, OLineTokensStartFromTheDefaults)
{
    // The built-in defaults: projection 2, 360 degrees.
    struct Case {
        const char* tokens;
        double fov;
        double projection;
    };
    // A field of view of 0 for "v=1" shows that on an o line the number after "=" is not a camera
    // index, unlike on an i line.
    const Case cases[] = {
        {"v=0", degrees(360), 2},  // "as the defaults"
        {"v=1", 0, 2},             // any other "=" reads as 0
        {"v", degrees(360), 2},    // a bare letter leaves the field alone
        {"v90 f0", degrees(90), 0},
        {"f=0 f", degrees(360), 2},
    };
    for (const Case& c : cases) {
        pt_cal model;
        // No "#-dummyimage" comes first, so the line starts from the built-in defaults. The size
        // comes from "#-imgfile" alone and must survive every combination of tokens.
        ASSERT_EQ(pt_test::load(model, std::string("#-imgfile 2688 1520\no ") + c.tokens + "\n"), 0) << c.tokens;
        ASSERT_EQ(model.num_cams(), 1u) << c.tokens;
        EXPECT_EQ(model.images[0].fov, c.fov) << c.tokens;
        EXPECT_EQ(model.images[0].projection, c.projection) << c.tokens;
        EXPECT_EQ(model.images[0].size, Eigen::RowVector2d(2688, 1520)) << c.tokens;
    }
}

TEST(PtReader, OLineWithoutFileSizeIsMinusOneSquare)
{
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "o f3 v185\no f3 v185 w100\n"), 0);
    EXPECT_EQ(model.images[0].size, Eigen::RowVector2d(-1, -1));
    // An invalid camera id gives -1 as well, so a caller cannot tell the two apart by the value.
    EXPECT_EQ(model.cam_width(0), -1);
    // w sets the width alone; the height keeps its -1.
    EXPECT_EQ(model.images[1].size, Eigen::RowVector2d(100, -1));
}

// The o line that follows "#-dummyimage" sets the defaults and is not a camera itself, so four o
// lines give two cameras. Defaults apply to the lines after them: the first camera keeps 180
// degrees although a later dummy says 90.
TEST(PtReader, EachDummyImageReplacesTheDefaults)
{
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "#-dummyimage\n"
                                   "o f3 v180 b-0.01\n"
                                   "#-imgfile 100 50\n"
                                   "o v=0 f=0 b=0\n"
                                   "#-dummyimage\n"
                                   "o f0 v90\n"
                                   "#-imgfile 100 50\n"
                                   "o v=0 f=0 b=0\n"),
              0);
    ASSERT_EQ(model.num_cams(), 2u);
    EXPECT_EQ(model.images[0].projection, 3);
    EXPECT_EQ(model.images[0].fov, degrees(180));
    EXPECT_EQ(model.images[0].rho(1), -0.01);
    EXPECT_EQ(model.images[1].projection, 0);
    EXPECT_EQ(model.images[1].fov, degrees(90));
    EXPECT_EQ(model.images[1].rho(1), -0.01);  // the second dummy starts from the first
}

TEST(PtReader, CropListsNeedFourNumbers)
{
    struct Case {
        const char* token;
        velorum_status_t status;
    };
    const Case cases[] = {
        {"C0,2688,0,1520", 0},
        {"C1,2,3", 5},
        {"C1,2,3,4,5", 5},
        {"C", 5},
    };
    // Both kinds of line must treat the crop list alike, in status, message and camera count.
    for (const char* kind : {"o", "i"}) {
        for (const Case& c : cases) {
            const std::string line = std::string(kind) + " w2688 h1520 f3 v185 " + c.token;
            pt_cal model;
            const load_result result = load_capturing(model, "#-imgfile 2688 1520\n" + line + "\n");
            EXPECT_EQ(result.status, c.status) << line;
            // The message repeats the whole token with its letter, so "C1,2,3" appears as written
            // and a lone "C" as just that letter.
            const std::string message =
                c.status == 0 ? "" : std::string("C parameter incorrectly defined - expect (2,2) got: ") + c.token + "\n";
            EXPECT_EQ(result.output, message) << line;
            // The line that fails adds no camera, not even a partly filled one.
            EXPECT_EQ(model.num_cams(), c.status == 0 ? 1u : 0u) << line;
        }
    }
}

TEST(PtReader, ProjectionsOtherThanZeroTwoAndThreeFail)
{
    struct Case {
        const char* value;
        velorum_status_t status;
        double stored;
        const char* shown;
    };
    // The tolerance decides only whether a value is accepted: 2.0000000001 is 1e-10 away from 2
    // and passes, but is not rounded to 2. For the refused values the stored column is not read.
    const Case cases[] = {
        {"0", 0, 0, ""},
        {"2.0000000001", 0, 2.0000000001, ""},  // within 1e-9 of 2, stored as read
        {"3", 0, 3, ""},
        {"1", 7, 0, "1"},
        {"4", 7, 0, "4"},
        {"2.5", 7, 0, "2.5"},
    };
    for (const char* kind : {"o", "i"}) {
        for (const Case& c : cases) {
            const std::string line = std::string(kind) + " w2688 h1520 v185 f" + c.value;
            pt_cal model;
            const load_result result = load_capturing(model, "#-imgfile 2688 1520\n" + line + "\n");
            EXPECT_EQ(result.status, c.status) << line;
            if (c.status == 0) {
                EXPECT_EQ(result.output, "") << line;
                ASSERT_EQ(model.num_cams(), 1u) << line;
                EXPECT_EQ(model.images[0].projection, c.stored) << line;
            } else {
                // The number is shown as it was read, so 2.5 is reported as 2.5 and not cut to a
                // whole number.
                EXPECT_EQ(result.output, std::string("Image projection ") + c.shown + " not supported (only 0,2,3)\n")
                    << line;
                EXPECT_EQ(model.num_cams(), 0u) << line;
            }
        }
    }
}

TEST(PtReader, QuotedNamesAreOneToken)
{
    // The second piece of the name, final.jpg", must not read as the projection.
    const char* lines[] = {
        "o f3 v185 n\"front final.jpg\" y90",
        "i w2688 h1520 f3 v185 n\"front final.jpg\" y90",
        "i w2688 h1520 f3 v185 n\"rear  v10 f0\" y90",
    };
    for (const char* line : lines) {
        pt_cal model;
        ASSERT_EQ(pt_test::load(model, std::string("#-imgfile 2688 1520\n") + line + "\n"), 0) << line;
        ASSERT_EQ(model.num_cams(), 1u) << line;
        EXPECT_EQ(model.images[0].projection, 3) << line;
        // In the third line v10 and f0 stand between the quotes. Split at the spaces, they would
        // turn 185 degrees into 10 and projection 3 into 0.
        EXPECT_EQ(model.images[0].fov, degrees(185)) << line;
        EXPECT_EQ(model.images[0].yaw_rad, (90 + 1e-10) * pi / 180) << line;  // read after the name
    }
}

TEST(PtReader, BareLettersLeaveTheirFields)
{
    pt_cal model;
    // The bare letters come after the same letters with values, so a letter that reset its field
    // would wipe out a value already read.
    ASSERT_EQ(pt_test::load(model, "p w4000 v360\np w3000 v\ni w100 h80 f3 v185 y30 p20 r10 v y p r w h\n"), 0);
    EXPECT_EQ(model.pano_size, Eigen::RowVector2d(3000, 0));  // a panorama line starts from (0, 0)
    // Unlike the size, the field of view outlives a second panorama line: the 360 of the first
    // line is still there.
    EXPECT_EQ(model.pano_fov, degrees(360));
    const pt_cal::image_& camera = model.images[0];
    EXPECT_EQ(camera.size, Eigen::RowVector2d(100, 80));
    EXPECT_EQ(camera.fov, degrees(185));
    EXPECT_EQ(camera.yaw_rad, (30 + 1e-10) * pi / 180);
    EXPECT_EQ(camera.pitch_rad, (20 + 1e-10) * pi / 180);
    EXPECT_EQ(camera.roll_rad, (10 + 1e-10) * pi / 180);
}

TEST(PtReader, ValuesAreReadFromTheStartOfTheirText)
{
    pt_cal model;
    // Reading stops at the first character that cannot belong to the number: "1.5e3px" gives 1500,
    // "+800" gives 800 and ".5e2" gives 50. "bfoo" and "c-" hold no number and end up as 0, and
    // 1e999 overflows to infinity. None of these, nor the letter z, fails the load.
    ASSERT_EQ(pt_test::load(model, "i w1.5e3px h+800 f3 v.5e2 a-1e-3x bfoo c- d0x10 e1e999 z7\n"), 0);
    const pt_cal::image_& camera = model.images[0];
    EXPECT_EQ(camera.size, Eigen::RowVector2d(1500, 800));
    EXPECT_EQ(camera.fov, degrees(50));
    EXPECT_EQ(camera.rho(0), -1e-3);
    EXPECT_EQ(camera.rho(1), 0);
    EXPECT_EQ(camera.rho(2), 0);
    EXPECT_EQ(camera.pan(0), 0);  // decimal only: 0x10 is 0 followed by text
    EXPECT_TRUE(std::isinf(camera.pan(1)));
}

TEST(PtReader, ReadsExactlyTheCalibrationBlock)
{
    // The image line runs past the block: it is read as far as the block goes.
    const std::string head = "p w4000 h2000 v360\n#";
    const std::string line = "\ni w100 h80 f3 v18";
    // The x characters lengthen the comment line until the text fills the block to the last byte,
    // which is the 8 of "v18".
    std::string text = head + std::string(CALIBRATION_BLOCK_SIZE - head.size() - line.size(), 'x') + line;
    ASSERT_EQ(text.size(), CALIBRATION_BLOCK_SIZE);
    // Reading past the block would complete the token to 185 degrees and add a yaw of 45.
    text += "5 y45\n";
    pt_cal model;
    // Calls load_cal directly, since pt_test::load would copy only one block's worth and hide the
    // text behind it.
    ASSERT_EQ(model.load_cal(reinterpret_cast<std::uintptr_t>(text.data())), 0);
    ASSERT_EQ(model.num_cams(), 1u);
    EXPECT_EQ(model.images[0].fov, degrees(18));
    // A token y0 would load as 1e-10 degrees, about 1.7e-12 radians, which is more than this
    // tolerance. The yaw must be that of a line without a y token.
    EXPECT_NEAR(model.images[0].yaw_rad, 0, 1e-15);
}

// A successful status does not promise a camera, so a caller must look at num_cams before it uses
// the first one. Lines of other kinds, comments and blank lines are passed over.
TEST(PtReader, TextsWithoutImageLinesLoadNoCamera)
{
    for (const char* text : {"", "p w4000 h2000 v360\n# a comment\nk i0 c1\nv v0\n\n"}) {
        pt_cal model;
        EXPECT_EQ(pt_test::load(model, text), 0) << text;
        EXPECT_EQ(model.num_cams(), 0u) << text;
    }
}

TEST(PtReader, ImageSizesByCamera)
{
    pt_cal model;
    // The width of 2688.9 is there for the query, which must cut the fraction off and return 2688.
    ASSERT_EQ(pt_test::load(model, "i w2688.9 h1520 f3 v185\ni w640 h480 f3 v185\n"), 0);
    struct Case {
        // A pointer to the member function lets one table drive both the width and the height
        // query.
        int32_t (pt_cal::*query)(unsigned long) const;
        unsigned long index;
        int32_t value;
        const char* message;
    };
    // Two cameras are loaded, so 2 is the smallest invalid id.
    const Case cases[] = {
        {&pt_cal::cam_width, 0, 2688, ""},
        {&pt_cal::cam_height, 1, 480, ""},
        {&pt_cal::cam_width, 2, -1, "pt_cal::cam_width() invalid camera id: 2\n"},
        {&pt_cal::cam_height, 7, -1, "pt_cal::cam_height() invalid camera id: 7\n"},
    };
    for (const Case& c : cases) {
        // The output is captured anew for each query, so a valid id is also shown to print
        // nothing.
        testing::internal::CaptureStdout();
        EXPECT_EQ((model.*c.query)(c.index), c.value) << c.index;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.index;
    }
}

}  // namespace
