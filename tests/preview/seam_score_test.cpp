// The seam score: counted by hand on a made-up rig, and on synthetic rigs
// whose camera 1 was physically turned, before and after the tuning that
// corrects it.
#include "input_error/input_error.h"
#include "seam_score/seam_score.h"
#include "synthetic_rig.h"

#include <gtest/gtest.h>

#include <random>

using namespace avs;
using preview_test::lut_buffer;
using preview_test::rig_source;
using preview_test::tuning;

namespace {

rgb_image plain_image(int width, int height, colour value)
{
    rgb_image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.set(x, y, value);
        }
    }
    return image;
}

// Camera covers face 0 rows first..last-1, every column, at pixel (3, 3).
void cover_rows(camera_lut& lut, int first, int last, int weight)
{
    for (int t = first; t < last; ++t) {
        for (int m = 0; m < lut_grid_size; ++m) {
            lut.set(lut_sample_index(0, t, m), {3.5, 3.5, weight});
        }
    }
}

const pair_score* find_pair(const seam_report& report, int a, int b)
{
    for (const pair_score& pair : report.pairs) {
        if (pair.camera_a == a && pair.camera_b == b) {
            return &pair;
        }
    }
    return nullptr;
}

// A synthetic rig, its LUTs and its score, made once per test program.
struct scored_rig {
    std::vector<rgb_image> images;
    std::vector<lut_buffer> luts;
    seam_report untouched;
};

const scored_rig& scored(const rig_source& source)
{
    static std::map<std::string, scored_rig> made;
    auto found = made.find(source.calibration);
    if (found == made.end()) {
        scored_rig rig;
        rig.images = preview_test::synthesize_rig(source);
        rig.luts = preview_test::generate_lut_words(source.type, source.calibration, preview_test::test_distance,
                                                    AVS_LUT_ACCURACY_HIGH);
        rig.untouched = score_seams(preview_test::decode_luts(rig.luts), rig.images, AVS_LUT_ACCURACY_HIGH,
                                    pixel_centres_of(source.type));
        found = made.emplace(source.calibration, std::move(rig)).first;
    }
    return found->second;
}

} // namespace

TEST(SeamScore, CountsOverlapsInsideTheFacesByHand)
{
    std::vector<camera_lut> luts(3);
    cover_rows(luts[0], 0, 256, 500);
    cover_rows(luts[1], 100, 150, 1);
    // Beyond the face (grid row 255 at high accuracy): not counted.
    cover_rows(luts[1], 255, 256, 900);
    // Inside the image but weight 0: the camera does not cover these.
    cover_rows(luts[1], 150, 160, 0);
    const std::vector<rgb_image> images = {plain_image(8, 8, {10, 20, 30}), plain_image(8, 8, {13, 20, 24}),
                                           plain_image(8, 8, {0, 0, 0})};
    const seam_report report = score_seams(luts, images, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half);
    ASSERT_EQ(report.pairs.size(), 1u);
    EXPECT_EQ(report.pairs[0].camera_a, 0);
    EXPECT_EQ(report.pairs[0].camera_b, 1);
    // Rows 100..149, columns 2..254: face 0 owns both of its borders.
    EXPECT_EQ(report.pairs[0].samples, 50 * 253);
    EXPECT_DOUBLE_EQ(report.pairs[0].mean_difference, (3.0 + 0.0 + 6.0) / 3.0);
    ASSERT_EQ(report.cameras.size(), 3u);
    EXPECT_EQ(report.cameras[1].samples, 50 * 253);
    EXPECT_DOUBLE_EQ(report.cameras[1].mean_difference, 3.0);
    EXPECT_EQ(report.cameras[2].samples, 0);
}

TEST(SeamScore, PerCameraMeanWeighsEachSharedSample)
{
    std::vector<camera_lut> luts(3);
    cover_rows(luts[0], 10, 30, 700); // 20 rows
    cover_rows(luts[1], 10, 20, 700); // shares 10 rows with 0
    cover_rows(luts[2], 20, 50, 700); // shares 10 rows with 0
    const std::vector<rgb_image> images = {plain_image(8, 8, {100, 100, 100}), plain_image(8, 8, {103, 103, 103}),
                                           plain_image(8, 8, {91, 91, 91})};
    const seam_report report = score_seams(luts, images, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half);
    ASSERT_EQ(report.pairs.size(), 2u);
    EXPECT_DOUBLE_EQ(report.cameras[0].mean_difference, (3.0 + 9.0) / 2.0);
    EXPECT_EQ(report.cameras[0].samples, 20 * 253);
    EXPECT_DOUBLE_EQ(report.cameras[2].mean_difference, 9.0);
}

// Pictures smaller than the camera images: LUT positions scale with them, in
// the rig's pixel-centre convention. A red ramp of 10 per pixel keeps its
// values at the same camera positions when shrunk by two: at position 3.3 it
// reads 28 with pixel centres at i + 0.5, 33 with centres at whole numbers,
// against a black camera.
TEST(SeamScore, ScalesPositionsToSmallerPictures)
{
    rgb_image ramp(16, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            ramp.set(x, y, {10.0f * x, 0, 0});
        }
    }
    std::vector<camera_lut> luts(2);
    for (int m = 0; m < lut_grid_size; ++m) {
        luts[0].set(lut_sample_index(0, 128, m), {3.3, 4.0, 100});
        luts[1].set(lut_sample_index(0, 128, m), {4.1, 4.0, 100});
    }
    const struct {
        pixel_centres centres;
        double red;
    } cases[] = {{pixel_centres::at_half, 28.0}, {pixel_centres::at_whole, 33.0}};
    for (const auto& c : cases) {
        for (int factor : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "centres at " << first_pixel_centre(c.centres) << ", factor " << factor);
            const float_image picture = shrink_image(float_image(ramp), factor);
            const float_image black = shrink_image(float_image(plain_image(16, 8, {0, 0, 0})), factor);
            seam_scorer scorer({picture, black}, 16, 8, AVS_LUT_ACCURACY_HIGH, c.centres);
            scorer.set_lut(0, luts[0]);
            scorer.set_lut(1, luts[1]);
            const seam_report report = scorer.score();
            ASSERT_EQ(report.pairs.size(), 1u);
            EXPECT_NEAR(report.pairs[0].mean_difference, c.red / 3.0, 1e-4);
        }
    }
}

TEST(SeamScore, RefusesRigsThatDoNotFit)
{
    EXPECT_THROW(seam_scorer({}, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half), input_error);
    std::vector<float_image> unequal;
    unequal.emplace_back(8, 8);
    unequal.emplace_back(8, 9);
    EXPECT_THROW(seam_scorer(unequal, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half), input_error);
    std::vector<float_image> two;
    two.emplace_back(8, 8);
    two.emplace_back(8, 8);
    seam_scorer scorer(two, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half);
    EXPECT_THROW(scorer.set_lut(2, camera_lut()), input_error);
    scorer.set_lut(0, camera_lut());
    EXPECT_THROW(scorer.score(), input_error); // camera 1 has no LUT yet
}

TEST(SeamScore, SameResultOnAnyNumberOfThreads)
{
    // Three cameras with scattered positions and weights over noisy images.
    std::mt19937 random(7);
    std::vector<camera_lut> luts(3);
    std::vector<rgb_image> images;
    for (camera_lut& lut : luts) {
        for (std::size_t sample = 0; sample < lut_sample_count; ++sample) {
            lut.set(sample, {random() % 700 / 10.0 - 2, random() % 500 / 10.0 - 2, static_cast<int>(random() % 3)});
        }
        rgb_image image(64, 48);
        for (std::uint8_t& value : image.pixels) {
            value = static_cast<std::uint8_t>(random());
        }
        images.push_back(image);
    }
    const seam_report one = score_seams(luts, images, AVS_LUT_ACCURACY_LOW, pixel_centres::at_whole, 1);
    const seam_report many = score_seams(luts, images, AVS_LUT_ACCURACY_LOW, pixel_centres::at_whole, 7);
    ASSERT_EQ(one.pairs.size(), 3u);
    ASSERT_EQ(one.pairs.size(), many.pairs.size());
    for (std::size_t i = 0; i < one.pairs.size(); ++i) {
        EXPECT_EQ(one.pairs[i].samples, many.pairs[i].samples);
        EXPECT_EQ(one.pairs[i].mean_difference, many.pairs[i].mean_difference);
    }
}

// Camera 1 rendered physically turned (as avs_preview synth --turn does)
// scores clearly worse on its overlaps; its LUT generated with the tuning in
// the right column brings the score back. The columns pin the sign
// convention of the tuning: for AVSP calibrations the tuning that corrects a
// turn has the opposite sign of the turn's angles, for PTGui/Hugin projects
// the same sign; image offsets keep their sign in both.
struct turn_case {
    const char* name;
    camera_turn turn;
    tuning correction;
};

struct rig_turns {
    const char* name;
    rig_source rig;
    std::vector<turn_case> cases;
};

class TurnedCamera : public testing::TestWithParam<rig_turns> {};

TEST_P(TurnedCamera, ScoresWorseUntilItsTuningCorrectsIt)
{
    const rig_turns& param = GetParam();
    const scored_rig& rig = scored(param.rig);
    for (const turn_case& c : param.cases) {
        SCOPED_TRACE(c.name);
        std::vector<rgb_image> images = rig.images;
        images[1] = preview_test::synthesize_one(param.rig, 1, c.turn);
        std::vector<camera_lut> luts = preview_test::decode_luts(rig.luts);
        const pixel_centres centres = pixel_centres_of(param.rig.type);
        const seam_report turned = score_seams(luts, images, AVS_LUT_ACCURACY_HIGH, centres);

        const double untouched_score = rig.untouched.cameras[1].mean_difference;
        EXPECT_GT(turned.cameras[1].mean_difference, 3.0 * untouched_score);
        for (const pair_score& pair : turned.pairs) {
            const pair_score* before = find_pair(rig.untouched, pair.camera_a, pair.camera_b);
            ASSERT_NE(before, nullptr);
            if (pair.camera_a == 1 || pair.camera_b == 1) {
                EXPECT_GT(pair.mean_difference, 2.0 * before->mean_difference) << pair.camera_a << pair.camera_b;
            } else {
                EXPECT_EQ(pair.mean_difference, before->mean_difference);
            }
        }

        luts[1] = camera_lut::from_words(preview_test::generate_tuned_lut_words(
            param.rig.type, param.rig.calibration, preview_test::test_distance, AVS_LUT_ACCURACY_HIGH, 1,
            c.correction));
        const seam_report corrected = score_seams(luts, images, AVS_LUT_ACCURACY_HIGH, centres);
        EXPECT_LT(corrected.cameras[1].mean_difference, 1.2 * untouched_score)
            << "turned " << turned.cameras[1].mean_difference << ", untouched " << untouched_score;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rigs, TurnedCamera,
    testing::Values(rig_turns{"avsp",
                              preview_test::avsp_test_rig(),
                              {{"yaw", {2, 0, 0, 0, 0}, {-2, 0, 0, 0, 0}},
                               {"pitch", {0, 2, 0, 0, 0}, {0, -2, 0, 0, 0}},
                               {"roll", {0, 0, 2, 0, 0}, {0, 0, -2, 0, 0}},
                               {"offset", {0, 0, 0, 6, -4}, {0, 0, 0, 6, -4}}}},
                    rig_turns{"ptgui",
                              preview_test::ptgui_test_rig(),
                              {{"yaw", {2, 0, 0, 0, 0}, {2, 0, 0, 0, 0}},
                               {"pitch", {0, 2, 0, 0, 0}, {0, 2, 0, 0, 0}},
                               {"roll", {0, 0, 2, 0, 0}, {0, 0, 2, 0, 0}},
                               {"offset", {0, 0, 0, 6, -4}, {0, 0, 0, 6, -4}}}}),
    [](const testing::TestParamInfo<rig_turns>& info) { return std::string(info.param.name); });
