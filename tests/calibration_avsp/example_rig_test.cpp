// The shipped four-camera rig: it loads, every camera sees its own direction
// near its image centre, neighbours overlap, the horizon is covered all round
// and no sample direction yields a non-finite position.
#include "avs_face_build.h"
#include "generation_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

namespace {

using std::numbers::pi;
constexpr unsigned long CAMERAS = 4;

// A missing file is reported here but doesn't stop the test: the ASSERT macros need a void
// function, so the caller goes on with an empty text and fails further on. Binary mode hands over
// the bytes unchanged.
std::string example_rig_text()
{
    std::ifstream file(AVSP_EXAMPLE_RIG, std::ios::binary);
    EXPECT_TRUE(file.good()) << AVSP_EXAMPLE_RIG;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Half-open ranges, so 2687.9 is inside and 2688 is not. A NaN compares false and counts as
// outside, which is why finiteness has a test of its own.
bool inside(double x, double y) { return x >= 0 && x < 2688 && y >= 0 && y < 1520; }

// The cube faces of the sampling grid, projected through every camera.
struct projected_rig {
    face_set directions;
    // Indexed by camera, face, matrix t and then row m, whose columns 0 and 1 are x and y.
    std::vector<face_set> images;

    explicit projected_rig(float distance)
    {
        avs_face_build(directions, AVS_LUT_ACCURACY_HIGH);
        velorum_cal_file_for_mesh model = loaded_model(example_rig_text(), distance);
        Eigen::VectorXd params;
        for (unsigned long camera = 0; camera < CAMERAS; ++camera) {
            // The new set is filled in place, so its index equals the camera's. Fine tuning is
            // off, hence the empty params.
            model.project(directions, camera, false, params, images.emplace_back());
        }
    }

    bool sees(unsigned long camera, std::size_t f, int t, int m) const
    {
        const Eigen::MatrixXd& positions = images[camera][f][t];
        return inside(positions(m, 0), positions(m, 1));
    }
};

// Built on first use and then shared, because one rig holds 4 * 6 * 256 * 256 = 1,572,864
// positions. It is const, so no test can disturb another.
const projected_rig& rig_at_two_metres()
{
    static const projected_rig rig(2.0f);
    return rig;
}

TEST(ExampleRig, LoadsFourCamerasOfOneSize)
{
    // Starts at a failure value, so a 0 below can only come from the load.
    velorum_status_t status = -1;
    const velorum_cal_file_for_mesh model = loaded_model(example_rig_text(), 2.0f, &status);
    EXPECT_EQ(status, 0);
    // Asserted because the loop indexes the cameras by this count.
    ASSERT_EQ(model.num_cams(), CAMERAS);
    for (unsigned long camera = 0; camera < CAMERAS; ++camera) {
        EXPECT_EQ(model.cam_width(camera), 2688);
        EXPECT_EQ(model.cam_height(camera), 1520);
        EXPECT_EQ(model.cameras[camera].lens, 1);
        // The centres lie on a small ring around the rig origin.
        const Eigen::Vector3d centre(model.camera_params[camera].at(PARAM_C_0),
                                     model.camera_params[camera].at(PARAM_C_1),
                                     model.camera_params[camera].at(PARAM_C_2));
        // Accepts radii from 28.5 to 31.5 calibration units, small beside the 2000 units of a
        // stitching distance of 2.
        EXPECT_NEAR(centre.norm(), 30, 1.5) << camera;
    }
}

TEST(ExampleRig, EachCameraSeesItsDirectionNearTheImageCentre)
{
    // Cameras face +x, +y, -x, -y: faces 0, 2, 1, 3, whose sample (128, 128)
    // is the face axis.
    const std::size_t facing[CAMERAS] = {0, 2, 1, 3};
    const projected_rig& rig = rig_at_two_metres();
    for (unsigned long camera = 0; camera < CAMERAS; ++camera) {
        const Eigen::MatrixXd& positions = rig.images[camera][facing[camera]][128];
        // 1344 and 760 are half of 2688 and 1520. The 30 pixels leave room for a real calibration,
        // whose axes don't hit the centre exactly.
        EXPECT_NEAR(positions(128, 0), 1344, 30) << camera;
        EXPECT_NEAR(positions(128, 1), 760, 30) << camera;
    }
}

TEST(ExampleRig, NeighboursShareSamples)
{
    const projected_rig& rig = rig_at_two_metres();
    for (unsigned long camera = 0; camera < CAMERAS; ++camera) {
        // Wraps round, so camera 3 is paired with camera 0 and the ring is closed.
        const unsigned long next = (camera + 1) % CAMERAS;
        long shared = 0;
        for (std::size_t f = 0; f < 6; ++f) {
            for (int t = 0; t < 256; ++t) {
                for (int m = 0; m < 256; ++m) {
                    shared += rig.sees(camera, f, t, m) && rig.sees(next, f, t, m);
                }
            }
        }
        // A band tens of degrees wide, not a few stray samples.
        EXPECT_GT(shared, 20000) << camera << " and " << next;
    }
}

TEST(ExampleRig, HorizonIsSeenAllRoundByTwoCamerasAtLeast)
{
    // One face with only its first matrix filled stands in for the cube, so the horizon can be
    // sampled evenly in angle.
    face_set horizon(1);
    Eigen::MatrixXd& directions = horizon[0][0];
    directions.resize(720, 3);
    for (int k = 0; k < 720; ++k) {
        // Steps of half a degree with z = 0: k = 180 gives pi / 2, the +y direction.
        directions.row(k) << std::cos(k * pi / 360), std::sin(k * pi / 360), 0;
    }
    const velorum_cal_file_for_mesh model = loaded_model(example_rig_text(), 2.0f);
    std::vector<int> seen(720, 0);
    for (unsigned long camera = 0; camera < CAMERAS; ++camera) {
        // The loaded model is const, so project runs on a copy of it.
        velorum_cal_file_for_mesh copy = model;
        Eigen::VectorXd params;
        face_set images;
        copy.project(horizon, camera, false, params, images);
        for (int k = 0; k < 720; ++k) {
            seen[k] += inside(images[0][0](k, 0), images[0][0](k, 1));
        }
    }
    for (int k = 0; k < 720; ++k) {
        // Checked for each direction by itself, so a single gap fails and is named by its azimuth:
        // k = 181 reads 90.5 degrees.
        EXPECT_GE(seen[k], 2) << "azimuth " << k / 2.0 << " degrees";
    }
}

TEST(ExampleRig, EverySampleHasAFinitePosition)
{
    const projected_rig& rig = rig_at_two_metres();
    for (unsigned long camera = 0; camera < CAMERAS; ++camera) {
        for (std::size_t f = 0; f < 6; ++f) {
            for (int t = 0; t < 256; ++t) {
                // Covers samples behind the camera too: they may lie far outside the image but
                // must stay finite. Stops at the first bad matrix instead of reporting hundreds.
                ASSERT_TRUE(rig.images[camera][f][t].allFinite()) << camera << " face " << f << " matrix " << t;
            }
        }
    }
}

TEST(ExampleRig, GeneratesAWeightedCentreForEveryCamera)
{
    generation_request request(example_rig_text(), CAMERAS, 2.0f);
    testing::internal::CaptureStdout();
    ASSERT_EQ(request.generate(), 0);
    // Empty output shows that no camera was bypassed and no load error was printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const int facing[CAMERAS] = {0, 2, 1, 3};
    for (unsigned long camera = 0; camera < CAMERAS; ++camera) {
        const lut_sample ahead = lut_sample_at(request.luts[camera], facing[camera], 128, 128);
        EXPECT_NEAR(ahead.x, 1344, 30) << camera;
        EXPECT_NEAR(ahead.y, 760, 30) << camera;
        // The weight has 10 bits, so its largest value is 1023; the image centre must come close
        // to that.
        EXPECT_GT(ahead.weight, 900u) << camera;
    }
}

} // namespace
