// The search on synthetic rigs: the AVSP test rig of four 720x540 fisheyes
// (centres 30 units off the origin) looking at the test pattern at distance
// 2, camera 1 physically turned or shifted by known amounts, every camera
// with its own gain, white balance, vignetting and noise.
#include "autotune_search/distance_search.h"
#include "autotune_search/lut_generation.h"
#include "autotune_search/trial_evaluator.h"
#include "autotune_search/tune_search.h"
#include "program_launch.h"
#include "rig/calibration_rig.h"
#include "rig/quiet_output.h"
#include "seam_score/camera_bands.h"
#include "seam_score/camera_seam.h"
#include "seam_score/seam_score.h"
#include "stitch_view/camera_nuisance.h"
#include "synthetic_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

using autotune::tune_hundredths;
using avs::camera_turn;
using avs::rgb_image;

constexpr unsigned tuned_camera = 1;

// What real cameras add: gain and white balance of their own, a fall-off
// to half the brightness in the corners, sensor noise (fixed seed).
rgb_image with_nuisance(const rgb_image& clean, unsigned camera)
{
    const avs::colour gain[4] = {
        {1.0f, 1.0f, 1.0f}, {1.35f, 1.25f, 1.12f}, {0.74f, 0.8f, 0.88f}, {1.15f, 1.07f, 1.1f}};
    rgb_image image = clean;
    avs::apply_nuisance(image, {gain[camera % 4], 0.5, 3.0, 1234}, camera);
    return image;
}

bool under_emulation()
{
    return !avs_test::program_launcher().empty();
}

// The rig made once per test run: the untouched cameras and the calibration.
class synthetic_rig {
public:
    static synthetic_rig& get()
    {
        static synthetic_rig rig;
        return rig;
    }

    // The rig's images with camera 1 turned (physically, in its own terms).
    std::vector<rgb_image> images(const camera_turn& turn)
    {
        std::vector<rgb_image> images = untouched_;
        images[tuned_camera] = with_nuisance(preview_test::synthesize_one(source_, tuned_camera, turn), tuned_camera);
        return images;
    }

    const avs::calibration_rig& calibration() const { return *calibration_; }
    const autotune::lut_generator& generator() const { return *generator_; }

private:
    synthetic_rig() : source_(preview_test::avsp_test_rig())
    {
        const std::vector<rgb_image> clean = preview_test::synthesize_rig(source_);
        for (unsigned camera = 0; camera < clean.size(); ++camera) {
            untouched_.push_back(with_nuisance(clean[camera], camera));
        }
        calibration_ = std::make_unique<avs::calibration_rig>(AVS_TYPE_AVSP, source_.calibration,
                                                                   preview_test::test_distance);
        generator_ = std::make_unique<autotune::lut_generator>(*calibration_, AVS_LUT_ACCURACY_HIGH);
    }

    preview_test::rig_source source_;
    std::vector<rgb_image> untouched_;
    std::unique_ptr<avs::calibration_rig> calibration_;
    std::unique_ptr<autotune::lut_generator> generator_;
};

// Everything the program does for camera 1, in memory.
struct camera_search {
    std::vector<std::vector<autotune::plane>> bands;
    std::vector<autotune::lut_words> luts;
    std::unique_ptr<autotune::camera_seam> seam;
    std::unique_ptr<autotune::trial_evaluator> trials;

    explicit camera_search(const std::vector<rgb_image>& images)
    {
        synthetic_rig& rig = synthetic_rig::get();
        const int width = rig.calibration().width();
        bands = avs::camera_band_images(images, autotune::search_bands(width),
                                             static_cast<int>(autotune::seam_margin(width)), 0);
        avs::quiet_standard_output quiet;
        rig.generator().generate_rig(preview_test::test_distance, luts);
        seam = std::make_unique<autotune::camera_seam>(
            tuned_camera, luts, bands,
            autotune::seam_geometry{AVS_LUT_ACCURACY_HIGH, 2, autotune::seam_margin(width),
                                    avs::pixel_centres_of(AVS_TYPE_AVSP)});
        trials = std::make_unique<autotune::trial_evaluator>(rig.generator(), *seam, preview_test::test_distance, 0);
    }

    double score(const tune_hundredths& values, std::size_t band = 3)
    {
        avs::quiet_standard_output quiet;
        return trials->evaluate(values).per_band[band];
    }

    autotune::tune_result search(const autotune::free_parameters& free = autotune::all_parameters)
    {
        autotune::tune_search_settings settings;
        settings.free = free;
        settings.width = synthetic_rig::get().calibration().width();
        settings.height = synthetic_rig::get().calibration().height();
        avs::quiet_standard_output quiet;
        return autotune::search_tuning(*trials, settings);
    }
};

void expect_values_near(const tune_hundredths& found, const tune_hundredths& expected, double angle_tolerance,
                        double offset_tolerance)
{
    for (int i = 0; i < autotune::parameter_count; ++i) {
        const double tolerance = i < 3 ? angle_tolerance : offset_tolerance;
        EXPECT_NEAR(found[static_cast<std::size_t>(i)] / 100.0, expected[static_cast<std::size_t>(i)] / 100.0,
                    tolerance)
            << autotune::parameter_name(static_cast<autotune::parameter>(i));
    }
}

#define SKIP_SEARCH_UNDER_EMULATION()                                                                          \
    if (under_emulation()) {                                                                                    \
        GTEST_SKIP() << "a full search makes about 300 LUTs: minutes under emulation; the native run covers it"; \
    }

// The sign convention, pinned: an AVSP camera turned 2 degrees to the right
// (positive yaw in its own terms) is put back by the request's yaw -2; on a
// PTGui/Hugin rig the same turn is put back by +2 (the models turn by
// opposite angles for the same adjustment).
TEST(RigSearch, AvspCameraTurnedRightIsCorrectedByNegativeYaw)
{
    camera_search rig(synthetic_rig::get().images({2.0, 0, 0, 0, 0}));
    const double corrected = rig.score({-200, 0, 0, 0, 0});
    EXPECT_LT(corrected * 4.0, rig.score({0, 0, 0, 0, 0}));
    EXPECT_LT(corrected * 4.0, rig.score({200, 0, 0, 0, 0}));
}

// Plain mean colour differences hardly tell a turned camera under gain,
// white balance and vignetting; the band-pass score does.
TEST(RigSearch, BandPassScoreTellsAOneDegreeTurnWherePlainColoursHardlyDo)
{
    synthetic_rig& rig = synthetic_rig::get();
    const std::vector<rgb_image> straight = rig.images({});
    const std::vector<rgb_image> turned = rig.images({1.0, 0, 0, 0, 0});
    std::vector<autotune::lut_words> words;
    {
        avs::quiet_standard_output quiet;
        rig.generator().generate_rig(preview_test::test_distance, words);
    }
    std::vector<avs::camera_lut> luts;
    for (const auto& lut : words) {
        luts.push_back(avs::camera_lut::from_words(lut));
    }
    const auto plain = [&](const std::vector<rgb_image>& images) {
        return avs::score_seams(luts, images, AVS_LUT_ACCURACY_HIGH, avs::pixel_centres_of(AVS_TYPE_AVSP))
            .cameras[tuned_camera]
            .mean_difference;
    };
    const double plain_ratio = plain(turned) / plain(straight);
    const double band_ratio = camera_search(turned).score({}) / camera_search(straight).score({});
    RecordProperty("plain_ratio", std::to_string(plain_ratio));
    RecordProperty("band_pass_ratio", std::to_string(band_ratio));
    EXPECT_LT(plain_ratio, 2.5);
    EXPECT_GT(band_ratio, 4.0);
    EXPECT_GT(band_ratio, 2.0 * plain_ratio);
}

TEST(RigSearch, TwoDegreesOfYaw)
{
    SKIP_SEARCH_UNDER_EMULATION();
    camera_search rig(synthetic_rig::get().images({2.0, 0, 0, 0, 0}));
    const autotune::tune_result result = rig.search();
    expect_values_near(result.best, {-200, 0, 0, 0, 0}, 0.02, 0.3);
    EXPECT_LE(result.generations + synthetic_rig::get().calibration().cameras(), 400u);
    EXPECT_LT(result.score_after * 4.0, result.score_before);
    // The whole-number suggestion: -2 degrees, nothing else.
    EXPECT_EQ(result.whole, (tune_hundredths{-200, 0, 0, 0, 0}));
    EXPECT_EQ(result.whole_score, rig.score(result.whole));
}

TEST(RigSearch, OneDegreeOfPitchWithHalfADegreeOfRoll)
{
    SKIP_SEARCH_UNDER_EMULATION();
    camera_search rig(synthetic_rig::get().images({0, 1.0, 0.5, 0, 0}));
    const autotune::tune_result result = rig.search();
    expect_values_near(result.best, {0, -100, -50, 0, 0}, 0.03, 0.3);
    EXPECT_LE(result.generations + synthetic_rig::get().calibration().cameras(), 400u);
    // Roll -0.5 lies between whole numbers: the suggestion is the better of
    // its neighbours, and no whole-number neighbour of the optimum beats it.
    for (const tune_hundredths& other : autotune::whole_number_neighbours(result.best, autotune::all_parameters)) {
        EXPECT_LE(result.whole_score, rig.score(other));
    }
    EXPECT_EQ(result.whole[1], -100);
}

TEST(RigSearch, CombinedTurnWithAnImageShift)
{
    SKIP_SEARCH_UNDER_EMULATION();
    camera_search rig(synthetic_rig::get().images({1.5, -1.0, 0.75, 5.0, 0}));
    const autotune::tune_result result = rig.search();
    expect_values_near(result.best, {-150, 100, -75, 500, 0}, 0.05, 0.3);
    EXPECT_LE(result.generations + synthetic_rig::get().calibration().cameras(), 400u);
}

TEST(RigSearch, OnlyTheChosenValuesMove)
{
    SKIP_SEARCH_UNDER_EMULATION();
    camera_search rig(synthetic_rig::get().images({1.0, 0, 0, 0, 0}));
    const autotune::tune_result result = rig.search({true, false, false, false, false});
    EXPECT_NEAR(result.best[0] / 100.0, -1.0, 0.02);
    EXPECT_EQ((tune_hundredths{0, result.best[1], result.best[2], result.best[3], result.best[4]}),
              (tune_hundredths{0, 0, 0, 0, 0}));
    EXPECT_EQ(result.stages.size(), 3u); // no offset stage
}

// Camera trials are the generator's own LUTs, not an approximation: the same
// words as a request of its own with the generator drawing the mask.
TEST(RigSearch, TrialLutIsTheGeneratorsOwn)
{
    synthetic_rig& rig = synthetic_rig::get();
    autotune::lut_words trial;
    std::vector<uint16_t> mask(static_cast<std::size_t>(720) * 540);
    autotune::lut_words direct(avs::lut_word_count);
    ot_avs_lut_mask drawn{};
    drawn.same_mask = 1;
    drawn.mask_cfg[0] = ot_avs_mask_cfg{0, 0, 0, 360, 270};
    drawn.mask_vir_addr[0] = reinterpret_cast<uintptr_t>(mask.data());
    ot_avs_lut_generate_input request{};
    request.type = AVS_TYPE_AVSP;
    request.file_input_vir_addr = reinterpret_cast<uintptr_t>(rig.calibration().block());
    request.mask = &drawn;
    request.stitch_distance = preview_test::test_distance;
    request.fine_tuning.fine_tuning_en = 1;
    request.fine_tuning.adjust[2] = ot_avs_adjust{1, -123, 45, 67, 890, -1200};
    uint64_t addresses[OT_AVS_MAX_CAMERA_NUM] = {};
    addresses[2] = reinterpret_cast<uintptr_t>(direct.data());
    {
        avs::quiet_standard_output quiet;
        rig.generator().generate_camera(2, {-123, 45, 67, 890, -1200}, preview_test::test_distance, trial);
        ASSERT_EQ(hi_mpi_avs_lut_generate(&request, addresses), 0);
    }
    EXPECT_TRUE(trial == direct);
}

TEST(RigSearch, ResultDoesNotDependOnThreads)
{
    SKIP_SEARCH_UNDER_EMULATION();
    const std::vector<rgb_image> images = synthetic_rig::get().images({0.5, 0, 0, 0, 0});
    camera_search many(images);
    camera_search one(images);
    one.trials = std::make_unique<autotune::trial_evaluator>(synthetic_rig::get().generator(), *one.seam,
                                                             preview_test::test_distance, 1);
    const autotune::free_parameters angles{true, true, true, false, false};
    const autotune::tune_result a = many.search(angles);
    const autotune::tune_result b = one.search(angles);
    EXPECT_EQ(a.best, b.best);
    EXPECT_EQ(a.score_after, b.score_after);
    EXPECT_EQ(a.generations, b.generations);
}

TEST(RigSearch, StitchingDistanceOfTheScene)
{
    SKIP_SEARCH_UNDER_EMULATION();
    synthetic_rig& rig = synthetic_rig::get();
    const int width = rig.calibration().width();
    const auto bands = avs::camera_band_images(rig.images({}), autotune::search_bands(width),
                                                    static_cast<int>(autotune::seam_margin(width)), 0);
    avs::quiet_standard_output quiet;
    const autotune::distance_result result =
        autotune::search_distance(rig.generator(), bands,
                                  {AVS_LUT_ACCURACY_HIGH, 2, autotune::seam_margin(width),
                                   avs::pixel_centres_of(AVS_TYPE_AVSP)},
                                  {0.5f, 20.0f}, 0);
    EXPECT_NEAR(result.best, 2.0, 0.2);
    // The minimum is sharp: well away from it the seams disagree clearly.
    for (const autotune::distance_trial& trial : result.trials) {
        if (trial.distance < 1.3f || trial.distance > 3.1f) {
            EXPECT_GT(trial.per_band.back(), 3.0 * result.score) << trial.distance;
        }
    }
}

} // namespace
