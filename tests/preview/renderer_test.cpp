// The renderer: sample points worked by hand, positions at the camera
// borders against the LUT words themselves, one camera rendered against its
// model's own equations, synthetic rigs rendered back into the scene they
// were made from, and the panorama kept camera by camera.
#include "one_camera_rigs.h"
#include "stitch_view/panorama_layers.h"
#include "stitch_view/renderer.h"
#include "synthetic_rig.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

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
    // Camera 1: three words in the image with weight 1023, the fourth clamped
    // by the encoder (weight 0, its position unusable): weight 0.92 x 1023 =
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
    const rig_pictures rig(luts, images, pixel_centres::at_half);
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
    const rgb_image picture = render_panorama(luts, images, view, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half);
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
        const pixel_centres centres = pixel_centres_of(source.type);
        const rgb_image render = render_panorama(luts, images, view, AVS_LUT_ACCURACY_HIGH, centres, 3);
        double covered = 0.0;
        const double error = mean_error_against_scene(render, scene, 60.0, covered);
        EXPECT_GT(covered, 0.99);
        // Resampling the pattern's sharp lines twice costs about 3; a slip of
        // half a camera pixel or half a grid step raises it to 5 and more.
        EXPECT_LT(error, 3.6);

        panorama_view small = view;
        small.width = 256;
        small.height = 128;
        EXPECT_EQ(render_panorama(luts, images, small, AVS_LUT_ACCURACY_HIGH, centres, 1).pixels,
                  render_panorama(luts, images, small, AVS_LUT_ACCURACY_HIGH, centres, 4).pixels);
    }
}

// The position of a camera comes from every one of the four samples whose
// position the camera model put there, up to and beyond the image border;
// only a sample the encoder clamped or one thrown far off the image is left
// out. The point of BlendsOneSamplePointAsWorkedByHand, its fourth sample
// (factor 0.08) moved about.
TEST(Renderer, PositionLeavesOutOnlyUnusableSamples)
{
    const grid_position position = locate_on_cube({1, 0.2, -0.1}, AVS_LUT_ACCURACY_HIGH);
    const std::size_t corners[4] = {lut_sample_index(0, 115, 153), lut_sample_index(0, 115, 154),
                                    lut_sample_index(0, 116, 153), lut_sample_index(0, 116, 154)};
    struct fourth_sample {
        const char* name;
        int width;
        int height;
        double x;
        double y;
        bool used;
    };
    const fourth_sample cases[] = {
        {"just beyond the right border", 8, 6, 8.6, 4.2, true},
        {"beyond the bottom border", 8, 6, 6.0, 7.5, true},
        {"nearly an image width off to the left", 8, 6, -7.9, 4.0, true},
        {"farther off than the image's width", 8, 6, -8.1, 4.0, false},
        {"farther below than the image's height", 8, 6, 6.0, 12.1, false},
        {"column clamped by the encoder, in reach of a large image", 6000, 4000, 8191.0, 4.0, false},
        {"row clamped by the encoder, in reach of a large image", 6000, 6000, 6.0, 8191.0, false},
        {"just short of the clamp", 6000, 4000, 8190.5, 4.0, true},
    };
    for (const fourth_sample& c : cases) {
        SCOPED_TRACE(c.name);
        camera_lut lut;
        lut.set(corners[0], {5, 3, 1023});
        lut.set(corners[1], {6, 3, 1023});
        lut.set(corners[2], {5, 4, 1023});
        lut.set(corners[3], {c.x, c.y, 0});
        const lut_lookup lookup = interpolate_lut(lut, position, c.width, c.height);
        ASSERT_TRUE(lookup.placed);
        EXPECT_NEAR(lookup.weight, 0.92 * 1023, 1e-9);
        if (c.used) {
            EXPECT_NEAR(lookup.x, 4.72 + 0.08 * c.x, 1e-3);
            EXPECT_NEAR(lookup.y, 3.08 + 0.08 * c.y, 1e-3);
        } else {
            EXPECT_NEAR(lookup.x, 4.72 / 0.92, 1e-9);
            EXPECT_NEAR(lookup.y, 3.08 / 0.92, 1e-9);
        }
    }
}

namespace {

// A LUT word read straight from its bits: x in bits 63..37 and y in 36..10,
// 27-bit two's complement in 1/8192 pixel, the weight in bits 9..0.
struct word_sample {
    std::int64_t x_fixed;
    std::int64_t y_fixed;
    int weight;

    double x() const { return static_cast<double>(x_fixed) / 8192.0; }
    double y() const { return static_cast<double>(y_fixed) / 8192.0; }
};

word_sample read_word(std::uint64_t word)
{
    constexpr std::uint64_t field = (std::uint64_t{1} << 27) - 1;
    constexpr std::int64_t sign = std::int64_t{1} << 26;
    const auto signed_field = [&](std::uint64_t bits) { return static_cast<std::int64_t>(bits ^ sign) - sign; };
    return {signed_field(word >> 37 & field), signed_field(word >> 10 & field), static_cast<int>(word & 0x3ff)};
}

// The word of sample (face, t, m) among a LUT's words: faces 0..2 in the
// first half, in blocks of four rows of 8-column tiles, a zero block after
// every third face's block.
std::uint64_t word_of(const preview_test::lut_buffer& words, int face, int t, int m)
{
    return words[static_cast<std::size_t>(262144 * (face / 3) + 4096 * (t / 4) + 1024 * (face % 3) + 32 * (m / 8) +
                                          8 * (t % 4) + m % 8)];
}

// The generator's reading: column trunc(x) and row trunc(y) in the image.
bool in_image(const word_sample& sample, int width, int height)
{
    return std::trunc(sample.x()) >= 0 && std::trunc(sample.x()) < width && std::trunc(sample.y()) >= 0 &&
           std::trunc(sample.y()) < height;
}

// Unusable, as the renderer documents it: a coordinate at the encoder's
// extremes, or outside the image and farther off it than its own size.
bool usable(const word_sample& sample, int width, int height)
{
    const auto extreme = [](std::int64_t fixed) { return fixed == -67108863 || fixed == 67100672; };
    if (in_image(sample, width, height)) {
        return true;
    }
    return !extreme(sample.x_fixed) && !extreme(sample.y_fixed) && sample.x() > -width && sample.x() < 2 * width &&
           sample.y() > -height && sample.y() < 2 * height;
}

} // namespace

// Where a camera's image ends, the grid cells that straddle its border mix
// samples in the image with samples just outside it. The position there is
// the bilinear mean of all four samples, worked out here from the LUT words
// themselves, for both accuracies and both model families; only a lens whose
// valid radius ends inside the image has samples next to it that are
// unusable (thrown a thousand times off), and there the others make the
// position.
TEST(Renderer, BorderPositionsAreTheMeanOfTheFourSamples)
{
    const avs_test::temporary_directory dir;
    const std::string lens_edge = (dir.path() / "lens_edge.pts").string();
    // b = -0.2: the radial polynomial stops growing at 1.41 half-heights,
    // about 305 pixels from the centre of a 720-pixel-wide image.
    std::ofstream(lens_edge) << "p f2 w4000 h2000 v360\n#-imgfile 720 540 \"front.jpg\"\n"
                                "o f3 y0 r0 p0 v200 a0 b-0.2 c0 d0 e0 g0 t0\n";
    struct border_case {
        const char* name;
        ot_avs_type type;
        std::string calibration;
        bool lens_ends_in_image;
    };
    const border_case rigs[] = {
        {"avsp rig", AVS_TYPE_AVSP, preview_test::avsp_test_rig().calibration, false},
        {"ptgui rig", AVS_TYPE_PTGUI, preview_test::ptgui_test_rig().calibration, false},
        {"lens edge inside the image", AVS_TYPE_PTGUI, lens_edge, true},
    };
    const double fractions[] = {0.25, 0.75};
    for (const border_case& rig : rigs) {
        for (const ot_avs_lut_accuracy accuracy : {AVS_LUT_ACCURACY_HIGH, AVS_LUT_ACCURACY_LOW}) {
            SCOPED_TRACE(std::string(rig.name) + (accuracy == AVS_LUT_ACCURACY_HIGH ? ", high" : ", low"));
            const std::vector<preview_test::lut_buffer> words =
                preview_test::generate_lut_words(rig.type, rig.calibration, preview_test::test_distance, accuracy);
            const std::vector<camera_lut> luts = preview_test::decode_luts(words);
            const int width = preview_test::small_width;
            const int height = preview_test::small_height;
            const lut_face_span span = lut_face_span_of(accuracy);
            long points = 0;
            long unplaced = 0;
            long with_unusable = 0;
            double position_error = 0.0;
            double weight_error = 0.0;
            for (std::size_t camera = 0; camera < words.size(); ++camera) {
                for (int face = 0; face < lut_face_count; ++face) {
                    for (int t = span.first; t < span.last; ++t) {
                        for (int m = span.first; m < span.last; ++m) {
                            const word_sample corner[4] = {read_word(word_of(words[camera], face, t, m)),
                                                           read_word(word_of(words[camera], face, t, m + 1)),
                                                           read_word(word_of(words[camera], face, t + 1, m)),
                                                           read_word(word_of(words[camera], face, t + 1, m + 1))};
                            const bool weighted = std::any_of(std::begin(corner), std::end(corner),
                                                              [](const word_sample& s) { return s.weight > 0; });
                            const bool straddles =
                                std::any_of(std::begin(corner), std::end(corner),
                                            [&](const word_sample& s) { return !in_image(s, width, height); });
                            if (!weighted || !straddles) {
                                continue;
                            }
                            for (const double at : fractions) {
                                for (const double am : fractions) {
                                    const double factor[4] = {(1 - at) * (1 - am), (1 - at) * am, at * (1 - am),
                                                              at * am};
                                    double weight = 0.0;
                                    double x = 0.0;
                                    double y = 0.0;
                                    double usable_factor = 0.0;
                                    for (int i = 0; i < 4; ++i) {
                                        weight += factor[i] * corner[i].weight;
                                        if (usable(corner[i], width, height)) {
                                            usable_factor += factor[i];
                                            x += factor[i] * corner[i].x();
                                            y += factor[i] * corner[i].y();
                                        }
                                    }
                                    if (weight <= 0.0) {
                                        continue;
                                    }
                                    ++points;
                                    with_unusable += usable_factor < 1.0 - 1e-12;
                                    const lut_lookup lookup =
                                        interpolate_lut(luts[camera], {face, t + at, m + am}, width, height);
                                    if (!lookup.placed) {
                                        ++unplaced;
                                        continue;
                                    }
                                    position_error = std::max({position_error, std::abs(lookup.x - x / usable_factor),
                                                               std::abs(lookup.y - y / usable_factor)});
                                    weight_error = std::max(weight_error, std::abs(lookup.weight - weight));
                                }
                            }
                        }
                    }
                }
            }
            EXPECT_GT(points, 1000);
            EXPECT_EQ(unplaced, 0);
            // Positions are kept in single precision: a tenth of a thousandth
            // of a pixel at 720.
            EXPECT_LT(position_error, 1e-3);
            EXPECT_LT(weight_error, 1e-9);
            if (rig.lens_ends_in_image) {
                EXPECT_GT(with_unusable, 0);
            } else {
                EXPECT_EQ(with_unusable, 0);
            }
        }
    }
}

// One camera of each model family rendered from a picture whose colour tells
// the position it was read at: every pixel the camera covers shows the
// position its model's own equations give for that direction, read with the
// model's pixel centres (AVSP at i + 0.5, PTGui/Hugin at whole numbers), the
// image border included, to within 8-bit rounding. Half a pixel off, or a
// position pulled in at the border, shows as an error of a level and more.
TEST(Renderer, OneCameraShowsWhereItsModelPutsEveryDirection)
{
    const avs_test::temporary_directory dir;
    const int width = preview_test::small_width;
    const int height = preview_test::small_height;
    const std::vector<rgb_image> images = {preview_test::coordinate_picture(width, height)};
    for (const preview_test::hand_camera* camera : {&preview_test::panorama_fisheye(), &preview_test::avsp_fisheye()}) {
        const std::string calibration = preview_test::write_calibration(*camera, dir.path());
        const double first_centre = camera->type == AVS_TYPE_AVSP ? 0.5 : 0.0;
        for (const ot_avs_lut_accuracy accuracy : {AVS_LUT_ACCURACY_HIGH, AVS_LUT_ACCURACY_LOW}) {
            SCOPED_TRACE(std::string(camera->name) + (accuracy == AVS_LUT_ACCURACY_HIGH ? ", high" : ", low"));
            const std::vector<camera_lut> luts = preview_test::decode_luts(
                preview_test::generate_lut_words(camera->type, calibration, preview_test::test_distance, accuracy));
            panorama_view view;
            view.width = 1440;
            view.height = 720;
            view.frame = frame_of(camera->type);
            const rgb_image render =
                render_panorama(luts, images, view, accuracy, pixel_centres_of(camera->type), 4);
            const view_mapping mapping(view);
            long covered = 0;
            long missed = 0;
            long stray = 0;
            double largest_error = 0.0;
            double error_sum = 0.0;
            for (int row = 0; row < view.height; ++row) {
                for (int column = 0; column < view.width; ++column) {
                    Eigen::Vector3d direction;
                    ASSERT_TRUE(mapping.pixel_direction(column, row, direction));
                    const Eigen::Vector2d index = camera->position(direction) - Eigen::Vector2d::Constant(first_centre);
                    const std::uint8_t* pixel = render.pixel(column, row);
                    const bool well_inside =
                        index.x() >= 2 && index.x() <= width - 3 && index.y() >= 2 && index.y() <= height - 3;
                    if (pixel[2] == 0) {
                        missed += well_inside;
                        continue;
                    }
                    ++covered;
                    const bool near_image =
                        index.x() > -8 && index.x() < width + 8 && index.y() > -8 && index.y() < height + 8;
                    stray += !near_image;
                    // Beyond the outermost pixel centres the edge pixels repeat.
                    const double red = preview_test::triangle_wave(std::clamp(index.x(), 0.0, width - 1.0));
                    const double green = preview_test::triangle_wave(std::clamp(index.y(), 0.0, height - 1.0));
                    const double red_error = std::abs(pixel[0] - red);
                    const double green_error = std::abs(pixel[1] - green);
                    largest_error = std::max({largest_error, red_error, green_error});
                    error_sum += red_error + green_error;
                }
            }
            EXPECT_GT(covered, 100000);
            EXPECT_EQ(missed, 0);
            EXPECT_EQ(stray, 0);
            EXPECT_LT(largest_error, 0.6);
            EXPECT_LT(error_sum / (2.0 * covered), 0.3);
        }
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
            panorama_layers layers(view, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half, 4, threads);
            for (unsigned camera = 0; camera < 4; ++camera) {
                layers.update(camera, luts[camera], images[camera]);
            }
            EXPECT_EQ(layers.picture().pixels, render_panorama(luts, images, view, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half).pixels);
            std::vector<camera_lut> moved = luts;
            moved[1] = turned;
            layers.update(1, moved[1], images[1]);
            EXPECT_EQ(layers.picture().pixels, render_panorama(moved, images, view, AVS_LUT_ACCURACY_HIGH, pixel_centres::at_half).pixels);
        }
    }
}
