// Completing an image into a camera: distortion and its validity radius,
// crop, shear and the camera matrix.
#include "project_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using std::numbers::pi;

// Selects which pt_cal method completes the image in derive: pts_read_cal for o, pts_param_cal for
// i.
enum class line_kind { o, i };

// An image as it stands before completion, with neutral shear and pan so that each test changes
// only what it examines. The angle of view is held in radians.
pt_cal::image_ fisheye_image(double a, double b, double c)
{
    pt_cal::image_ image;
    image.size = Eigen::RowVector2d(2688, 1520);
    // The fourth coefficient is left at 0 because the model derives it as 1 - a - b - c; b = -0.02
    // alone gives 1.02.
    image.rho = Eigen::RowVector4d(a, b, c, 0);
    image.shear = Eigen::RowVector2d::Zero();
    image.pan = Eigen::RowVector2d::Zero();
    image.projection = 3;
    image.fov = 185 * pi / 180;
    return image;
}

// Takes the image by value, so the caller's copy stays as it was, and returns a reference into
// model.images. The reference is good only while the model lives and no further image is added.
const pt_cal::image_& derive(pt_cal& model, line_kind kind, pt_cal::image_ image,
                             const Eigen::Matrix2d& crop = Eigen::Matrix2d::Zero(), bool cropped = false)
{
    if (kind == line_kind::o) {
        // The o path takes an extra row of five values, which the i path does not have; zeros keep
        // both paths comparable.
        model.pts_read_cal(image, Eigen::RowVectorXd::Zero(5), crop, cropped);
    } else {
        model.pts_param_cal(image, crop, cropped);
    }
    return model.images.back();
}

// Crop matrix from left, right, top, bottom.
Eigen::Matrix2d crop_of(double left, double right, double top, double bottom)
{
    Eigen::Matrix2d crop;
    // Eigen fills row by row, so column 0 holds left and right, column 1 top and bottom, and row 1
    // minus row 0 is the size of the crop.
    crop << left, top, right, bottom;
    return crop;
}

TEST(PtDerivation, ValidityRadiusIsTheFirstPositiveRootOfTheSlope)
{
    struct Case {
        const char* what;
        line_kind kind;
        double a, b, c;
        double d;
        // 0 marks a case without a closed-form radius; the loop then checks the slope at the
        // radius it got.
        double max_radius;
    };
    // The slope is d + 2cr + 3br² + 4ar³, and 1000 is the result when it has no positive root.
    // With c = 0.1 it is 0.9 + 0.2r, whose root -4.5 does not count. With b = -0.02 it is 1.02 -
    // 0.06r², zero at r² = 17. With a = -0.01 it is 1.01 - 0.04r³, zero at the cube root of 25.25.
    const Case cases[] = {
        {"no distortion", line_kind::o, 0, 0, 0, 1, 1000},
        {"no distortion", line_kind::i, 0, 0, 0, 1, 1000},
        {"c only: root -4.5", line_kind::o, 0, 0, 0.1, 0.9, 1000},
        {"b only: roots +-sqrt(17)", line_kind::o, 0, -0.02, 0, 1.02, std::sqrt(17.0)},
        {"b only: roots +-sqrt(17)", line_kind::i, 0, -0.02, 0, 1.02, std::sqrt(17.0)},
        {"a only: one real root of three", line_kind::i, -0.01, 0, 0, 1.01, std::cbrt(1.01 / 0.04)},
        {"mixed, root below 1000", line_kind::i, 0.001, -0.02, 0.01, 1.009, 0},
        // A coefficient of exactly 1e-9: zero for an "o" image, not for an "i" image.
        {"a = -1e-9", line_kind::o, -1e-9, 0, 0, 1 + 1e-9, 1000},
        {"a = -1e-9", line_kind::i, -1e-9, 0, 0, 1 + 1e-9, std::cbrt((1 + 1e-9) / 4e-9)},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.what) + (c.kind == line_kind::o ? " (o)" : " (i)");
        pt_cal model;
        const pt_cal::image_& camera = derive(model, c.kind, fisheye_image(c.a, c.b, c.c));
        EXPECT_EQ(camera.rho, Eigen::RowVector4d(c.a, c.b, c.c, c.d)) << what;
        if (c.max_radius == 0) {
            // Check the defining property instead: the slope vanishes there and not before.
            const double r = camera.max_radius;
            auto slope = [&](double x) { return c.d + 2 * c.c * x + 3 * c.b * x * x + 4 * c.a * x * x * x; };
            EXPECT_LT(r, 1000) << what;
            EXPECT_NEAR(slope(r), 0, 1e-12) << what;
            // Samples 64 steps from 0 up to the radius; a slope at or below 0 on the way would
            // mean that an earlier root was missed.
            for (double x = 0; x < r; x += r / 64) {
                EXPECT_GT(slope(x), 0) << what << " at " << x;
            }
        } else {
            // The tolerance is relative, because the expected radii run from about 3 to 1000.
            EXPECT_NEAR(camera.max_radius, c.max_radius, 1e-9 * c.max_radius) << what;
        }
    }
}

TEST(PtDerivation, CropMovesTheCentreAndSetsTheUsableSize)
{
    struct Case {
        const char* what;
        Eigen::Matrix2d crop;
        bool cropped;
        Eigen::RowVector2d pan;
        Eigen::RowVector2d crop_size;
    };
    // The centre moves by the middle of the crop minus the middle of the image. For 100 to 2600
    // that is 1350 - 1344 = 6, so pan x goes from 4.5 to 10.5. For the third case it is 1000 -
    // 1344 = -344 and 550 - 760 = -210. A crop not flagged as given is ignored altogether.
    const Case cases[] = {
        {"whole image", crop_of(0, 2688, 0, 1520), true, {4.5, -2}, {2688, 1520}},
        {"100 to 2600", crop_of(100, 2600, 0, 1520), true, {10.5, -2}, {2500, 1520}},
        {"off centre both ways", crop_of(0, 2000, 100, 1000), true, {4.5 - 344, -2 - 210}, {2000, 900}},
        {"crop not on this line", crop_of(100, 2600, 0, 1520), false, {4.5, -2}, {2688, 1520}},
    };
    for (line_kind kind : {line_kind::o, line_kind::i}) {
        for (const Case& c : cases) {
            pt_cal::image_ image = fisheye_image(0, 0, 0);
            // A non-zero pan shows that the crop offset is added to it rather than replacing it.
            image.pan << 4.5, -2;
            pt_cal model;
            const pt_cal::image_& camera = derive(model, kind, image, c.crop, c.cropped);
            EXPECT_EQ(camera.pan, c.pan) << c.what;
            EXPECT_EQ(camera.crop_size, c.crop_size) << c.what;
        }
    }
}

TEST(PtDerivation, ShearIsScaledByTheUsableSize)
{
    struct Case {
        const char* what;
        Eigen::RowVector2d size;
        Eigen::Matrix2d crop;
        bool cropped;
        Eigen::Matrix2d expected;
    };
    // The terms cross over: the first shear value, 10, is divided by the height and the second,
    // 20, by the width. Cropping to 100..2600 therefore changes only the second divisor, from 2688
    // to 2500.
    const Case cases[] = {
        {"uncropped", {2688, 1520}, Eigen::Matrix2d::Zero(), false,
         (Eigen::Matrix2d() << 1, 10.0 / 1520, 20.0 / 2688, 1).finished()},
        {"cropped", {2688, 1520}, crop_of(100, 2600, 0, 1520), true,
         (Eigen::Matrix2d() << 1, 10.0 / 1520, 20.0 / 2500, 1).finished()},
        // A side of zero length leaves its term at 0.
        {"no size", {0, 0}, Eigen::Matrix2d::Zero(), false, Eigen::Matrix2d::Identity()},
        {"crop without height", {2688, 1520}, crop_of(100, 2600, 7, 7), true,
         (Eigen::Matrix2d() << 1, 0, 20.0 / 2500, 1).finished()},
    };
    for (const Case& c : cases) {
        pt_cal::image_ image = fisheye_image(0, 0, 0);
        image.size = c.size;
        image.shear << 10, 20;
        pt_cal model;
        EXPECT_EQ(derive(model, line_kind::i, image, c.crop, c.cropped).shear_transform, c.expected) << c.what;
    }
}

TEST(PtDerivation, UnturnedCameraLooksAlongMinusZ)
{
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "i w2688 h1520 f3 v185 y0 p0 r0\n"), 0);
    // With all angles 0 the camera keeps x and reverses y and z, so -z in the rig becomes +z in
    // the camera.
    const Eigen::Matrix3d flip = Eigen::Vector3d(1, -1, -1).asDiagonal();
    const double deviation = (model.images[0].camera_matrix - flip).cwiseAbs().maxCoeff();
    EXPECT_LT(deviation, 1e-11);
    // 1e-10 degree is about 1.7e-12 radian, which lies between the two bounds.
    EXPECT_GT(deviation, 0);  // the 1e-10 degree keeps every camera off the exact axes
}

TEST(PtDerivation, AnglesTurnTheCameraAsDocumented)
{
    // The camera's axis in the rig frame is the direction the camera matrix
    // takes to +z: yaw turns it from -z towards +x, pitch lifts it towards +y.
    struct Case {
        const char* line;
        Eigen::Vector3d axis;
    };
    const double c30 = std::cos(pi / 6);
    const Case cases[] = {
        {"i w2688 h1520 f3 v185 y90 p0 r0", {1, 0, 0}},
        {"i w2688 h1520 f3 v185 y-90 p0 r0", {-1, 0, 0}},
        {"i w2688 h1520 f3 v185 y180 p0 r0", {0, 0, 1}},
        {"i w2688 h1520 f3 v185 y0 p30 r0", {0, 0.5, -c30}},
        {"i w2688 h1520 f3 v185 y90 p30 r0", {c30, 0.5, 0}},
        {"i w2688 h1520 f3 v185 y90 p30 r45", {c30, 0.5, 0}},  // roll turns about the axis itself
    };
    for (const Case& c : cases) {
        pt_cal model;
        ASSERT_EQ(pt_test::load(model, std::string(c.line) + "\n"), 0) << c.line;
        const Eigen::Matrix3d& m = model.images[0].camera_matrix;
        EXPECT_LT((m * c.axis - Eigen::Vector3d(0, 0, 1)).norm(), 1e-11) << c.line;
        // A pure rotation times its transpose is the identity, so this catches any scale or skew
        // that the axis check alone would miss.
        EXPECT_LT((m * m.transpose() - Eigen::Matrix3d::Identity()).norm(), 1e-14) << c.line;
    }
}

TEST(PtDerivation, PositiveRollTurnsTheRightSideToTheTop)
{
    pt_cal model;
    ASSERT_EQ(pt_test::load(model, "i w2688 h1520 f3 v185 y0 p0 r90\n"), 0);
    const Eigen::Vector3d right = model.images[0].camera_matrix * Eigen::Vector3d(1, 0, 0);
    EXPECT_LT((right - Eigen::Vector3d(0, -1, 0)).norm(), 1e-11);  // camera y grows downwards in the image
}

TEST(PtDerivation, ViewpointTurnsAndShiftsOnlyOImages)
{
    const std::string viewpoint = "#-viewpoint 0.1 0.2 0.3 20 10\n#-imgfile 2688 1520\n";
    pt_cal plain;
    // An o line here carries no size, so the #-imgfile line before it supplies one. Both projects
    // put the o image at index 0 and the i image at index 1, with the same angles.
    ASSERT_EQ(pt_test::load(plain, "#-imgfile 2688 1520\no f3 v185 y30 p5 r2\ni w2688 h1520 f3 v185 y30 p5 r2\n"), 0);
    pt_cal viewed;
    ASSERT_EQ(pt_test::load(viewed, viewpoint + "o f3 v185 y30 p5 r2\ni w2688 h1520 f3 v185 y30 p5 r2\n"), 0);

    // The rightmost matrix acts first: the camera matrix, then the perspective shift, then yaw by
    // 20 and pitch by 10 degrees.
    const Eigen::Matrix3d turn = pt_cal::pitch_matrix(10 * pi / 180) * pt_cal::yaw_matrix(20 * pi / 180);
    const Eigen::Matrix3d perspective = pt_cal::perspective_matrix(0.1, 0.2, 0.3);
    const Eigen::Matrix3d expected = turn * perspective * plain.images[0].camera_matrix;
    EXPECT_LT((viewed.images[0].camera_matrix - expected).cwiseAbs().maxCoeff(), 1e-14);
    // Exact equality, since the viewpoint must not enter the computation for an i image at all.
    EXPECT_EQ(viewed.images[1].camera_matrix, plain.images[1].camera_matrix);
}

TEST(PtDerivation, MatrixBuilders)
{
    const double c = std::cos(0.3);
    const double s = std::sin(0.3);
    // The third argument acts as an exponent: 0.5 scales x and y by exp(-0.5). The shifts are
    // scaled too and differ in sign, -2e for x and +3e for y.
    const double e = std::exp(-0.5);
    EXPECT_EQ(pt_cal::pitch_matrix(0.3), (Eigen::Matrix3d() << 1, 0, 0, 0, c, s, 0, -s, c).finished());
    EXPECT_EQ(pt_cal::yaw_matrix(0.3), (Eigen::Matrix3d() << c, 0, -s, 0, 1, 0, s, 0, c).finished());
    EXPECT_EQ(pt_cal::roll_matrix(0.3), (Eigen::Matrix3d() << c, s, 0, -s, c, 0, 0, 0, 1).finished());
    EXPECT_EQ(pt_cal::perspective_matrix(2, 3, 0.5),
              (Eigen::Matrix3d() << e, 0, -2 * e, 0, e, 3 * e, 0, 0, 1).finished());
    EXPECT_EQ(pt_cal::shear_matrix(Eigen::RowVector2d(0.25, -0.5)), (Eigen::Matrix2d() << 1, 0.25, -0.5, 1).finished());
}

}  // namespace
