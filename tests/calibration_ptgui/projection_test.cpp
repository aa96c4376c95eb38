// Projection of sampling directions into a camera image, with and without
// fine tuning: worked positions and the row operations. What every model's
// project owes the generator is checked by the calibration contract.
#include "project_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using std::numbers::pi;

// A fisheye camera of 2688 x 1520 pixels, 185 degrees, no distortion, in a
// 4000-pixel 360-degree panorama.
const std::string fisheye_text =
    "p f2 w4000 h2000 v360\n"
    "i w2688 h1520 f3 v185 y0 p0 r0 a0 b0 c0 d0 e0 g0 t0\n";

// One face whose matrix 0 holds the given directions; the other matrices are empty.
face_set one_face(const Eigen::MatrixXd& directions)
{
    face_set faces(1);
    faces[0][0] = directions;
    return faces;
}

Eigen::MatrixXd rows(std::initializer_list<Eigen::Vector3d> directions)
{
    Eigen::MatrixXd m(directions.size(), 3);
    Eigen::Index i = 0;
    for (const Eigen::Vector3d& d : directions) {
        m.row(i++) = d.transpose();
    }
    return m;
}

Eigen::MatrixXd project_one(pt_cal& model, const Eigen::MatrixXd& directions, bool fine = false,
                            Eigen::VectorXd params = Eigen::VectorXd::Zero(5))
{
    face_set out;
    EXPECT_EQ(model.project(one_face(directions), 0, fine, params, out), 0);
    return out.at(0)[0];
}

TEST(PtProjection, WorkedFisheyeExample)
{
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, fisheye_text), 0);
    const pt_cal::scales s = model.scales_of(model.images[0]);
    EXPECT_NEAR(s.c, 636.62, 0.005);
    EXPECT_NEAR(s.d, 832.49, 0.005);
    EXPECT_NEAR(s.f, 1.30768, 0.000005);

    const double h = std::sqrt(0.5);
    struct Case {
        Eigen::Vector3d direction;
        double x, y;
    };
    const Case cases[] = {
        {{0, 0, -1}, 1343.5, 759.5},   // the optical axis: image centre
        {{h, 0, -h}, 1997.34, 759.5},  // 45 degrees to the right
        {{1, 0, 0}, 2651.18, 759.5},   // 90 degrees to the right
        {{0, 1, 0}, 1343.5, -548.18},  // straight up: above the image
    };
    for (const Case& c : cases) {
        const Eigen::MatrixXd p = project_one(model, rows({c.direction}));
        EXPECT_NEAR(p(0, 0), c.x, 0.005) << c.direction.transpose();
        EXPECT_NEAR(p(0, 1), c.y, 0.005) << c.direction.transpose();
    }
}

TEST(PtProjection, RectilinearCameraUsesTheTangent)
{
    // 90 degrees over 2000 pixels: focal length 1000 pixels.
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "p w4000 h2000 v360\ni w2000 h1000 f0 v90 y0 p0 r0\n"), 0);
    EXPECT_NEAR(model.scales_of(model.images[0]).d, 1000.0, 1e-9);
    const double h = std::sqrt(0.5);
    const Eigen::MatrixXd p = project_one(model, rows({{h, 0, -h}, {1, 0, 0}}));
    EXPECT_NEAR(p(0, 0), 1999.5, 1e-3);  // tan 45 degrees times 1000 right of the centre
    EXPECT_NEAR(p(0, 1), 499.5, 1e-3);
    EXPECT_LT(p(1, 0), -1e6);  // 90 degrees off the axis: thrown far off the image
}

TEST(PtProjection, YawNinetyCentresTheXAxis)
{
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "p f2 w4000 h2000 v360\ni w2688 h1520 f3 v185 y90 p0 r0\n"), 0);
    const Eigen::MatrixXd p = project_one(model, rows({{1, 0, 0}}));
    EXPECT_NEAR(p(0, 0), 1343.5, 1e-6);
    EXPECT_NEAR(p(0, 1), 759.5, 1e-6);
}

TEST(PtProjection, FineTuningYawTurnsLikeTheCamerasYaw)
{
    // A correction of the yaw by -90 degrees brings the direction +x onto the
    // axis of the unturned camera, as a camera yaw of 90 degrees does.
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, fisheye_text), 0);
    Eigen::VectorXd params(5);
    params << 0, -90, 0, 0, 0;
    const Eigen::MatrixXd p = project_one(model, rows({{1, 0, 0}}), true, params);
    EXPECT_NEAR(p(0, 0), 1343.5, 1e-6);
    EXPECT_NEAR(p(0, 1), 759.5, 1e-6);
}

TEST(PtProjection, DistortionStopsAtTheValidityRadius)
{
    // b = -0.05: R'(r) = 1.05 - 0.15 r^2 vanishes at r = sqrt(7), about 138 degrees off the axis.
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "p w4000 h2000 v360\ni w2688 h1520 f3 v185 y0 p0 r0 b-0.05\n"), 0);
    ASSERT_NEAR(model.images[0].max_radius, std::sqrt(7.0), 1e-12);
    auto off_axis = [](double degrees) {
        return Eigen::Vector3d(std::sin(degrees * pi / 180), 0, -std::cos(degrees * pi / 180));
    };
    const Eigen::MatrixXd p = project_one(model, rows({off_axis(130), off_axis(145)}));
    EXPECT_LT(p(0, 0), 2688 + 1000);  // inside the radius: the polynomial
    EXPECT_GT(p(1, 0), 1e5);          // beyond it: scaled by 1000
}

TEST(PtRowOperations, SphereOnTheAxis)
{
    // Straight ahead is the limit of its neighbours, the centre; straight
    // behind lies on the circle of its neighbours, c * pi from the centre.
    const Eigen::MatrixXd s = pt_cal::cartesian_to_sphere_row(rows({{0, 0, 1}, {0, 0, -1}, {1e-9, 0, 1}}), 2.0);
    EXPECT_EQ(s(0, 0), 0.0);
    EXPECT_EQ(s(0, 1), 0.0);
    EXPECT_NEAR(s(1, 0), 2 * pi, 1e-15);
    EXPECT_EQ(s(1, 1), 0.0);
    EXPECT_NEAR(s(2, 0), 2e-9, 1e-20);
}

TEST(PtRowOperations, TangentOverAngleInSinglePrecision)
{
    // The tangent of 0.5 rounded to single precision, over the angle in double precision.
    const double single_precision = double(static_cast<float>(std::tan(0.5))) / 0.5;
    ASSERT_GT(std::abs(single_precision - std::tan(0.5) / 0.5), 1e-9);
    struct Case {
        double theta;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {0.0, 1.0, 0.0},
        {1e-5, 1.0, 0.0},  // not above the threshold
        {0.5, single_precision, 1e-12},
        {pi / 2, -1.456e7, 0.001e7},  // finite: pi / 2 rounds past the pole in single precision
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(pt_cal::safe_tan_theta_over_theta(c.theta), c.expected, c.tolerance) << c.theta;
    }
}

}  // namespace
