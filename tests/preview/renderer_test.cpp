// The renderer: one sample point worked by hand, and synthetic rigs rendered
// back into the scene they were made from.
#include "stitch_view/panorama_layers.h"
#include "stitch_view/renderer.h"
#include "synthetic_rig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace avs;

namespace {

// Red grows by 10 per column, green by 20 per row, blue by `blue_step` per
// column: bilinear samples of it are easy to work out.
rgb_image ramp_image(float blue_step)
{
    rgb_image image(8, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            image.set(x, y, {10.0f * x, 20.0f * y, blue_step * x});
        }
    }
    return image;
}

// Mean absolute difference, over channels and over the pixels of a render
// within a latitude band that some camera covers, against the scene.
double mean_error_against_scene(const rgb_image& render, const rgb_image& scene, double max_latitude,
                                double& covered_share)
{
    double sum = 0.0;
    long count = 0;
    long band = 0;
    for (int y = 0; y < render.height; ++y) {
        const double latitude = 90.0 - (y + 0.5) / render.height * 180.0;
        if (std::abs(latitude) > max_latitude) {
            continue;
        }
        for (int x = 0; x < render.width; ++x) {
            ++band;
            const std::uint8_t* a = render.pixel(x, y);
            const std::uint8_t* b = scene.pixel(x, y);
            if (a[0] == 0 && a[1] == 0 && a[2] == 0) {
                continue; // no camera sees it
            }
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c]));
            }
            ++count;
        }
    }
    covered_share = static_cast<double>(count) / static_cast<double>(band);
    return sum / (3.0 * static_cast<double>(count));
}

} // namespace

// The direction (1, 0.2, -0.1) lies on face 0 (+x) at g_m = 0.2, g_t = -0.1:
// at high accuracy grid column m = 128 + 126 x 0.2 = 153.2 and row
// t = 128 - 126 x 0.1 = 115.4, between samples (115, 153), (115, 154),
// (116, 153), (116, 154) with bilinear factors 0.48, 0.12, 0.32, 0.08.
TEST(Renderer, BlendsOneSamplePointAsWorkedByHand)
{
    const grid_position position = locate_on_cube({1, 0.2, -0.1}, AVS_LUT_ACCURACY_HIGH);
    ASSERT_EQ(position.face, 0);
    EXPECT_NEAR(position.t, 115.4, 1e-12);
    EXPECT_NEAR(position.m, 153.2, 1e-12);
    const std::size_t corners[4] = {lut_sample_index(0, 115, 153), lut_sample_index(0, 115, 154),
                                    lut_sample_index(0, 116, 153), lut_sample_index(0, 116, 154)};

    // Camera 0: the four words at (2, 1), (3, 1), (2, 2), (3, 2), weight 600
    // each: position 0.48 (2, 1) + 0.12 (3, 1) + 0.32 (2, 2) + 0.08 (3, 2) =
    // (2.2, 1.4), weight 600. Its image there (pixel centres at +0.5):
    // red 10 x 1.7 = 17, green 20 x 0.9 = 18, blue 5 x 1.7 = 8.5.
    std::vector<camera_lut> luts(2);
    luts[0].set(corners[0], {2, 1, 600});
    luts[0].set(corners[1], {3, 1, 600});
    luts[0].set(corners[2], {2, 2, 600});
    luts[0].set(corners[3], {3, 2, 600});
    // Camera 1: three words in the image with weight 1023, the fourth far off
    // the image (weight 0, its position unusable): weight 0.92 x 1023 =
    // 941.16; position over the three, (0.48 (5, 3) + 0.12 (6, 3) + 0.32 (5, 4))
    // / 0.92 = (5.130435, 3.347826). Its image: red 10 x 4.630435, green
    // 20 x 2.847826, blue 7 x 4.630435.
    luts[1].set(corners[0], {5, 3, 1023});
    luts[1].set(corners[1], {6, 3, 1023});
    luts[1].set(corners[2], {5, 4, 1023});
    luts[1].set(corners[3], {-8192, 9000, 0});

    const lut_lookup first = interpolate_lut(luts[0], position, 8, 6);
    EXPECT_NEAR(first.x, 2.2, 1e-9);
    EXPECT_NEAR(first.y, 1.4, 1e-9);
    EXPECT_NEAR(first.weight, 600.0, 1e-9);
    const lut_lookup second = interpolate_lut(luts[1], position, 8, 6);
    ASSERT_TRUE(second.placed);
    EXPECT_NEAR(second.x, 4.72 / 0.92, 1e-9);
    EXPECT_NEAR(second.y, 3.08 / 0.92, 1e-9);
    EXPECT_NEAR(second.weight, 941.16, 1e-9);

    const std::vector<rgb_image> images = {ramp_image(5), ramp_image(7)};
    const rig_pictures rig(luts, images);
    double total = 0.0;
    const colour blended = rig.blend(position, total);
    EXPECT_NEAR(total, 1541.16, 1e-9);
    const double x1 = 4.72 / 0.92 - 0.5;
    const double y1 = 3.08 / 0.92 - 0.5;
    const double expected[3] = {
        (600 * 17.0 + 941.16 * 10 * x1) / 1541.16,
        (600 * 18.0 + 941.16 * 20 * y1) / 1541.16,
        (600 * 8.5 + 941.16 * 7 * x1) / 1541.16,
    };
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(blended[c], expected[c], 1e-3) << c;
    }
}

TEST(Renderer, UnseenDirectionsStayBlack)
{
    const std::vector<camera_lut> luts(1);
    const std::vector<rgb_image> images = {ramp_image(5)};
    panorama_view view;
    view.width = 32;
    view.height = 16;
    const rgb_image picture = render_panorama(luts, images, view, AVS_LUT_ACCURACY_HIGH);
    for (std::uint8_t value : picture.pixels) {
        ASSERT_EQ(value, 0);
    }
}

// A render of a synthetic rig reproduces its scene: small mean error over the
// latitudes the cameras see (the poles lie outside the test rigs' view),
// seams included, for both rig frames.
TEST(Renderer, SyntheticRigReproducesItsScene)
{
    for (const preview_test::rig_source& source : {preview_test::avsp_test_rig(), preview_test::ptgui_test_rig()}) {
        SCOPED_TRACE(source.calibration);
        const std::vector<rgb_image> images = preview_test::synthesize_rig(source);
        const std::vector<camera_lut> luts = preview_test::decode_luts(preview_test::generate_lut_words(
            source.type, source.calibration, preview_test::test_distance, AVS_LUT_ACCURACY_HIGH));
        const rgb_image& scene = preview_test::test_scene();
        panorama_view view;
        view.width = scene.width;
        view.height = scene.height;
        view.frame = frame_of(source.type);
        const rgb_image render = render_panorama(luts, images, view, AVS_LUT_ACCURACY_HIGH, 3);
        double covered = 0.0;
        const double error = mean_error_against_scene(render, scene, 60.0, covered);
        EXPECT_GT(covered, 0.99);
        // Resampling the pattern's sharp lines twice costs about 3; a slip of
        // half a camera pixel or half a grid step raises it to 5 and more.
        EXPECT_LT(error, 3.6);

        panorama_view small = view;
        small.width = 256;
        small.height = 128;
        EXPECT_EQ(render_panorama(luts, images, small, AVS_LUT_ACCURACY_HIGH, 1).pixels,
                  render_panorama(luts, images, small, AVS_LUT_ACCURACY_HIGH, 4).pixels);
    }
}

// The panorama kept camera by camera is render_panorama's, pixel for pixel,
// in both projections and for any number of threads, also after one
// camera's layer alone was drawn again for a new LUT.
TEST(Renderer, LayersBlendToTheSamePicture)
{
    const preview_test::rig_source source = preview_test::avsp_test_rig();
    const std::vector<rgb_image> images = preview_test::synthesize_rig(source);
    std::vector<camera_lut> luts = preview_test::decode_luts(preview_test::generate_lut_words(
        source.type, source.calibration, preview_test::test_distance, AVS_LUT_ACCURACY_HIGH));
    const camera_lut turned = preview_test::decode_luts({preview_test::generate_tuned_lut_words(
        source.type, source.calibration, preview_test::test_distance, AVS_LUT_ACCURACY_HIGH, 1, {1.5, 0, 0, 3, 0})})[0];
    for (const panorama_view& view : {panorama_view{projection::equirect, 256, 128, rig_frame::avsp, {}},
                                      panorama_view{projection::cubemap, 200, 150, rig_frame::avsp, {10, 5, 0}}}) {
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(view.width) + " wide, threads " + std::to_string(threads));
            panorama_layers layers(view, AVS_LUT_ACCURACY_HIGH, 4, threads);
            for (unsigned camera = 0; camera < 4; ++camera) {
                layers.update(camera, luts[camera], images[camera]);
            }
            EXPECT_EQ(layers.picture().pixels, render_panorama(luts, images, view, AVS_LUT_ACCURACY_HIGH).pixels);
            std::vector<camera_lut> moved = luts;
            moved[1] = turned;
            layers.update(1, moved[1], images[1]);
            EXPECT_EQ(layers.picture().pixels, render_panorama(moved, images, view, AVS_LUT_ACCURACY_HIGH).pixels);
        }
    }
}
