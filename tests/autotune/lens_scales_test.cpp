// Each camera's bands follow its lens: a rig that mixes a 90-degree pinhole
// with fisheyes scales the pinhole's bands by how much finer it resolves the
// seams, while a rig of one kind of lens keeps the bands of its image width.
#include "autotune_search/lens_scales.h"
#include "autotune_search/lut_generation.h"
#include "rig/calibration_rig.h"
#include "rig/quiet_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<double> rig_pixels_per_degree(const std::string& calibration)
{
    avs::quiet_standard_output quiet;
    const avs::calibration_rig rig(AVS_TYPE_AVSP, calibration, 2.0f);
    const autotune::lut_generator generator(rig, AVS_LUT_ACCURACY_HIGH);
    std::vector<autotune::lut_words> luts;
    generator.generate_rig(2.0f, luts);
    return autotune::seam_pixels_per_degree(luts, rig.width(), rig.height(), AVS_LUT_ACCURACY_HIGH);
}

TEST(LensScales, APinholeAmongFisheyesGetsBandsOfItsOwnScale)
{
    // Camera 0: 2688 px over 90 degrees; cameras 1-3: 2688 px over 190-200.
    const std::vector<double> mixed = rig_pixels_per_degree(AVS_TESTS_DIR "/autotune/mixed_lenses_2688x1520.cal");
    ASSERT_EQ(mixed.size(), 4u);
    const std::vector<double> scales = autotune::lens_band_scales(mixed);
    EXPECT_GT(scales[0], 2.0);
    EXPECT_LT(scales[0], 3.0);
    for (int camera = 1; camera < 4; ++camera) {
        EXPECT_NEAR(scales[static_cast<std::size_t>(camera)], 1.0, 0.1) << camera;
    }

    // Four fisheyes of one kind: within the factor between two bands.
    const std::vector<double> alike = rig_pixels_per_degree(AVS_TESTS_DIR "/preview/rig_720x540.cal");
    ASSERT_EQ(alike.size(), 4u);
    for (const double camera : alike) {
        EXPECT_NEAR(camera, alike[0], 0.1 * alike[0]);
    }
    EXPECT_EQ(autotune::lens_band_scales(alike), std::vector<double>(4, 1.0));
}

TEST(LensScales, ScaledOnlyBeyondTheFactorBetweenTwoBands)
{
    EXPECT_EQ(autotune::lens_band_scales({10.0, 14.0, 12.0}), std::vector<double>(3, 1.0));
    EXPECT_EQ(autotune::lens_band_scales({30.0, 10.0, 12.0}), (std::vector<double>{2.5, 10.0 / 12.0, 1.0}));
    // A camera that shares nothing has no scale of its own to go by.
    EXPECT_EQ(autotune::lens_band_scales({30.0, 0.0, 12.0}), std::vector<double>(3, 1.0));
}

} // namespace
