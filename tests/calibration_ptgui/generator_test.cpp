// Whole generator requests on project texts: both request types and both
// project forms give the same LUTs.
#include "ot_avs_lut_generate.h"
#include "project_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int WIDTH = 2688;
constexpr int HEIGHT = 1520;
constexpr int CAMERAS = 4;

// The request carries buffers as integer addresses, which keep nothing alive; whatever is passed
// here must outlive the call that uses it.
uint64_t address_of(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// What one request gave: the return value, -1 until the call is made, the text it printed and one
// LUT per camera.
struct generation {
    int32_t result = -1;
    std::string output;
    std::vector<std::vector<unsigned char>> luts;
};

// A request as the fine-tuning tool makes it: one whole-image rectangle mask for
// every camera, high accuracy.
generation generate(ot_avs_type type, const std::string& text, const ot_avs_fine_tuning& tuning = {})
{
    const std::vector<char> calibration = pt_test::calibration_block(text);
    std::vector<uint16_t> mask_buffer(std::size_t{WIDTH} * HEIGHT, 0);
    ot_avs_lut_mask mask{};
    // One mask serves all cameras, so only entry 0 of the configurations and addresses is filled
    // in.
    mask.same_mask = 1;
    mask.mask_cfg[0] = {0, 0, 0, WIDTH / 2, HEIGHT / 2};
    mask.mask_vir_addr[0] = address_of(mask_buffer.data());
    ot_avs_lut_generate_input input{};
    input.type = type;
    input.file_input_vir_addr = address_of(calibration.data());
    input.mask = &mask;
    input.stitch_distance = 2.0f;
    input.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
    input.fine_tuning = tuning;

    generation g;
    // The 0xA5 fill makes an untouched buffer recognisable, which the failing-load test at the end
    // relies on.
    g.luts.assign(CAMERAS, std::vector<unsigned char>(OT_AVS_LUT_SIZE, 0xA5));
    // Zero-initialised, so the slots beyond the four cameras hold 0 rather than stray addresses.
    uint64_t out[OT_AVS_MAX_CAMERA_NUM]{};
    for (int i = 0; i < CAMERAS; ++i) {
        out[i] = address_of(g.luts[i].data());
    }
    testing::internal::CaptureStdout();
    g.result = hi_mpi_avs_lut_generate(&input, out);
    g.output = testing::internal::GetCapturedStdout();
    return g;
}

// Words with a non-zero blend weight (the low 10 bits).
std::size_t weighted_words(const std::vector<unsigned char>& lut)
{
    std::size_t count = 0;
    // Steps through whole 8-byte words; the size has to be a multiple of 8, or the last copy would
    // read past the end.
    for (std::size_t offset = 0; offset < lut.size(); offset += 8) {
        uint64_t word;
        // Copying the bytes avoids reading a uint64_t through a pointer to unsigned char storage.
        std::memcpy(&word, lut.data() + offset, sizeof word);
        count += (word & 0x3FF) != 0;
    }
    return count;
}

TEST(PtGeneration, PtguiAndHuginRequestsGiveTheSameLuts)
{
    const generation ptgui = generate(AVS_TYPE_PTGUI, pt_test::four_eye_ptgui);
    const generation hugin = generate(AVS_TYPE_HUGIN, pt_test::four_eye_ptgui);
    // The captured output is attached so that a failed request shows its own message.
    ASSERT_EQ(ptgui.result, 0) << ptgui.output;
    ASSERT_EQ(hugin.result, 0) << hugin.output;
    for (int i = 0; i < CAMERAS; ++i) {
        // Comparing inside EXPECT_TRUE keeps a mismatch from dumping the contents of both LUTs
        // into the report.
        EXPECT_TRUE(ptgui.luts[i] == hugin.luts[i]) << "camera " << i;
        // Each fisheye sees a little more than a hemisphere: about half the samples.
        const double seen = double(weighted_words(ptgui.luts[i])) / (6 * 256 * 256);
        EXPECT_GT(seen, 0.4) << "camera " << i;
        EXPECT_LT(seen, 0.6) << "camera " << i;
    }
}

TEST(PtGeneration, BothProjectFormsOfTheRigGiveTheSameLuts)
{
    const generation ptgui = generate(AVS_TYPE_PTGUI, pt_test::example("ptgui/4eye_2688x1520.pts"));
    const generation hugin = generate(AVS_TYPE_HUGIN, pt_test::example("hugin/4eye_2688x1520.pto"));
    ASSERT_EQ(ptgui.result, 0) << ptgui.output;
    ASSERT_EQ(hugin.result, 0) << hugin.output;
    for (int i = 0; i < CAMERAS; ++i) {
        EXPECT_TRUE(ptgui.luts[i] == hugin.luts[i]) << "camera " << i;
    }
}

TEST(PtGeneration, FineTuningChangesOnlyTheTunedCamera)
{
    ot_avs_fine_tuning tuning{};
    tuning.fine_tuning_en = 1;
    for (int i = 0; i < CAMERAS; ++i) {
        tuning.adjust[i].adjust_enable = 1;  // cameras not enabled are not generated at all
    }
    // This replaces the whole entry, so the enabling 1 has to be given again. The other cameras
    // stay enabled with zero adjustments, which must give the same LUTs as no tuning.
    tuning.adjust[2] = {1, 150, -200, 50, 1000, -500};
    const generation plain = generate(AVS_TYPE_HUGIN, pt_test::four_eye_hugin);
    const generation tuned = generate(AVS_TYPE_HUGIN, pt_test::four_eye_hugin, tuning);
    ASSERT_EQ(tuned.result, 0) << tuned.output;
    for (int i = 0; i < CAMERAS; ++i) {
        // Expects equality for cameras 0, 1 and 3 and a difference for camera 2, so tuning without
        // any effect fails as well.
        EXPECT_EQ(plain.luts[i] == tuned.luts[i], i != 2) << "camera " << i;
    }
}

TEST(PtGeneration, AnUnsupportedProjectionFailsTheLoad)
{
    const generation g = generate(AVS_TYPE_PTGUI, "p w4000 h2000 v360\ni w2688 h1520 f1 v185\n");
    EXPECT_EQ(g.result, 5);
    EXPECT_EQ(g.output, "Image projection 1 not supported (only 0,2,3)\nLoading Calibration data failed\n");
    // The load fails before anything is generated, so all four buffers must still hold their fill
    // byte.
    for (const std::vector<unsigned char>& lut : g.luts) {
        EXPECT_TRUE(std::all_of(lut.begin(), lut.end(), [](unsigned char b) { return b == 0xA5; }));
    }
}

}  // namespace
