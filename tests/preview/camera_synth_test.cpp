// Synthetic camera images: what a camera sees of a scene, where a physical
// turn moves the scene in its image, and parallax at the stitching distance.
#include "input_error/input_error.h"
#include "one_camera_rigs.h"
#include "stitch_view/camera_nuisance.h"
#include "stitch_view/camera_synth.h"
#include "synthetic_rig.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

using namespace avs;
using preview_test::rig_source;

namespace {

// Black scene with a white band 2 degrees wide along the meridian of
// longitude 0 (vertical) or along the equator (horizontal).
rgb_image band_scene(bool vertical)
{
    rgb_image scene(1024, 512);
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x) {
            const double longitude = (x + 0.5) / scene.width * 360.0 - 180.0;
            const double latitude = 90.0 - (y + 0.5) / scene.height * 180.0;
            if (std::abs(vertical ? longitude : latitude) < 1.0) {
                scene.set(x, y, {255, 255, 255});
            }
        }
    }
    return scene;
}

// Brightness-weighted mean position of a camera image along one row or one
// column.
double centroid(const rgb_image& image, bool along_row, int index)
{
    double sum = 0.0;
    double weight = 0.0;
    const int length = along_row ? image.width : image.height;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t* pixel = along_row ? image.pixel(i, index) : image.pixel(index, i);
        sum += pixel[0] * (i + 0.5);
        weight += pixel[0];
    }
    return sum / weight;
}

rgb_image camera_image(const rig_source& source, unsigned camera, const rgb_image& scene_picture,
                       const camera_turn& turn, float distance = preview_test::test_distance)
{
    testing::internal::CaptureStdout();
    calibration_rig rig(source.type, source.calibration, distance);
    testing::internal::GetCapturedStdout();
    return synthesize_camera(rig, camera, equirect_scene(scene_picture, frame_of(source.type)), turn);
}

std::string read_text(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// A turn is physical and in the camera's own terms, whatever the calibration
// type: yaw right moves the scene left, pitch up moves it down, roll
// clockwise turns it counter-clockwise, offsets move it right and down.
TEST(CameraSynth, TurnsMoveTheSceneAsTheCameraWouldSeeIt)
{
    const rgb_image vertical = band_scene(true);
    const rgb_image horizontal = band_scene(false);
    struct turn_case {
        const char* name;
        camera_turn turn;
        bool vertical_band;
        bool along_row; // measure along a row (horizontal motion) or a column
        int offset;     // of that row or column from the image centre
        double low;     // expected motion, pixels
        double high;
    };
    const turn_case cases[] = {
        {"yaw right", {2, 0, 0, 0, 0}, true, true, 0, -11, -4},
        {"pitch up", {0, 2, 0, 0, 0}, false, false, 0, 4, 11},
        {"roll clockwise, above centre", {0, 0, 5, 0, 0}, true, true, -100, -12, -4},
        {"roll clockwise, below centre", {0, 0, 5, 0, 0}, true, true, 100, 4, 12},
        {"offset right", {0, 0, 0, 6, 0}, true, true, 0, 5.5, 6.5},
        {"offset down", {0, 0, 0, 0, -4}, false, false, 0, -4.5, -3.5},
    };
    for (const rig_source& source : {preview_test::avsp_test_rig(), preview_test::ptgui_test_rig()}) {
        const rgb_image straight_vertical = camera_image(source, 0, vertical, {});
        const rgb_image straight_horizontal = camera_image(source, 0, horizontal, {});
        for (const turn_case& c : cases) {
            SCOPED_TRACE(source.calibration + ": " + c.name);
            const rgb_image turned = camera_image(source, 0, c.vertical_band ? vertical : horizontal, c.turn);
            const rgb_image& straight = c.vertical_band ? straight_vertical : straight_horizontal;
            const int index = (c.along_row ? straight.height : straight.width) / 2 + c.offset;
            const double motion = centroid(turned, c.along_row, index) - centroid(straight, c.along_row, index);
            EXPECT_GT(motion, c.low);
            EXPECT_LT(motion, c.high);
        }
    }
}

// Camera centres off the rig origin see the scene sphere from off its centre:
// the image depends on the distance. Centred cameras and the pure rotation
// model do not.
TEST(CameraSynth, ParallaxOnlyForCamerasOffTheOrigin)
{
    const avs_test::temporary_directory dir;
    const std::string centred = dir.path().string() + "/centred.cal";
    {
        std::ofstream file(centred);
        file << std::regex_replace(read_text(preview_test::test_data("rig_720x540.cal")),
                                   std::regex("C_([012]):-?[0-9]+"), "C_$1:0");
    }
    const rig_source off_origin = preview_test::avsp_test_rig();
    const rig_source at_origin{AVS_TYPE_AVSP, centred};
    const rig_source rotation_only = preview_test::ptgui_test_rig();
    const rgb_image& scene = preview_test::test_scene();
    EXPECT_NE(camera_image(off_origin, 1, scene, {}, 0.5f).pixels, camera_image(off_origin, 1, scene, {}, 10.0f).pixels);
    EXPECT_EQ(camera_image(at_origin, 1, scene, {}, 0.5f).pixels, camera_image(at_origin, 1, scene, {}, 10.0f).pixels);
    EXPECT_EQ(camera_image(rotation_only, 1, scene, {}, 0.5f).pixels,
              camera_image(rotation_only, 1, scene, {}, 10.0f).pixels);
}

// Every pixel of a synthetic image shows the scene in the direction its
// model's own equations give for the pixel's centre: at (i + 0.5, j + 0.5)
// for an AVSP camera, at (i, j) for a PTGui/Hugin one, the centres a real
// photo of the rig is read with. The scene's colour tells its position (a
// slope of one level per scene pixel, about three per camera pixel here), so
// half a camera pixel off shows as an error of a level and more.
TEST(CameraSynth, PixelCentresAreWhereTheRigsModelPutsThem)
{
    const avs_test::temporary_directory dir;
    const rgb_image scene_picture = preview_test::coordinate_picture(4096, 2048);
    for (const preview_test::hand_camera* camera : {&preview_test::panorama_fisheye(), &preview_test::avsp_pinhole()}) {
        SCOPED_TRACE(camera->name);
        const rig_source source{camera->type, preview_test::write_calibration(*camera, dir.path())};
        const rgb_image image = camera_image(source, 0, scene_picture, {});
        const double first_centre = camera->type == AVS_TYPE_AVSP ? 0.5 : 0.0;
        const frame_axes axes = axes_of(frame_of(camera->type));
        long seen = 0;
        double largest_error = 0.0;
        double error_sum = 0.0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* pixel = image.pixel(x, y);
                ASSERT_EQ(pixel[2], 255) << x << ", " << y; // every pixel sees the scene
                const Eigen::Vector3d direction = camera->direction({x + first_centre, y + first_centre});
                const Eigen::Vector2d at = equirect_position(direction, axes, scene_picture.width, scene_picture.height);
                // The scene is read with its pixel centres at i + 0.5.
                const double red = preview_test::triangle_wave(at.x() - 0.5);
                const double green = preview_test::triangle_wave(at.y() - 0.5);
                const double error = std::max(std::abs(pixel[0] - red), std::abs(pixel[1] - green));
                largest_error = std::max(largest_error, error);
                error_sum += error;
                ++seen;
            }
        }
        EXPECT_LT(largest_error, 0.75);
        EXPECT_LT(error_sum / static_cast<double>(seen), 0.4);
    }
}

TEST(CameraSynth, SameImageOnAnyNumberOfThreads)
{
    testing::internal::CaptureStdout();
    calibration_rig rig(AVS_TYPE_AVSP, preview_test::test_data("rig_720x540.cal"), 2.0f);
    testing::internal::GetCapturedStdout();
    const equirect_scene scene(preview_test::test_scene(), rig_frame::avsp);
    const camera_turn turn{1.5, -0.5, 0.25, 2, 1};
    EXPECT_EQ(synthesize_camera(rig, 2, scene, turn, 1).pixels, synthesize_camera(rig, 2, scene, turn, 5).pixels);
}

TEST(CameraSynth, RefusesWhatItCannotRender)
{
    EXPECT_THROW(equirect_scene(rgb_image(1, 1), rig_frame::avsp), input_error);
    testing::internal::CaptureStdout();
    calibration_rig rig(AVS_TYPE_AVSP, preview_test::test_data("rig_720x540.cal"), 2.0f);
    testing::internal::GetCapturedStdout();
    EXPECT_THROW(synthesize_camera(rig, 4, equirect_scene(preview_test::test_scene(), rig_frame::avsp)), input_error);
}

TEST(CalibrationRig, RefusesUnusableCalibrations)
{
    const avs_test::temporary_directory dir;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.path().string() + "/" + name) << text;
        return dir.path().string() + "/" + name;
    };
    struct refusal_case {
        std::string path;
        float distance;
        const char* complaint;
    };
    const refusal_case cases[] = {
        {dir.path().string() + "/absent.cal", 2.0f, "cannot read calibration"},
        {write("large.cal", "Width:720 Height:540 Lens:1\nC_0:0 L:0.5\n" + std::string(CALIBRATION_BLOCK_SIZE, ' ')),
         2.0f, "more than the 22528-byte calibration block"},
        {write("empty.cal", ""), 2.0f, "is empty"},
        {write("nine.cal", [] {
             std::string nine;
             for (int camera = 0; camera < 9; ++camera) {
                 nine += "Width:720 Height:540 Lens:1\nC_0:0 L:0.5\n";
             }
             return nine;
         }()),
         2.0f, "describes 9 cameras"},
        {write("lens.cal", "Width:720 Height:540 Lens:7\nC_0:0 L:0.5\n"), 2.0f, "refused by the camera model"},
        {preview_test::test_data("rig_720x540.cal"), 0.25f, "stitching distance"},
    };
    for (const refusal_case& c : cases) {
        testing::internal::CaptureStdout();
        try {
            calibration_rig rig(AVS_TYPE_AVSP, c.path, c.distance);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const input_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.complaint), std::string::npos) << error.what();
        }
        testing::internal::GetCapturedStdout();
    }
}

namespace {

rgb_image grey(int width, int height, float level)
{
    rgb_image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.set(x, y, {level, level, level});
        }
    }
    return image;
}

} // namespace

TEST(CameraNuisance, GainVignettingAndNoise)
{
    rgb_image gained = grey(9, 9, 100);
    camera_nuisance gain;
    gain.gain = {0.5f, 1.0f, 2.0f};
    apply_nuisance(gained, gain, 0);
    EXPECT_EQ(gained.pixel(3, 3)[0], 50);
    EXPECT_EQ(gained.pixel(3, 3)[1], 100);
    EXPECT_EQ(gained.pixel(3, 3)[2], 200);

    rgb_image shaded = grey(101, 101, 200);
    camera_nuisance vignetting;
    vignetting.vignetting = 0.5;
    apply_nuisance(shaded, vignetting, 0);
    EXPECT_EQ(shaded.pixel(50, 50)[0], 200);
    EXPECT_NEAR(shaded.pixel(0, 0)[0], 100, 2);

    camera_nuisance noise;
    noise.noise = 8.0;
    noise.seed = 42;
    rgb_image noisy = grey(200, 200, 128);
    apply_nuisance(noisy, noise, 1);
    double sum = 0.0;
    double squares = 0.0;
    for (std::uint8_t value : noisy.pixels) {
        sum += value - 128.0;
        squares += (value - 128.0) * (value - 128.0);
    }
    const double count = static_cast<double>(noisy.pixels.size());
    EXPECT_NEAR(sum / count, 0.0, 0.3);
    EXPECT_NEAR(std::sqrt(squares / count), 8.0, 0.5);
    rgb_image again = grey(200, 200, 128);
    apply_nuisance(again, noise, 1);
    EXPECT_EQ(again.pixels, noisy.pixels);
    rgb_image other_camera = grey(200, 200, 128);
    apply_nuisance(other_camera, noise, 2);
    EXPECT_NE(other_camera.pixels, noisy.pixels);

    rgb_image unseen(4, 4);
    apply_nuisance(unseen, noise, 0);
    EXPECT_EQ(unseen.pixels, rgb_image(4, 4).pixels);
}
