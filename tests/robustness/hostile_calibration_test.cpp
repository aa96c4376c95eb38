// Damaged and hostile calibration texts on the generator road the tool takes: each
// ends with a result code and a message naming the offending value, leaves the LUT
// buffers as they were, or, where the text is usable, writes whole LUTs of finite,
// clamped words.
#include "hostile_texts.h"
#include "tool_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace robustness;

// The one camera whose LUT a successful request may write; the buffers of the others must stay
// untouched.
constexpr int kTunedCamera = 1;

struct HostileCase {
    const char* name;
    ot_avs_type type;
    // A function rather than a string, so the text is built when its case runs and not while the
    // suite is registered.
    std::function<std::string()> text;
    int32_t result;
    const char* message; // a line of standard output that says why; empty: any
};

// Without this GoogleTest would print the case as raw bytes in its failure messages.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileCalibration : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileCalibration, EndsWithAResultAndKeepsOrWritesWholeLuts)
{
    const HostileCase& c = GetParam();
    tool_request request(c.type, c.text(), kTunedCamera);

    // The generator gives its reasons on standard output, so the capture spans just the call and
    // its text is then both searched and shown on failure.
    testing::internal::CaptureStdout();
    const int32_t result = request.generate();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, c.result) << out;
    // Finding an empty string succeeds at position 0, so a case with an empty message passes here
    // whatever was printed.
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // With result 0 the tuned camera's LUT must be complete and clamped and the rest untouched.
    // With an error result all buffers must be untouched, the tuned camera's included.
    for (int camera = 0; camera < robustness::kRigCameras; ++camera) {
        if (result == 0 && camera == kTunedCamera)
            EXPECT_TRUE(request.complete_and_clamped(camera));
        else
            EXPECT_TRUE(request.untouched(camera)) << "camera " << camera;
    }
}

// Most messages end with the line end so that the whole number is pinned: "got: 9" alone would
// also match 90. Sizes too large for an int show up as 2147483647, the largest int, instead of
// wrapping to some value that might pass the range check.
INSTANTIATE_TEST_SUITE_P(
    Texts, HostileCalibration,
    testing::Values(
        HostileCase{"AvspBlockFullWithoutLineEnd", AVS_TYPE_AVSP, avspRigFillingTheBlock, 0, ""},
        HostileCase{"AvspNineCameras", AVS_TYPE_AVSP, [] { return avspRig(9); }, 5,
                    "Number of cameras must be in range 1..8, got: 9\n"},
        HostileCase{"AvspNoCamera", AVS_TYPE_AVSP, [] { return std::string("Width:2688 Height:1520 Lens:1\n"); }, 5,
                    "Number of cameras must be in range 1..8, got: 0\n"},
        HostileCase{"AvspEmptyFile", AVS_TYPE_AVSP, [] { return std::string(); }, 5,
                    "Number of cameras must be in range 1..8, got: 0\n"},
        HostileCase{"AvspImagesZeroByZero", AVS_TYPE_AVSP, [] { return avspRig(4, "Width:0 Height:0"); }, 5,
                    "height size must be [540, 8192], got: 0\n"},
        HostileCase{"AvspImagesHundredThousandSquare", AVS_TYPE_AVSP,
                    [] { return avspRig(4, "Width:100000 Height:100000"); }, 5,
                    "height size must be [540, 8192], got: 100000\n"},
        HostileCase{"AvspImagesBeyondInt", AVS_TYPE_AVSP, [] { return avspRig(4, "Width:1e99 Height:99999999999"); },
                    5, "height size must be [540, 8192], got: 2147483647\n"},
        HostileCase{"AvspParametersBeyondDouble", AVS_TYPE_AVSP, avspRigBeyondDouble, 0, ""},
        HostileCase{"AvspNanAndInfWrittenOut", AVS_TYPE_AVSP, avspRigWithNanAndInfWritten, 0, ""},
        HostileCase{"HuginThousandImageLines", AVS_TYPE_HUGIN,
                    [] {
                        // The header and each image line take 22 bytes, so a block of 22528 bytes
                        // holds 1024 lines, of which 1023 are images. In the next case the image
                        // lines take 2 bytes, and (22528 - 22) / 2 gives 11253.
                        return projectLines("p f2 w4000 h2000 v360\n", "i w2688 h1520 f3 v185\n",
                                            CALIBRATION_BLOCK_SIZE);
                    },
                    5, "Number of cameras must be in range 1..8, got: 1023\n"},
        HostileCase{"HuginElevenThousandBareImageLines", AVS_TYPE_HUGIN,
                    [] { return projectLines("p f2 w4000 h2000 v360\n", "i\n", CALIBRATION_BLOCK_SIZE); }, 5,
                    "Number of cameras must be in range 1..8, got: 11253\n"},
        HostileCase{"PtguiThousandsOfImageLinesCutByTheBlock", AVS_TYPE_PTGUI,
                    [] {
                        // The text is made three blocks long but only the first block counts.
                        // After 42 bytes of header lines, 22486 bytes remain: 2248 whole lines of
                        // 10 bytes and the first 6 bytes of another, which still counts as an
                        // image, hence 2249.
                        return projectLines("p f2 w4000 h2000 v360\n#-imgfile 2688 1520\n", "o f3 v185\n",
                                            3 * CALIBRATION_BLOCK_SIZE);
                    },
                    5, "Number of cameras must be in range 1..8, got: 2249\n"},
        HostileCase{"HuginImagesZeroByZero", AVS_TYPE_HUGIN,
                    [] { return projectRig("i w0 h0 f3 v=0 y90 p0 r0 a=0 b=0 c=0 d0 e0 g0 t0\n"); }, 5,
                    "all the camera height size must be same, got: 1520!=0\n"},
        HostileCase{"HuginImageSizesBeyondDouble", AVS_TYPE_HUGIN,
                    [] { return projectRig("i w1e999 h-1e999 f3 v=0 y90 p0 r0 a=0 b=0 c=0 d0 e0 g0 t0\n"); }, 5,
                    "all the camera height size must be same, got: 1520!="},
        HostileCase{"HuginTunedCameraBeyondDouble", AVS_TYPE_HUGIN,
                    [] {
                        // The image size is valid here, unlike in the two cases before, so the
                        // text passes the size check. Result 0 then makes the test demand a whole
                        // LUT of clamped words in spite of the overflowing angles and lens terms.
                        return projectRig(
                            "i w2688 h1520 f3 v1e999 y1e999 p-1e999 r0 a1e999 b-1e999 c0 d1e999 e0 g1e999 t0\n");
                    },
                    0, ""},
        HostileCase{"HuginTunedCameraDegenerate", AVS_TYPE_HUGIN,
                    [] { return projectRig("i w2688 h1520 f0 v0 y0 p0 r0 a0 b0 c0 d0 e0 g0 t0 C5,5,7,7\n"); }, 0,
                    ""}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The block filled to its last byte reads exactly like the same rig ended as usual.
TEST(HostileCalibration, BlockFullWithoutLineEndGivesTheUsualLut)
{
    tool_request full(AVS_TYPE_AVSP, avspRigFillingTheBlock(), kTunedCamera);
    tool_request usual(AVS_TYPE_AVSP, avspRig(4), kTunedCamera);
    testing::internal::CaptureStdout();
    // Both runs have to succeed before the comparison means anything, since a failed run leaves
    // its buffer as it was and two such buffers could well be equal.
    ASSERT_EQ(full.generate(), 0);
    ASSERT_EQ(usual.generate(), 0);
    testing::internal::GetCapturedStdout();
    // Compares the bytes of the whole LUT, so a difference in a single last bit fails.
    EXPECT_EQ(std::memcmp(full.lut(kTunedCamera), usual.lut(kTunedCamera), OT_AVS_LUT_SIZE), 0);
}

} // namespace
