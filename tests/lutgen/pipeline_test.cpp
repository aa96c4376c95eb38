// The generation pipeline on test-double models: what is written where, what
// is left alone, and that the model is released on every path.
#include "fake_cal.h"
#include "lut_words.h"
#include "sampling_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

namespace {

struct run_result {
    int32_t result;
    std::string output;
};

// Returns the result with everything printed to stdout, so tests can compare messages exactly. An
// exception would skip GetCapturedStdout and leave the capture open, so a request that is expected
// to throw has to be called without this helper.
run_result run(request_fixture& request, fake_rig& rig, const uint64_t* out)
{
    testing::internal::CaptureStdout();
    const int32_t result = avs_lut_generate_with(&request.input, out, factory_for(rig));
    return {result, testing::internal::GetCapturedStdout()};
}

run_result run(request_fixture& request, fake_rig& rig) { return run(request, rig, request.out); }

// Holds only while every byte still has the 0xA5 fill that the output buffers are expected to
// start with.
bool untouched(const std::vector<unsigned char>& lut)
{
    return std::all_of(lut.begin(), lut.end(), [](unsigned char byte) { return byte == 0xA5; });
}

// The rectangle covering a 2688 x 1520 image: 1 on the border, 760 at most.
uint64_t whole_image_rect_weight(int x, int y)
{
    // One more than the distance to the nearest border: pixel (0, 0) gives 1, and (1344, 760)
    // gives 1 + 759 = 760 because the bottom edge is nearest.
    const int value = 1 + std::min({x, 2687 - x, y, 1519 - y});
    return static_cast<uint64_t>(std::trunc(value * 1023.0 / 760.0 + 0.5));
}

// A coordinate's fixed-point value: clamped to the LUT's range, 13 fraction
// bits, rounded half up.
int64_t fixed_point(double coordinate)
{
    // trunc cuts towards zero, so a negative multiple lands one unit higher: -0.5 gives -4096 +
    // 0.5 and then -4095.
    return static_cast<int64_t>(std::trunc(std::clamp(coordinate, -8192.0, 8191.0) * 8192 + 0.5));
}

// Every word of a camera generated from the fake's default coordinates,
// shifted by the offsets of fine tuning, with the whole-image rectangle, read
// back through the documented byte offsets: sample (t, m) of face f is
// direction m of the face build's matrix t.
void expect_default_lut(const std::vector<unsigned char>& lut, unsigned long camera,
                        const Eigen::Vector2d& offset = Eigen::Vector2d::Zero())
{
    // Positions come from a fresh fake_rig, not from the one the test ran, so this check fits only
    // runs that kept the default coordinates function.
    const fake_rig defaults;
    for (int f = 0; f < 6; ++f) {
        for (int t = 0; t < 256; ++t) {
            for (int m = 0; m < 256; ++m) {
                const Eigen::Vector3d direction = sampling_faces()[f][t].row(m).transpose();
                const Eigen::Vector2d position = defaults.coordinates(camera, direction) + offset;
                const double x = position.x();
                const double y = position.y();
                // The lower bounds are -1 and not 0 because the cast to int truncates: -0.999
                // still reads pixel 0. Samples outside keep their position and get weight 0.
                const bool inside = x > -1 && x < 2688 && y > -1 && y < 1520;
                const uint64_t weight = inside ? whole_image_rect_weight(static_cast<int>(x), static_cast<int>(y)) : 0;
                const uint64_t expected = make_word(fixed_point(x), fixed_point(y), weight);
                ASSERT_EQ(lut_word_at(lut, f, t, m), expected) << "face " << f << " row " << t << " column " << m;
            }
        }
    }
}

TEST(Pipeline, WritesEveryCameraAndReleasesTheModel)
{
    request_fixture request;
    fake_rig rig;
    const run_result outcome = run(request, rig);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(rig.created_type, AVS_TYPE_AVSP);
    EXPECT_EQ(rig.created_distance, 2.0f);
    // One model serves all four cameras and is destroyed once, by the time the call returns.
    EXPECT_EQ(rig.created, 1);
    EXPECT_EQ(rig.destroyed, 1);
    ASSERT_EQ(rig.calls.size(), 4u);
    for (unsigned long camera = 0; camera < 4; ++camera) {
        EXPECT_EQ(rig.calls[camera].camera, camera);
        EXPECT_FALSE(rig.calls[camera].fine);
        expect_default_lut(request.luts[camera], camera);
    }
}

TEST(Pipeline, ZeroBlockClosesEveryRowGroup)
{
    request_fixture request(1);
    fake_rig rig;
    rig.cameras = 1;
    ASSERT_EQ(run(request, rig).result, 0);
    const std::vector<unsigned char>& lut = request.luts[0];
    for (size_t group = 0; group < 128; ++group) {
        // Three sample blocks of 8192 bytes come first, so the zero block starts 24576 bytes into
        // each group.
        const auto begin = lut.begin() + group * 32768;
        ASSERT_TRUE(std::all_of(begin + 24576, begin + 32768, [](unsigned char byte) { return byte == 0; }))
            << "row group " << group;
    }
}

TEST(Pipeline, BypassedCamerasAreLeftAsTheyWere)
{
    request_fixture request;
    fake_rig rig;
    request.input.fine_tuning.fine_tuning_en = 1;
    // With fine tuning on, only cameras whose own entry is enabled are generated. The values are
    // hundredths: the angles 150, -250 and 1000 reach the model as yaw -1.5, pitch 2.5 and roll
    // -10, and the offsets 12345 and -50 as 123.45 and -0.5 pixels.
    request.input.fine_tuning.adjust[2] = {1, 150, -250, 1000, 12345, -50};
    // Out-of-range values of disabled entries are never looked at.
    request.input.fine_tuning.adjust[0] = {0, 99999, 99999, 99999, 99999999, 99999999};
    const run_result outcome = run(request, rig);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.output, "Bypass lut generation and fine tuning for camera: 0\n"
                              "Bypass lut generation and fine tuning for camera: 1\n"
                              "Bypass lut generation and fine tuning for camera: 3\n");
    EXPECT_TRUE(untouched(request.luts[0]));
    EXPECT_TRUE(untouched(request.luts[1]));
    EXPECT_TRUE(untouched(request.luts[3]));
    // The offsets shift every sample position, and the weight is then read at the shifted
    // position.
    expect_default_lut(request.luts[2], 2, Eigen::Vector2d(123.45, -0.5));
    // A bypassed camera is not even projected, so the rig sees a single call.
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_EQ(rig.calls[0].camera, 2u);
    EXPECT_TRUE(rig.calls[0].fine);
    // Pitch, yaw, roll with inverted signs in degrees, then the offsets in pixels.
    Eigen::VectorXd expected(5);
    expected << 2.5, -1.5, -10.0, 123.45, -0.5;
    EXPECT_EQ(rig.calls[0].params, expected);
}

TEST(Pipeline, AdjustmentVectorIsFormedEvenWithoutFineTuning)
{
    request_fixture request(1);
    fake_rig rig;
    rig.cameras = 1;
    // Both the global switch and the entry's own flag are off. The vector is still built from the
    // entry, and only the fine flag passed to the model tells it that tuning is off.
    request.input.fine_tuning.adjust[0] = {0, -100, 200, -300, 400, -500};
    ASSERT_EQ(run(request, rig).result, 0);
    ASSERT_EQ(rig.calls.size(), 1u);
    EXPECT_FALSE(rig.calls[0].fine);
    Eigen::VectorXd expected(5);
    // The second angle comes first: 200 gives -2.0, then -100 gives 1.0 and -300 gives 3.0. The
    // offsets 400 and -500 keep their signs.
    expected << -2.0, 1.0, 3.0, 4.0, -5.0;
    EXPECT_EQ(rig.calls[0].params, expected);
}

// Fine tuning on for camera 2 alone, the mask buffer holding 7 everywhere.
void tune_only_camera_2_over_an_old_mask(request_fixture& request)
{
    // The 7 is a marker: where it survives, no mask was drawn, since drawing replaces the whole
    // buffer.
    std::fill(request.mask_buffer.begin(), request.mask_buffer.end(), uint16_t{7});
    request.input.fine_tuning.fine_tuning_en = 1;
    request.input.fine_tuning.adjust[2].adjust_enable = 1;
}

TEST(Pipeline, SharedMaskIsDrawnFromTheFirstEntryWhenTheFirstGeneratedCameraIsReached)
{
    request_fixture request;
    fake_rig rig;
    tune_only_camera_2_over_an_old_mask(request);
    request.mask.mask_cfg[2] = {1, 0, 0, 300, 200};  // never used with a shared mask
    ASSERT_EQ(run(request, rig).result, 0);
    // Camera 0 is bypassed, yet its mask entry is the one drawn: a corner of 1 and a centre of 760
    // belong to the whole-image rectangle. The 300 x 200 rectangle of entry 2 would leave the
    // corner at 0.
    EXPECT_EQ(request.mask_buffer[0], 1);
    EXPECT_EQ(request.mask_buffer[760 * 2688 + 1344], 760);
    expect_default_lut(request.luts[2], 2);
}

TEST(Pipeline, RefusedProjectionDrawsNoMask)
{
    request_fixture request;
    fake_rig rig;
    tune_only_camera_2_over_an_old_mask(request);
    // Projection runs before the mask is drawn, so a refusal at camera 2, the only one generated,
    // leaves both the mask buffer and the LUT alone.
    rig.project_status[2] = 7;
    EXPECT_EQ(run(request, rig).result, 5);
    EXPECT_TRUE(std::all_of(request.mask_buffer.begin(), request.mask_buffer.end(),
                            [](uint16_t value) { return value == 7; }));
    EXPECT_TRUE(untouched(request.luts[2]));
}

TEST(Pipeline, OwnMasksGiveEachCameraItsOwnMaximum)
{
    request_fixture request(2);
    fake_rig rig;
    rig.cameras = 2;
    request.mask.same_mask = 0;
    request.mask.mask_cfg[1] = {0, 0, 0, 100, 50};  // values 1 to 50 around the centre
    // Every direction lands on pixel (1344, 760), the peak of both rectangles, so one word per
    // camera is enough to check.
    rig.coordinates = [](unsigned long, const Eigen::Vector3d&) { return Eigen::Vector2d(1344.5, 760.25); };
    ASSERT_EQ(run(request, rig).result, 0);
    const int64_t x = 1344.5 * 8192, y = 760.25 * 8192;
    EXPECT_EQ(lut_word_at(request.luts[0], 0, 0, 0), make_word(x, y, 1023));
    // Camera 1 reads 50 against its own maximum of 50. Had camera 0's maximum of 760 been kept,
    // the weight would be 67.
    EXPECT_EQ(lut_word_at(request.luts[1], 0, 0, 0), make_word(x, y, 1023));
    // Buffer 0 holds the last camera's rectangle.
    EXPECT_EQ(request.mask_buffer[760 * 2688 + 1344], 50);
    // The first camera's rectangle had set this corner to 1, so a 0 shows that the buffer is
    // cleared before the next rectangle is drawn.
    EXPECT_EQ(request.mask_buffer[0], 0);
}

TEST(Pipeline, SuppliedMasksAreReadFromEachCamerasBufferAndNotChanged)
{
    request_fixture request(2);
    fake_rig rig;
    rig.cameras = 2;
    std::vector<uint16_t> second(size_t{2688} * 1520, 0);
    std::fill(request.mask_buffer.begin(), request.mask_buffer.end(), uint16_t{2500});
    // Each buffer has its maximum at a different pixel: 5000 at (200, 100) for camera 0 and 4000
    // at (1, 0) for camera 1. Mixing up the buffers or their maxima would change the weights
    // checked below.
    request.mask_buffer[100 * 2688 + 200] = 5000;
    second[100 * 2688 + 200] = 1000;
    second[1] = 4000;
    request.mask.same_mask = 0;
    request.mask.input_yuv_mask_flag = 1;
    request.mask.mask_vir_addr[1] = request_fixture::address_of(second.data());
    // Sample 0 of face 0, matrix 0 on the odd mask values, every other one at (1, 0).
    const Eigen::Vector3d first_sample = sampling_faces()[0][0].row(0).transpose();
    rig.coordinates = [first_sample](unsigned long, const Eigen::Vector3d& direction) {
        // The comparison is exact, so it relies on the pipeline passing the same bits that
        // sampling_faces() holds for this sample.
        return direction == first_sample ? Eigen::Vector2d(200.75, 100.5) : Eigen::Vector2d(1.0, 0.0);
    };
    const std::vector<uint16_t> first_before = request.mask_buffer;
    const std::vector<uint16_t> second_before = second;
    ASSERT_EQ(run(request, rig).result, 0);
    EXPECT_EQ(request.mask_buffer, first_before);
    EXPECT_EQ(second, second_before);
    // Quarter and half pixels are exact multiples of 1/8192, so these products convert to integers
    // without loss.
    const int64_t x = 200.75 * 8192, y = 100.5 * 8192;
    EXPECT_EQ(lut_word_at(request.luts[0], 0, 0, 0), make_word(x, y, 1023));
    EXPECT_EQ(lut_word_at(request.luts[0], 0, 0, 1), make_word(8192, 0, 512));  // 2500 * 1023 / 5000 + 0.5
    EXPECT_EQ(lut_word_at(request.luts[1], 0, 0, 0), make_word(x, y, 256));   // 1000 * 1023 / 4000 + 0.5
    EXPECT_EQ(lut_word_at(request.luts[1], 0, 0, 1), make_word(8192, 0, 1023));
}

TEST(Pipeline, EmptyMaskGivesZeroWeights)
{
    request_fixture request(1);
    fake_rig rig;
    rig.cameras = 1;
    // The rectangle is placed relative to the image centre: 1344 - 2000 puts it around column
    // -656. No pixel is set and the maximum is 0, so value * 1023 / maximum has no usable result
    // and the weight must be 0 instead.
    request.mask.mask_cfg[0] = {0, -2000, 0, 100, 100};  // wholly left of the image
    ASSERT_EQ(run(request, rig).result, 0);
    for (int m = 0; m < 256; ++m) {
        EXPECT_EQ(lut_word_at(request.luts[0], 4, 9, m) & 0x3FF, 0u);
    }
}

TEST(Pipeline, NullOutputAddressStopsAfterTheCamerasProjection)
{
    // A full run provides the expected LUTs of the cameras that come before the missing address.
    request_fixture reference;
    fake_rig reference_rig;
    ASSERT_EQ(run(reference, reference_rig).result, 0);

    request_fixture request;
    fake_rig rig;
    request.out[2] = 0;
    const run_result outcome = run(request, rig);
    EXPECT_EQ(outcome.result, 5);
    EXPECT_EQ(outcome.output, "lut_out_vir_addr[2] should not be NULL, got:0\n");
    // The address is checked only after its camera has been projected, which makes three calls.
    // Camera 3 is never reached.
    ASSERT_EQ(rig.calls.size(), 3u);
    EXPECT_EQ(request.luts[0], reference.luts[0]);
    EXPECT_EQ(request.luts[1], reference.luts[1]);
    EXPECT_TRUE(untouched(request.luts[3]));
    EXPECT_EQ(rig.destroyed, 1);
}

TEST(Pipeline, MissingOutputArrayIsReportedForTheFirstGeneratedCamera)
{
    request_fixture request(1);
    fake_rig rig;
    rig.cameras = 1;
    // A null array is reported like a null entry, with the index of the camera being generated.
    const run_result outcome = run(request, rig, nullptr);
    EXPECT_EQ(outcome.result, 5);
    EXPECT_EQ(outcome.output, "lut_out_vir_addr[0] should not be NULL, got:0\n");
}

TEST(Pipeline, ProjectionFailureReturnsTheMappedStatusAndKeepsEarlierCameras)
{
    struct failure_case {
        velorum_status_t status;
        int32_t result;
    };
    // Velorum statuses 7 and 5 have results of their own, 5 and 3, while 1 falls under the general
    // -1.
    for (const failure_case each : {failure_case{7, 5}, failure_case{5, 3}, failure_case{1, -1}}) {
        request_fixture request;
        fake_rig rig;
        rig.project_status[1] = each.status;
        const run_result outcome = run(request, rig);
        EXPECT_EQ(outcome.result, each.result) << "status " << each.status;
        // A failed projection prints nothing, unlike a failed load.
        EXPECT_EQ(outcome.output, "");
        expect_default_lut(request.luts[0], 0);
        EXPECT_TRUE(untouched(request.luts[1]));
        EXPECT_TRUE(untouched(request.luts[2]));
        // The loop ends at the failing camera, so cameras 2 and 3 are not projected.
        EXPECT_EQ(rig.calls.size(), 2u);
        EXPECT_EQ(rig.destroyed, 1);
    }
}

TEST(Pipeline, LoadFailureReturnsTheMappedStatus)
{
    struct failure_case {
        velorum_status_t status;
        int32_t result;
    };
    for (const failure_case each : {failure_case{5, 3}, failure_case{7, 5}, failure_case{2, -1},
                                    failure_case{-1, -1}}) {
        request_fixture request;
        fake_rig rig;
        rig.load_status = each.status;
        const run_result outcome = run(request, rig);
        EXPECT_EQ(outcome.result, each.result) << "status " << each.status;
        EXPECT_EQ(outcome.output, "Loading Calibration data failed\n");
        // The model exists before loading starts, so it has to be released even though no camera
        // was processed.
        EXPECT_EQ(rig.destroyed, 1);
        EXPECT_TRUE(rig.calls.empty());
    }
}

TEST(Pipeline, ModelTypesReachTheFactory)
{
    for (const ot_avs_type type : {AVS_TYPE_PTGUI, AVS_TYPE_HUGIN}) {
        request_fixture request;
        fake_rig rig;
        // The failed load ends the run early. The type is recorded when the model is created, so
        // the result does not matter here.
        rig.load_status = 7;
        request.input.type = type;
        run(request, rig);
        EXPECT_EQ(rig.created_type, type);
    }
}

TEST(Pipeline, ModelExceptionsBecomeAFailedRequestExceptOutOfMemory)
{
    request_fixture request(1);
    fake_rig rig;
    rig.cameras = 1;
    // The return type must be spelled out: a lambda that only throws would otherwise deduce void.
    rig.coordinates = [](unsigned long, const Eigen::Vector3d&) -> Eigen::Vector2d {
        throw std::out_of_range("bad index");
    };
    const run_result outcome = run(request, rig);
    EXPECT_EQ(outcome.result, 5);
    EXPECT_EQ(outcome.output, "LUT generation failed: bad index\n");
    EXPECT_EQ(rig.destroyed, 1);

    fake_rig odd;
    odd.cameras = 1;
    // A thrown int carries no what() text, so the message ends without a reason.
    odd.coordinates = [](unsigned long, const Eigen::Vector3d&) -> Eigen::Vector2d { throw 42; };
    const run_result unknown = run(request, odd);
    EXPECT_EQ(unknown.result, 5);
    EXPECT_EQ(unknown.output, "LUT generation failed\n");

    fake_rig exhausted;
    exhausted.cameras = 1;
    exhausted.coordinates = [](unsigned long, const Eigen::Vector3d&) -> Eigen::Vector2d {
        throw std::bad_alloc();
    };
    // Running out of memory passes through to the caller instead of becoming result 5, and the
    // model is still released while the stack unwinds.
    EXPECT_THROW(avs_lut_generate_with(&request.input, request.out, factory_for(exhausted)), std::bad_alloc);
    EXPECT_EQ(exhausted.destroyed, 1);
}

} // namespace
