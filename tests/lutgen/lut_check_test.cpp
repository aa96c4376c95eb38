// Request validation: each fault gets its own message and result, the checks
// run in their fixed order, and nothing is generated for a refused request.
#include "avs_lut_check.h"
#include "fake_cal.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

// A request whose checks all pass stops at the accuracy test of the face
// build, which runs only after all of them.
const std::string PASSED = "lut_accuracy must be 0:AVS_LUT_ACCURACY_HIGH or 1:AVS_LUT_ACCURACY_LOW, got: 2\n";

// One row of the table: a change that turns the valid request into the case, and what the
// generator must then print and return. The name appears in failure messages, as the rows share
// one test body.
struct check_case {
    const char* name;
    // Receives both objects because some faults lie in the request and others, such as camera
    // count and image size, in what the model reports.
    std::function<void(request_fixture&, fake_rig&)> change;
    // The complete captured text. It is compared for equality, so a second message after the first
    // fault fails the case as well.
    std::string output;
    int32_t result;
};

// Copies the bytes of the number into the enum field, because converting a value such as -1 to the
// enumeration first is not defined for it. This relies on the field being four bytes wide.
void set_type(request_fixture& request, int32_t value)
{
    std::memcpy(&request.input.type, &value, sizeof value);
}

// Works like set_type. The table test uses it to plant accuracy 2 in each request, and cases that
// need another wrong value call it again.
void set_accuracy(request_fixture& request, int32_t value)
{
    std::memcpy(&request.input.lut_accuracy, &value, sizeof value);
}

// Switches fine tuning on as a whole and fills one camera's entry. The other entries keep
// adjust_enable 0 and are therefore not examined. Calling it for two cameras keeps both entries,
// which the case about the earlier camera uses.
void tune(request_fixture& request, int camera, ot_avs_adjust adjust)
{
    request.input.fine_tuning.fine_tuning_en = 1;
    request.input.fine_tuning.adjust[camera] = adjust;
}

// Cases with two faults fix the order of the checks: the camera count comes before the distance,
// the distance before the image sizes, offsets before angles, same_mask before the supplied flag
// and masks before the accuracy. Keep both faults when editing such a case, since with one of them
// the order is no longer tested. Cases expecting PASSED include values on a limit, such as
// distance 0.5, and entries that must be ignored.
const std::vector<check_case>& check_cases()
{
    using R = request_fixture;
    using F = fake_rig;
    // Offsets are in hundredths of a pixel and bounded by half the image size in whole pixels. For
    // width 2688 the bound is 1344, so 134400 passes and 134401 is refused; the message shows the
    // offset divided by 100 without its fraction, hence 1344 there and -1344 for -134499. With
    // width 721 the half is 360, so 36000 passes and 36001 does not. Angles are compared and
    // printed as stored, with 18000 as the largest size allowed.
    static const std::vector<check_case> cases = {
        {"null calibration address", [](R& r, F&) { r.input.file_input_vir_addr = 0; },
         "file_input_vir_addr should not be NULL \n", 5},
        {"type 3", [](R& r, F&) { set_type(r, 3); },
         "type must be AVS_TYPE_AVSP, AVS_TYPE_PTGUI, AVS_TYPE_HUGIN, got:3\n", 5},
        {"type -1", [](R& r, F&) { set_type(r, -1); },
         "type must be AVS_TYPE_AVSP, AVS_TYPE_PTGUI, AVS_TYPE_HUGIN, got:-1\n", 5},
        {"no cameras", [](R&, F& f) { f.cameras = 0; }, "Number of cameras must be in range 1..8, got: 0\n", 5},
        {"nine cameras before the distance", [](R& r, F& f) { f.cameras = 9; r.input.stitch_distance = 0.1f; },
         "Number of cameras must be in range 1..8, got: 9\n", 5},
        {"eight cameras", [](R&, F& f) { f.cameras = 8; }, PASSED, 5},
        {"distance 0.5", [](R& r, F&) { r.input.stitch_distance = 0.5f; }, PASSED, 5},
        {"distance 10000", [](R& r, F&) { r.input.stitch_distance = 10000.0f; }, PASSED, 5},
        {"distance 0.49", [](R& r, F&) { r.input.stitch_distance = 0.49f; },
         "stitch_distance must be [0.5, 10000], got: 0.49\n", 5},
        {"distance 10000.5", [](R& r, F&) { r.input.stitch_distance = 10000.5f; },
         "stitch_distance must be [0.5, 10000], got: 10000.5\n", 5},
        {"distance not a number", [](R& r, F&) { r.input.stitch_distance = std::numeric_limits<float>::quiet_NaN(); },
         "stitch_distance must be [0.5, 10000], got: nan\n", 5},
        {"distance before image sizes", [](R& r, F& f) { r.input.stitch_distance = 0.0f; f.heights[1] = 1080; },
         "stitch_distance must be [0.5, 10000], got: 0\n", 5},
        {"heights differ", [](R&, F& f) { f.heights[2] = 1080; },
         "all the camera height size must be same, got: 1520!=1080\n", 5},
        {"widths differ", [](R&, F& f) { f.widths[3] = 2000; },
         "all the camera width size must be same, got: 2688!=2000\n", 5},
        {"height of a pair before its width", [](R&, F& f) { f.widths[1] = 2000; f.heights[1] = 1000; },
         "all the camera height size must be same, got: 1520!=1000\n", 5},
        {"earlier pair first", [](R&, F& f) { f.widths[1] = 2000; f.widths[2] = 2000; f.heights[2] = 1000; },
         "all the camera width size must be same, got: 2688!=2000\n", 5},
        {"cameras beyond the count", [](R&, F& f) { f.heights[4] = 1000; }, PASSED, 5},
        {"height 539", [](R&, F& f) { f.heights.assign(8, 539); f.widths.assign(8, 100); },
         "height size must be [540, 8192], got: 539\n", 5},
        {"height 8193", [](R&, F& f) { f.heights.assign(8, 8193); }, "height size must be [540, 8192], got: 8193\n",
         5},
        {"width 719", [](R&, F& f) { f.widths.assign(8, 719); }, "width size must be [720, 8192], got: 719\n", 5},
        {"width 8193", [](R&, F& f) { f.widths.assign(8, 8193); }, "width size must be [720, 8192], got: 8193\n", 5},
        {"smallest image", [](R&, F& f) { f.widths.assign(8, 720); f.heights.assign(8, 540); }, PASSED, 5},
        {"largest image", [](R&, F& f) { f.widths.assign(8, 8192); f.heights.assign(8, 8192); }, PASSED, 5},
        {"fine tuning 2", [](R& r, F&) { r.input.fine_tuning.fine_tuning_en = 2; },
         "FineTuningEn should be TRUE or FALSE, which got:2\n", 5},
        {"fine tuning all ones", [](R& r, F&) { r.input.fine_tuning.fine_tuning_en = 0xFFFFFFFFu; },
         "FineTuningEn should be TRUE or FALSE, which got:-1\n", 5},
        {"entries ignored without fine tuning",
         [](R& r, F&) { r.input.fine_tuning.adjust[0] = {7, 99999, 99999, 99999, 99999999, 99999999}; }, PASSED, 5},
        {"disabled entry not examined", [](R& r, F&) { tune(r, 2, {0, 99999, 99999, 99999, 99999999, 99999999}); },
         PASSED, 5},
        {"enable 2", [](R& r, F&) { tune(r, 3, {2, 0, 0, 0, 0, 0}); },
         "adjust[3].adjust_enable should be TRUE or FALSE, which got:2\n", 5},
        {"enable -1", [](R& r, F&) { tune(r, 1, {-1, 0, 0, 0, 0, 0}); },
         "adjust[1].adjust_enable should be TRUE or FALSE, which got:-1\n", 5},
        {"entries beyond the count", [](R& r, F&) { tune(r, 4, {2, 99999, 0, 0, 0, 0}); }, PASSED, 5},
        {"offset x at the bound", [](R& r, F&) { tune(r, 0, {1, 18000, -18000, 18000, 134400, -76000}); }, PASSED,
         5},
        {"offset x 134401", [](R& r, F&) { tune(r, 0, {1, 0, 0, 0, 134401, 0}); },
         "adjust[0].offset_x should be [-width/2(1344), width/2(1344)], which got:1344\n", 5},
        {"offset x -134499", [](R& r, F&) { tune(r, 2, {1, 0, 0, 0, -134499, 0}); },
         "adjust[2].offset_x should be [-width/2(1344), width/2(1344)], which got:-1344\n", 5},
        {"odd width bound", [](R& r, F& f) { f.widths.assign(8, 721); tune(r, 0, {1, 0, 0, 0, 36000, 0}); }, PASSED,
         5},
        {"odd width beyond", [](R& r, F& f) { f.widths.assign(8, 721); tune(r, 0, {1, 0, 0, 0, 36001, 0}); },
         "adjust[0].offset_x should be [-width/2(360), width/2(360)], which got:360\n", 5},
        {"offset y 76001", [](R& r, F&) { tune(r, 1, {1, 0, 0, 0, 0, 76001}); },
         "adjust[1].offset_y should be [-height/2(760), height / g_double(760)], got:760\n", 5},
        {"yaw 18001", [](R& r, F&) { tune(r, 1, {1, 18001, 0, 0, 0, 0}); },
         "adjust[1].yaw should be [-18000, 18000], got:18001\n", 5},
        {"pitch -18001", [](R& r, F&) { tune(r, 0, {1, 0, -18001, 0, 0, 0}); },
         "adjust[0].pitch should be [-18000, 18000], got:-18001\n", 5},
        {"roll 20000", [](R& r, F&) { tune(r, 3, {1, 0, 0, 20000, 0, 0}); },
         "adjust[3].roll should be [-18000, 18000], got:20000\n", 5},
        {"offsets before angles", [](R& r, F&) { tune(r, 0, {1, 18001, 0, 0, 0, -76001}); },
         "adjust[0].offset_y should be [-height/2(760), height / g_double(760)], got:-760\n", 5},
        {"yaw before pitch and roll", [](R& r, F&) { tune(r, 0, {1, 18001, 18001, 18001, 0, 0}); },
         "adjust[0].yaw should be [-18000, 18000], got:18001\n", 5},
        {"earlier camera first", [](R& r, F&) { tune(r, 2, {1, 0, 0, 0, 0, 0}); tune(r, 1, {1, 0, 0, 99999, 0, 0}); },
         "adjust[1].roll should be [-18000, 18000], got:99999\n", 5},
        {"same mask 2", [](R& r, F&) { r.mask.same_mask = 2; },
         "lut_input.lut_mask->same_mask should be TRUE or FALSE, which got:2\n", 5},
        {"supplied flag 3", [](R& r, F&) { r.mask.input_yuv_mask_flag = 3; },
         "input_yuv_mask_flag should be TRUE/FALSE, got:3\n", 5},
        {"same mask before supplied flag", [](R& r, F&) { r.mask.same_mask = 9; r.mask.input_yuv_mask_flag = 9; },
         "lut_input.lut_mask->same_mask should be TRUE or FALSE, which got:9\n", 5},
        {"supplied masks for every camera",
         [](R& r, F&) {
             // Supplied masks need an address for each camera, even though same_mask is still 1
             // from the fixture.
             r.mask.input_yuv_mask_flag = 1;
             // The fixture fills entry 0 alone. Several cameras may point at one buffer, so
             // repeating its address is enough to pass.
             for (int i = 1; i < 4; ++i) r.mask.mask_vir_addr[i] = r.mask.mask_vir_addr[0];
             r.mask.mask_cfg[0].mask_shape = 5;  // shapes are not examined
         },
         PASSED, 5},
        {"supplied mask missing",
         [](R& r, F&) {
             // Entries 0 to 2 get an address and entry 3 stays zero, so the message has to name
             // the last of the four cameras.
             r.mask.input_yuv_mask_flag = 1;
             r.mask.mask_vir_addr[1] = r.mask.mask_vir_addr[0];
             r.mask.mask_vir_addr[2] = r.mask.mask_vir_addr[0];
         },
         "mask_vir_addr[3] should not be NULL.\n", 5},
        {"drawn mask without buffer", [](R& r, F&) { r.mask.mask_vir_addr[0] = 0; },
         "mask_vir_addr[0] should not be NULL, which got:0\n", 5},
        {"shape -1", [](R& r, F&) { r.mask.mask_cfg[0].mask_shape = -1; }, "MaskShape[0] should be 0 or 1, got:-1\n",
         5},
        {"shape 2", [](R& r, F&) { r.mask.mask_cfg[0].mask_shape = 2; }, "MaskShape[0] should be 0 or 1, got:2\n", 5},
        {"largest shape",
         [](R& r, F&) { r.mask.mask_cfg[0] = {1, -(1 << 30), 1 << 30, 1u << 30, 1u << 30}; }, PASSED, 5},
        {"major axis beyond", [](R& r, F&) { r.mask.mask_cfg[0].half_major_axis = (1u << 30) + 1; },
         "HalfMajorAxis[0] should be [0, 2^30], got:1073741825\n", 5},
        {"minor axis beyond", [](R& r, F&) { r.mask.mask_cfg[0].half_minor_axis = 0xFFFFFFFFu; },
         "half_minor_axis[0] should be [0, 2^30], got:4294967295\n", 5},
        {"horizontal offset beyond", [](R& r, F&) { r.mask.mask_cfg[0].offset_h = -(1 << 30) - 1; },
         "OffsetH[0] should be[-2^30, 2^30], got:-1073741825\n", 5},
        {"vertical offset beyond", [](R& r, F&) { r.mask.mask_cfg[0].offset_v = (1 << 30) + 1; },
         "OffsetV[0] should be [-2^30, 2^30], got:1073741825\n", 5},
        {"shape before axes", [](R& r, F&) { r.mask.mask_cfg[0] = {3, 0, 0, 0xFFFFFFFFu, 0}; },
         "MaskShape[0] should be 0 or 1, got:3\n", 5},
        {"shared mask examines entry 0 only", [](R& r, F&) { r.mask.mask_cfg[1].mask_shape = 7; }, PASSED, 5},
        {"own masks examine every camera",
         [](R& r, F&) {
             // Without a shared mask the settings of each camera are examined. Cameras 1 to 3 have
             // no buffer address here, yet the axis message for camera 3 is the sole output
             // expected.
             r.mask.same_mask = 0;
             r.mask.mask_cfg[1] = r.mask.mask_cfg[0];
             r.mask.mask_cfg[2] = r.mask.mask_cfg[0];
             // The minor axis is 4294967295, far above 2^30 = 1073741824, and is printed as an
             // unsigned number.
             r.mask.mask_cfg[3] = {0, 0, 0, 10, 0xFFFFFFFFu};
             // Belongs to none of the four cameras, so its shape must not be reported.
             r.mask.mask_cfg[4].mask_shape = 7;
         },
         "half_minor_axis[3] should be [0, 2^30], got:4294967295\n", 5},
        {"accuracy -1", [](R& r, F&) { set_accuracy(r, -1); },
         "lut_accuracy must be 0:AVS_LUT_ACCURACY_HIGH or 1:AVS_LUT_ACCURACY_LOW, got: -1\n", 5},
        {"mask before accuracy", [](R& r, F&) { r.mask.mask_cfg[0].offset_v = 1 << 31; },
         "OffsetV[0] should be [-2^30, 2^30], got:-2147483648\n", 5},
    };
    return cases;
}

TEST(RequestCheck, EachFaultHasItsMessageAndTheFirstFaultDecides)
{
    for (const check_case& each : check_cases()) {
        // No LUT buffers: a refused request writes nothing, and four buffers would cost 16 MiB per
        // case. All entries of out are zero.
        request_fixture request(0);
        // A new rig for each case keeps changed sizes and counters from leaking into the next one.
        fake_rig rig;
        // Set before the case's own change so that the change can override it. A request that
        // passes all other checks then ends with the PASSED message instead of generating tables.
        set_accuracy(request, 2);
        each.change(request, rig);
        testing::internal::CaptureStdout();
        const int32_t result = avs_lut_generate_with(&request.input, request.out, factory_for(rig));
        // Capture must be ended in every round before the next one starts it again. These checks
        // do not abort, so one wrong case does not hide those after it.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), each.output) << each.name;
        EXPECT_EQ(result, each.result) << each.name;
        // No projection may have been prepared, whichever check refused the request.
        EXPECT_TRUE(rig.calls.empty()) << each.name;
        // Holds for both kinds of refusal: 0 equals 0 if no model was made, and a model that was
        // made must have been released.
        EXPECT_EQ(rig.destroyed, rig.created) << each.name;
    }
}

TEST(RequestCheck, MissingRequestOrMaskRecord)
{
    request_fixture request(0);
    fake_rig rig;
    // A second fault that would give result 5 on its own. Getting 6 shows that the missing records
    // are tested first.
    request.input.file_input_vir_addr = 0;
    // The null request has to come first, since the second round removes the mask record from the
    // request for good.
    for (const bool without_mask : {false, true}) {
        testing::internal::CaptureStdout();
        const ot_avs_lut_generate_input* input = &request.input;
        if (without_mask) {
            request.input.mask = nullptr;
        } else {
            input = nullptr;
        }
        EXPECT_EQ(avs_lut_generate_with(input, request.out, factory_for(rig)), 6);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "lut_input/lut_input.mask should not be NULL \n");
    }
    // Neither call may reach the factory, as there is no usable type or distance to hand it.
    EXPECT_EQ(rig.created, 0);
}

TEST(RequestCheck, FineTuningPassesWithoutCameras)
{
    ot_avs_fine_tuning tuning{};
    tuning.fine_tuning_en = 1;
    // An enable value of 5 would be refused for an existing camera. With a count of 0 no entry is
    // looked at, so the result is 0.
    tuning.adjust[0] = {5, 0, 0, 0, 0, 0};
    EXPECT_EQ(avs_finetuning_check(2688, 1520, 0, tuning), 0);
}

} // namespace
