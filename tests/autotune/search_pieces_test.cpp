// The pieces of the search on their own: the simplex, the whole-number
// settings, the band-pass filter, the LUT word decoding.
#include "autotune_search/nelder_mead.h"
#include "autotune_search/whole_number_advice.h"
#include "seam_score/band_pass.h"
#include "seam_score/band_stack.h"
#include "seam_score/camera_seam.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using autotune::point;

// A long narrow valley along (1, 1): the shape a turn and a shift make.
double valley(const point& p)
{
    const double along = p[0] + p[1] - 1.0;
    const double across = p[0] - p[1] - 0.4;
    return along * along + 400.0 * across * across + 0.5;
}

TEST(NelderMead, FindsTheFloorOfANarrowValleyTheSameWayEveryTime)
{
    int batches = 0;
    const autotune::batch_objective objective = [&](const std::vector<point>& points) {
        ++batches;
        std::vector<double> values;
        for (const point& p : points) {
            values.push_back(valley(p));
        }
        return values;
    };
    autotune::simplex_settings settings;
    settings.steps = {1.0, 1.0};
    settings.tolerance = {1e-6, 1e-6};
    settings.max_evaluations = 2000;
    const autotune::simplex_result first = autotune::nelder_mead(objective, {5.0, -3.0}, settings);
    EXPECT_TRUE(first.converged);
    EXPECT_NEAR(first.best[0], 0.7, 1e-4);
    EXPECT_NEAR(first.best[1], 0.3, 1e-4);
    EXPECT_NEAR(first.value, 0.5, 1e-8);
    const autotune::simplex_result again = autotune::nelder_mead(objective, {5.0, -3.0}, settings);
    EXPECT_EQ(again.best, first.best);
    EXPECT_EQ(again.evaluations, first.evaluations);

    settings.max_evaluations = 20;
    const autotune::simplex_result cut = autotune::nelder_mead(objective, {5.0, -3.0}, settings);
    EXPECT_FALSE(cut.converged);
    EXPECT_LE(cut.evaluations, 20u + 2u); // a batch is never cut short
}

TEST(WholeNumbers, SettingsAroundTheFoundValuesAsTheFrontEndTakesThem)
{
    using autotune::tune_hundredths;
    // A free value: the whole numbers from one below its lower whole
    // neighbour to one above its upper one; a whole one: itself and one either
    // way; values not searched cut toward zero.
    EXPECT_EQ(autotune::whole_number_settings({-150, 199, -199, 50, 0}, {true, false, false, false, false}),
              (std::vector<tune_hundredths>{{-300, 100, -100, 0, 0},
                                            {-200, 100, -100, 0, 0},
                                            {-100, 100, -100, 0, 0},
                                            {0, 100, -100, 0, 0}}));
    const auto both = autotune::whole_number_settings({200, 1, 0, 0, 0}, {true, true, false, false, false});
    ASSERT_EQ(both.size(), 3u * 4u);
    EXPECT_EQ(both.front(), (tune_hundredths{100, -100, 0, 0, 0}));
    EXPECT_EQ(both[1], (tune_hundredths{100, 0, 0, 0, 0}));
    EXPECT_EQ(both.back(), (tune_hundredths{300, 200, 0, 0, 0}));
}

autotune::plane pattern(int width, int height, double gain, double level)
{
    autotune::plane image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at(x, y) = static_cast<float>(level + gain * (std::sin(x * 0.7) * std::cos(y * 0.45) + 0.002 * x * y));
        }
    }
    return image;
}

TEST(BandPass, KeepsStructureAndDropsLevelAndGain)
{
    const autotune::band scales{1.0, 4.0};
    const int margin = 8;
    autotune::plane a = avs::band_pass(pattern(96, 64, 1.0, 0.0), scales);
    autotune::plane b = avs::band_pass(pattern(96, 64, 3.0, 120.0), scales);
    avs::normalise_contrast(a, margin);
    avs::normalise_contrast(b, margin);
    double structure = 0.0;
    for (int y = margin; y < 64 - margin; ++y) {
        for (int x = margin; x < 96 - margin; ++x) {
            EXPECT_NEAR(a.at(x, y), b.at(x, y), 1e-3) << x << "," << y;
            structure += a.at(x, y) * a.at(x, y);
        }
    }
    EXPECT_GT(structure, 100.0);

    // A flat picture has no band-pass content, up to the very border.
    autotune::plane flat(40, 30);
    std::fill(flat.values.begin(), flat.values.end(), 77.0f);
    for (const float value : avs::band_pass(flat, scales).values) {
        EXPECT_NEAR(value, 0.0f, 1e-4f);
    }
}

TEST(BandPass, BlurKeepsTheMeanAndSpreadsAPoint)
{
    autotune::plane point_image(41, 41);
    point_image.at(20, 20) = 1000.0f;
    const autotune::plane blurred = avs::gaussian_blur(point_image, 3.0);
    double sum = 0.0;
    double spread = 0.0;
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 41; ++x) {
            sum += blurred.at(x, y);
            spread += blurred.at(x, y) * ((x - 20) * (x - 20));
        }
    }
    EXPECT_NEAR(sum, 1000.0, 0.01);
    // Variance sigma^2, as near as three boxes of odd widths come (8 here).
    EXPECT_NEAR(spread / sum, 9.0, 1.2);
}

// The score reads every band at once from the stack: the values of the
// separate pictures, inside, at the border and beyond it, in either
// pixel-centre convention, all bands or a chosen few.
TEST(BandStack, SamplesEveryBandAsItsOwnPicture)
{
    const std::vector<autotune::plane> bands{pattern(37, 23, 1.0, 0.0), pattern(37, 23, -2.0, 5.0),
                                             pattern(37, 23, 0.5, 1.0)};
    for (const avs::pixel_centres centres : {avs::pixel_centres::at_half, avs::pixel_centres::at_whole}) {
        for (const std::vector<std::size_t>& chosen : {std::vector<std::size_t>{}, std::vector<std::size_t>{2, 0}}) {
            const avs::band_stack stack(bands, chosen, centres);
            for (double y = -1.5; y < 25.0; y += 0.37) {
                for (double x = -2.0; x < 39.0; x += 0.53) {
                    float values[3];
                    stack.sample(x, y, values);
                    for (std::size_t b = 0; b < stack.bands(); ++b) {
                        const autotune::plane& picture = bands[chosen.empty() ? b : chosen[b]];
                        ASSERT_EQ(values[b], avs::sample_bilinear(picture, x, y, centres))
                            << x << "," << y << " band " << b;
                    }
                }
            }
        }
    }
}

TEST(LutWords, DecodedAsTheGeneratorEncodesThem)
{
    // x = 100.25, y = 50.5, weight 1023; x = -0.5, y = 10 (27-bit two's complement).
    const uint64_t inside = (uint64_t{821248} << 37) | (uint64_t{413696} << 10) | 1023u;
    const uint64_t negative = (uint64_t{134213633} << 37) | (uint64_t{81920} << 10);
    const avs::lut_word a = avs::decode_lut_word(inside);
    EXPECT_EQ(a.x, 100.25);
    EXPECT_EQ(a.y, 50.5);
    EXPECT_EQ(a.weight, 1023);
    const avs::lut_word b = avs::decode_lut_word(negative);
    EXPECT_EQ(b.x, -4095.0 / 8192.0);
    EXPECT_EQ(b.y, 10.0);
    EXPECT_EQ(b.weight, 0);
    EXPECT_EQ(avs::lut_word_index(0, 5, 9), 4096u + 32u + 8u + 1u);
    EXPECT_EQ(avs::lut_word_index(3, 0, 0), 262144u);
    EXPECT_EQ(avs::lut_word_index(1, 0, 0), 1024u);
    EXPECT_FALSE(avs::covers(b, 720, 540, 0.0)); // weight 0
    EXPECT_TRUE(avs::covers(a, 720, 540, 50.0));
    EXPECT_FALSE(avs::covers(a, 720, 540, 51.0));
}

} // namespace
