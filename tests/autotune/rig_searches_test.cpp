// The search on synthetic rigs: the small test rigs of four 720x540 fisheyes
// (an AVSP one with centres 30 units off the origin, a PTGui one) looking at
// the test pattern at distance 2, one camera physically turned or shifted by
// known amounts, every camera with its own gain, white balance, vignetting
// and noise.
#include "autotune_search/autotune_error.h"
#include "autotune_search/camera_trials.h"
#include "autotune_search/distance_search.h"
#include "autotune_search/lut_generation.h"
#include "autotune_search/rig_check.h"
#include "autotune_search/sample_displacement.h"
#include "autotune_search/tune_search.h"
#include "autotune_search/whole_number_advice.h"
#include "program_launch.h"
#include "rig/calibration_rig.h"
#include "rig/quiet_output.h"
#include "seam_score/camera_bands.h"
#include "seam_score/seam_score.h"
#include "stitch_view/camera_nuisance.h"
#include "synthetic_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

namespace {

using autotune::tune_hundredths;
using avs::camera_turn;
using avs::rgb_image;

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

// A test rig made once per test run: the untouched cameras, the calibration,
// the generator.
class synthetic_rig {
public:
    static synthetic_rig& avsp()
    {
        static synthetic_rig rig(preview_test::avsp_test_rig());
        return rig;
    }
    static synthetic_rig& ptgui()
    {
        static synthetic_rig rig(preview_test::ptgui_test_rig());
        return rig;
    }

    // The rig's images with one camera turned (physically, in its own terms).
    std::vector<rgb_image> images(unsigned camera, const camera_turn& turn) const
    {
        std::vector<rgb_image> images = untouched_;
        images[camera] = with_nuisance(preview_test::synthesize_one(source_, camera, turn), camera);
        return images;
    }
    const std::vector<rgb_image>& untouched() const { return untouched_; }

    // The request's values that put a camera turned so back: the AVSP model
    // turns by the opposite angles to the PTGui/Hugin model.
    tune_hundredths correction(const camera_turn& turn) const
    {
        const double sign = source_.type == AVS_TYPE_AVSP ? -1.0 : 1.0;
        return {autotune::to_hundredths(sign * turn.yaw), autotune::to_hundredths(sign * turn.pitch),
                autotune::to_hundredths(sign * turn.roll), autotune::to_hundredths(turn.offset_x),
                autotune::to_hundredths(turn.offset_y)};
    }

    const avs::calibration_rig& calibration() const { return *calibration_; }
    const autotune::lut_generator& generator() const { return *generator_; }

private:
    explicit synthetic_rig(preview_test::rig_source source) : source_(std::move(source))
    {
        const std::vector<rgb_image> clean = preview_test::synthesize_rig(source_);
        for (unsigned camera = 0; camera < clean.size(); ++camera) {
            untouched_.push_back(with_nuisance(clean[camera], camera));
        }
        calibration_ = std::make_unique<avs::calibration_rig>(source_.type, source_.calibration,
                                                                   preview_test::test_distance);
        generator_ = std::make_unique<autotune::lut_generator>(*calibration_, AVS_LUT_ACCURACY_HIGH);
    }

    preview_test::rig_source source_;
    std::vector<rgb_image> untouched_;
    std::unique_ptr<avs::calibration_rig> calibration_;
    std::unique_ptr<autotune::lut_generator> generator_;
};

// Everything the program does for one camera, in memory.
struct camera_search {
    const synthetic_rig& rig;
    unsigned camera;
    std::vector<std::vector<autotune::plane>> bands;
    std::vector<autotune::lut_words> luts;
    std::unique_ptr<autotune::camera_trials> trials;

    camera_search(const synthetic_rig& rig, unsigned camera, const std::vector<rgb_image>& images,
                  unsigned threads = 0)
        : rig(rig), camera(camera)
    {
        const int width = rig.calibration().width();
        bands = avs::camera_band_images(images, autotune::search_bands(width),
                                             static_cast<int>(autotune::seam_margin(width)), 0);
        avs::quiet_standard_output quiet;
        rig.generator().generate_rig(preview_test::test_distance, luts);
        trials = std::make_unique<autotune::camera_trials>(rig.generator(), camera, luts, bands,
                                                           preview_test::test_distance, threads);
    }

    autotune::trial_evaluator& narrowest() { return trials->band(autotune::narrowest_search_band); }

    double score(const tune_hundredths& values)
    {
        avs::quiet_standard_output quiet;
        return narrowest().evaluate(values).per_band.front();
    }

    // The words of the narrowest band's samples for the values.
    std::vector<uint64_t> words(const tune_hundredths& values)
    {
        std::vector<std::vector<uint64_t>> words;
        avs::quiet_standard_output quiet;
        narrowest().evaluate_words({values}, words);
        return words.front();
    }

    // How far the LUT of found places the shared samples from the LUT of truth.
    double residual(const tune_hundredths& found, const tune_hundredths& truth)
    {
        const autotune::sample_displacement displacement(trials->seam(autotune::narrowest_search_band),
                                                         words(truth));
        return displacement.rms(words(found));
    }

    autotune::tune_result search(const autotune::free_parameters& free = autotune::all_parameters)
    {
        autotune::tune_search_settings settings;
        settings.free = free;
        settings.width = rig.calibration().width();
        settings.height = rig.calibration().height();
        settings.rig_generations = rig.calibration().cameras();
        avs::quiet_standard_output quiet;
        return autotune::search_tuning(*trials, settings);
    }
};

#define SKIP_SEARCH_UNDER_EMULATION()                                                                          \
    if (under_emulation()) {                                                                                    \
        GTEST_SKIP() << "a full search makes about 200 LUTs: minutes under emulation; the native run covers it"; \
    }

// The sign convention, pinned: an AVSP camera turned 2 degrees to the right
// (positive yaw in its own terms) is put back by the request's yaw -2; on a
// PTGui/Hugin rig the same turn is put back by +2 (the models turn by
// opposite angles for the same adjustment).
TEST(RigSearch, AvspCameraTurnedRightIsCorrectedByNegativeYaw)
{
    camera_search rig(synthetic_rig::avsp(), 1, synthetic_rig::avsp().images(1, {2.0, 0, 0, 0, 0}));
    const double corrected = rig.score({-200, 0, 0, 0, 0});
    EXPECT_LT(corrected * 4.0, rig.score({0, 0, 0, 0, 0}));
    EXPECT_LT(corrected * 4.0, rig.score({200, 0, 0, 0, 0}));
}

// Plain mean colour differences hardly tell a turned camera under gain,
// white balance and vignetting; the band-pass score does.
TEST(RigSearch, BandPassScoreTellsAOneDegreeTurnWherePlainColoursHardlyDo)
{
    const synthetic_rig& rig = synthetic_rig::avsp();
    const std::vector<rgb_image> turned = rig.images(1, {1.0, 0, 0, 0, 0});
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
            .cameras[1]
            .mean_difference;
    };
    const double plain_ratio = plain(turned) / plain(rig.untouched());
    const double band_ratio = camera_search(rig, 1, turned).score({}) / camera_search(rig, 1, rig.untouched()).score({});
    RecordProperty("plain_ratio", std::to_string(plain_ratio));
    RecordProperty("band_pass_ratio", std::to_string(band_ratio));
    EXPECT_LT(plain_ratio, 2.5);
    EXPECT_GT(band_ratio, 4.0);
    EXPECT_GT(band_ratio, 2.0 * plain_ratio);
}

// The targets, case by case: every found value within its tolerance of the
// correction, the found LUT placing the shared samples within a fifth of a
// pixel (rms) of the correction's, at most 400 LUTs with the rig's own, and
// whole numbers that leave no more displacement than rounding the found
// values. The AVSP rig's valley cases allow 0.05 degree: there a turn of 0.05
// degree moves its samples by a fifth of a pixel, and the residual holds.
struct search_case {
    const char* name;
    synthetic_rig& (*rig)();
    unsigned camera;
    camera_turn turn;
    double angle_tolerance;
    double offset_tolerance;
};

// Test names carry the case; the parameter itself is shown by name only.
void PrintTo(const search_case& c, std::ostream* out) { *out << c.name; }

class RigSearchCase : public testing::TestWithParam<search_case> {};

TEST_P(RigSearchCase, FindsTheCorrectionWithinItsTargets)
{
    SKIP_SEARCH_UNDER_EMULATION();
    const search_case& c = GetParam();
    const synthetic_rig& rig = c.rig();
    camera_search search(rig, c.camera, rig.images(c.camera, c.turn));
    const autotune::tune_result result = search.search();
    const tune_hundredths truth = rig.correction(c.turn);
    RecordProperty("found", autotune::tune_argument(c.camera, result.best));
    RecordProperty("lut_generations", std::to_string(result.all_generations()));
    for (int i = 0; i < autotune::parameter_count; ++i) {
        const auto p = static_cast<autotune::parameter>(i);
        EXPECT_NEAR(autotune::in_units(result.best[static_cast<std::size_t>(i)]),
                    autotune::in_units(truth[static_cast<std::size_t>(i)]),
                    autotune::is_angle(p) ? c.angle_tolerance : c.offset_tolerance)
            << autotune::parameter_name(p);
    }
    EXPECT_LT(search.residual(result.best, truth), 0.2);
    EXPECT_LE(result.all_generations(), autotune::camera_budget);
    EXPECT_LT(result.score_after * 4.0, result.score_before);
    EXPECT_LE(result.whole.best.displacement, result.whole.rounded.displacement);
    EXPECT_EQ(result.whole.best.score, search.score(result.whole.best.values));
}

INSTANTIATE_TEST_SUITE_P(
    SmallRigs, RigSearchCase,
    testing::Values(search_case{"AvspTwoDegreesOfYaw", &synthetic_rig::avsp, 1, {2.0, 0, 0, 0, 0}, 0.03, 0.3},
                    search_case{"AvspTurnWithAnImageShift", &synthetic_rig::avsp, 1, {1.5, -1.0, 0.75, 5.0, 0}, 0.05,
                                0.3},
                    search_case{"PtguiValleyOfTurnAndShift", &synthetic_rig::ptgui, 2, {1.3, -0.7, 0.5, 3.0, 2.0},
                                0.03, 0.3},
                    search_case{"PtguiPitchWithRoll", &synthetic_rig::ptgui, 2, {0, 1.0, 0.5, 0, 0}, 0.03, 0.3}),
    [](const testing::TestParamInfo<search_case>& info) { return std::string(info.param.name); });

TEST(RigSearch, OnlyTheChosenValuesMove)
{
    SKIP_SEARCH_UNDER_EMULATION();
    camera_search rig(synthetic_rig::avsp(), 1, synthetic_rig::avsp().images(1, {1.0, 0, 0, 0, 0}));
    const autotune::tune_result result = rig.search({true, false, false, false, false});
    EXPECT_NEAR(result.best[0] / 100.0, -1.0, 0.02);
    EXPECT_EQ((tune_hundredths{0, result.best[1], result.best[2], result.best[3], result.best[4]}),
              (tune_hundredths{0, 0, 0, 0, 0}));
    EXPECT_EQ(result.stages.size(), 3u); // no offset stage
    EXPECT_EQ(result.whole.best.values, (tune_hundredths{-100, 0, 0, 0, 0}));
}

// Whole numbers where the plain rounding and the score disagree: 1.5
// degrees of yaw and 0.75 of roll lie half-way between whole numbers, and a
// shift of the image makes up for part of a turn. The advice is the setting
// whose LUT places the shared samples nearest the found values' LUT: nearer
// than the plain rounding, and no farther than any lower or upper whole
// neighbour of the found values.
TEST(RigSearch, WholeNumbersNearestTheFoundValuesWhereRoundingAndTheScoreDisagree)
{
    const synthetic_rig& rig = synthetic_rig::avsp();
    const camera_turn turn{1.5, -1.0, 0.75, 5.0, 0};
    camera_search search(rig, 1, rig.images(1, turn));
    const tune_hundredths found = rig.correction(turn);
    autotune::trial_evaluator& trials = search.narrowest();
    std::vector<tune_hundredths> moved;
    for (std::size_t i = 0; i < found.size(); ++i) {
        tune_hundredths values = found;
        values[i] += i < 3 ? 10 : 100;
        moved.push_back(values);
    }
    std::vector<std::vector<uint64_t>> moved_words;
    const std::vector<uint64_t> found_words = search.words(found);
    std::optional<autotune::position_derivatives> derivatives;
    autotune::whole_number_advice advice;
    {
        avs::quiet_standard_output quiet;
        trials.evaluate_words(moved, moved_words);
        derivatives.emplace(trials.seam(), found_words, moved_words, std::vector<double>{0.1, 0.1, 0.1, 1.0, 1.0});
        advice = autotune::advise_whole_numbers(
            trials, {found, found_words, {}, autotune::all_parameters, &*derivatives, 0, 0.5});
    }
    EXPECT_LE(advice.generations, autotune::whole_number_generations);
    EXPECT_EQ(advice.rounded.values, (tune_hundredths{-200, 100, -100, 500, 0}));
    EXPECT_LT(advice.best.displacement, advice.rounded.displacement);
    EXPECT_TRUE(advice.improves);

    const autotune::sample_displacement displacement(trials.seam(), found_words);
    tune_hundredths lowest_score{};
    double lowest = INFINITY;
    for (const int32_t yaw : {-200, -100}) {
        for (const int32_t roll : {-100, 0}) {
            for (const int32_t ox : {400, 500}) {
                const tune_hundredths setting{yaw, 100, roll, ox, 0};
                EXPECT_GE(displacement.rms(search.words(setting)), advice.best.displacement - 1e-9)
                    << autotune::tune_argument(1, setting);
                const double score = search.score(setting);
                if (score < lowest) {
                    lowest = score;
                    lowest_score = setting;
                }
            }
        }
    }
    EXPECT_NE(lowest_score, advice.rounded.values);

    // Values set by hand get the same advice, their derivatives made alike.
    autotune::whole_number_advice at_values;
    {
        avs::quiet_standard_output quiet;
        at_values = autotune::advise_whole_numbers_at(
            trials, found, {}, autotune::value_limits(rig.calibration().width(), rig.calibration().height()));
    }
    EXPECT_EQ(at_values.best.values, advice.best.values);
    EXPECT_DOUBLE_EQ(at_values.best.displacement, advice.best.displacement);
    EXPECT_EQ(at_values.improves, advice.improves);
}

// The check names exactly the camera that moved, by a quarter degree or two
// pixels, on the small rig (where a quarter degree moves the seams by about a
// pixel), and none of an untouched rig.
TEST(RigCheck, NamesTheCameraThatMovedAndNoneOfAnUntouchedRig)
{
    SKIP_SEARCH_UNDER_EMULATION();
    const synthetic_rig& rig = synthetic_rig::avsp();
    struct check_case {
        std::vector<rgb_image> images;
        std::vector<unsigned> expected;
    };
    const check_case cases[] = {
        {rig.untouched(), {}},
        {rig.images(2, {0.25, 0, 0, 0, 0}), {2}},
        {rig.images(0, {0, 0, 0, 0, 2.0}), {0}},
    };
    const int width = rig.calibration().width();
    for (const check_case& c : cases) {
        const auto bands = avs::camera_band_images(c.images, autotune::search_bands(width),
                                                        static_cast<int>(autotune::seam_margin(width)), 0);
        avs::quiet_standard_output quiet;
        std::vector<autotune::lut_words> luts;
        rig.generator().generate_rig(preview_test::test_distance, luts);
        const autotune::rig_check check =
            autotune::check_rig(rig.generator(), luts, rig.calibration().cameras(), bands, preview_test::test_distance, 0);
        EXPECT_EQ(check.out_of_tune, c.expected);
        for (const autotune::camera_check& camera : check.cameras) {
            const bool moved = std::find(c.expected.begin(), c.expected.end(), camera.camera) != c.expected.end();
            if (moved) {
                EXPECT_GT(camera.gain, 1.5 * autotune::out_of_tune_gain) << camera.camera;
            } else {
                EXPECT_LT(camera.gain, autotune::out_of_tune_gain / 1.5) << camera.camera;
            }
        }
    }
}

// A trial generates only the words the seam score reads: they are the words
// of the generator's own whole LUT there (a request of its own, the generator
// drawing the mask), and so is the score.
TEST(RigSearch, PartialTrialIsTheGeneratorsWholeLut)
{
    const synthetic_rig& rig = synthetic_rig::avsp();
    camera_search search(rig, 1, rig.untouched());
    const tune_hundredths values{-123, 45, 67, 890, -1200};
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
    request.fine_tuning.adjust[1] = ot_avs_adjust{1, values[0], values[1], values[2], values[3], values[4]};
    uint64_t addresses[OT_AVS_MAX_CAMERA_NUM] = {};
    addresses[1] = reinterpret_cast<uintptr_t>(direct.data());
    const autotune::camera_seam& seam = search.trials->seam(autotune::narrowest_search_band);
    const std::vector<uint32_t>& positions = seam.word_positions();
    std::vector<uint64_t> partial(positions.size());
    {
        avs::quiet_standard_output quiet;
        rig.generator().generate_camera_words(1, values, preview_test::test_distance, positions, partial.data());
        ASSERT_EQ(hi_mpi_avs_lut_generate(&request, addresses), 0);
    }
    ASSERT_GT(positions.size(), 10000u);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        ASSERT_EQ(partial[i], direct[positions[i]]) << "word " << positions[i];
    }
    const autotune::seam_scores from_partial = seam.score_words(partial.data());
    const autotune::seam_scores from_whole = seam.score(direct);
    EXPECT_EQ(from_partial.per_band, from_whole.per_band);
    EXPECT_EQ(from_partial.pairs, from_whole.pairs);
}

TEST(RigSearch, ResultDoesNotDependOnThreads)
{
    SKIP_SEARCH_UNDER_EMULATION();
    const synthetic_rig& rig = synthetic_rig::avsp();
    const std::vector<rgb_image> images = rig.images(1, {0.5, 0, 0, 0, 0});
    camera_search many(rig, 1, images, 0);
    camera_search one(rig, 1, images, 1);
    const autotune::free_parameters angles{true, true, true, false, false};
    const autotune::tune_result a = many.search(angles);
    const autotune::tune_result b = one.search(angles);
    EXPECT_EQ(a.best, b.best);
    EXPECT_EQ(a.score_after, b.score_after);
    EXPECT_EQ(a.generations, b.generations);
    EXPECT_EQ(a.whole.best.values, b.whole.best.values);
}

// A server stops a long search with a flag: the watch made of it ends the
// search at the next LUT it asks for, through search_cancelled.
TEST(RigSearch, CancelFlagEndsTheSearchAtItsNextLut)
{
    const synthetic_rig& rig = synthetic_rig::avsp();
    std::atomic<bool> cancel{false};
    const autotune::lut_generator generator(rig.calibration(), AVS_LUT_ACCURACY_HIGH, autotune::cancel_when(cancel));
    const int width = rig.calibration().width();
    const auto bands = avs::camera_band_images(rig.images(1, {1.0, 0, 0, 0, 0}), autotune::search_bands(width),
                                               static_cast<int>(autotune::seam_margin(width)), 0);
    avs::quiet_standard_output quiet;
    std::vector<autotune::lut_words> luts;
    generator.generate_rig(preview_test::test_distance, luts);
    autotune::camera_trials trials(generator, 1, luts, bands, preview_test::test_distance, 1);
    autotune::tune_search_settings settings;
    settings.width = width;
    settings.height = rig.calibration().height();
    unsigned long asked_at_cancel = 0;
    EXPECT_THROW(autotune::search_tuning(trials, settings,
                                         [&](const autotune::stage_report&) {
                                             asked_at_cancel = generator.generations();
                                             cancel = true;
                                         }),
                 autotune::search_cancelled);
    EXPECT_GT(asked_at_cancel, 0u);
    EXPECT_EQ(generator.generations(), asked_at_cancel + 1);
}

TEST(RigSearch, StitchingDistanceOfTheScene)
{
    SKIP_SEARCH_UNDER_EMULATION();
    const synthetic_rig& rig = synthetic_rig::avsp();
    const int width = rig.calibration().width();
    const auto bands = avs::camera_band_images(rig.untouched(), autotune::search_bands(width),
                                                    static_cast<int>(autotune::seam_margin(width)), 0);
    avs::quiet_standard_output quiet;
    const autotune::distance_result result =
        autotune::search_distance(rig.generator(), bands,
                                  {AVS_LUT_ACCURACY_HIGH, 2, autotune::seam_margin(width),
                                   avs::pixel_centres_of(AVS_TYPE_AVSP), {}},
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
