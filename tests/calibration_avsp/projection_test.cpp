// The AVSP camera: worked pixel positions, the vector helpers and the turns of
// fine tuning. What every model's project owes the generator is checked by
// the calibration contract.
//
// Expected pixel positions were computed with an independent re-derivation of
// the camera equations in plain Python floating point (not from this code);
// the ones the camera's documentation quotes agree with it to 1e-3 pixel.
#include "avsp_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>

namespace {

using std::numbers::pi;
// The expected pixels are written with three decimals. Their rounding takes up to half of this
// tolerance and leaves the other half for the arithmetic.
constexpr double PIXEL_TOLERANCE = 1e-3;

// Returns a copy from a freshly loaded model, so a test can edit its camera without affecting
// others.
parameter_map_for_mesh example_camera() { return loaded_model(TWO_CAMERA_RIG).camera_params[0]; }

// A camera looking straight along +z from the origin, A = O exactly, so that
// a point can lie exactly on its optical axis.
parameter_map_for_mesh camera_along_z()
{
    // The pointing axis is (0, 0, 1), so the z parts of H and V, 1344 and 760, are the pixel of a
    // point on the axis. The entries left out, such as the centre, read as 0.
    return {{PARAM_A_TH, 0}, {PARAM_A_PH, 0}, {PARAM_O_TH, 0}, {PARAM_O_PH, 0},   {PARAM_H_0, 900},
            {PARAM_H_1, 0},  {PARAM_H_2, 1344}, {PARAM_V_0, 0}, {PARAM_V_1, 900}, {PARAM_V_2, 760},
            {PARAM_RHO_1, -0.02}, {PARAM_L, 0.5}};
}

using map_edit = std::function<void(parameter_map_for_mesh&)>;

void unchanged(parameter_map_for_mesh&) {}

// Captures by value, since the edit is stored in the case table and runs long after this call. It
// adds the entry if the map lacks it.
map_edit set(parameter_name_for_mesh_ name, double value)
{
    return [name, value](parameter_map_for_mesh& map) { map[name] = value; };
}

struct worked_case {
    const char* name;
    Eigen::Vector3d point;  // calibration length units; stitching distance 1
    map_edit edit;          // applied to camera 0 of the two-camera rig
    // Also decides the route: cases with fine tuning run only through project, as project_points
    // is given no adjustments.
    bool fine;
    // Pitch, yaw and roll in degrees, then the x and y offsets in pixels.
    std::array<double, 5> params;
    // A rotation vector: its direction is the axis and its length the angle in radians. It is
    // applied to the point before the translation.
    Eigen::Vector3d rotation;
    Eigen::Vector3d translation;
    double u;
    double v;
};

// Lets a failing case be reported by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& stream, const worked_case& c) { return stream << c.name; }

// Must stay above the table: these objects are initialised at run time in the order of their
// definition, and the table copies them.
const Eigen::Vector3d NO_MOVE = Eigen::Vector3d::Zero();
const std::array<double, 5> NO_ADJUSTMENT = {0, 0, 0, 0, 0};

// Some rows can be followed by hand. Pitch 5 moves the forward point down by 78.578 pixels and yaw
// 5 moves it left by the same amount. With L -1 at 90 degrees off axis the radius is 1, distortion
// makes it 0.98, and 1344 + 900 * 0.98 = 2226. In the last rotation case (0, -500, 300) turns to
// (500, 0, 300) and then moves to (1000, 0, 300); translating first would end at another pixel.
const worked_case WORKED_CASES[] = {
    {"forward axis lands on the image centre", {1000, 0, 0}, unchanged, false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE,
     1344.000, 760.000},
    {"point up and to the left", {1000, 500, 300}, unchanged, false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE, 929.304,
     511.182},
    {"point to the right", {1000, -800, 0}, unchanged, false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE, 1969.190, 760.000},
    {"unit input row at distance 1", {800, 500, 300}, unchanged, false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE, 845.461,
     460.877},
    {"pinhole with L 1 and no distortion",
     {1000, 500, 300},
     [](parameter_map_for_mesh& map) {
         // Leaves plain perspective division: 1344 - 900 * 500 / 1000 = 894 and 760 - 900 * 300 /
         // 1000 = 490.
         map[PARAM_L] = 1;
         map[PARAM_RHO_1] = 0;
     },
     false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE, 894.000, 490.000},
    {"missing optical axis reads as +z",
     {1000, 0, 0},
     [](parameter_map_for_mesh& map) {
         // The optical axis now differs from the pointing axis, and the point is 90 degrees off
         // it. The radius is tan(45 degrees) / 0.5 = 2, distorted to 2 * (1 - 0.02 * 4) = 1.84,
         // which gives 760 - 900 / 1.84 = 270.870.
         map.erase(PARAM_O_TH);
         map.erase(PARAM_O_PH);
     },
     false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE, 1344.000, 270.870},
    {"negative L inside the field", {1000, 500, 300}, set(PARAM_L, -1), false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE,
     957.232, 527.939},
    {"negative L at 90 degrees off axis", {0, -1000, 0}, set(PARAM_L, -1), false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE,
     2226.000, 760.000},
    {"negative L beyond 90 degrees is held at 90", {-500, -1000, 0}, set(PARAM_L, -1), false, NO_ADJUSTMENT, NO_MOVE,
     NO_MOVE, 2226.000, 760.000},
    {"L 0 is equidistant", {1000, 500, 300}, set(PARAM_L, 0), false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE, 938.870,
     516.922},
    {"L below the division limit is equidistant", {1000, 500, 300}, set(PARAM_L, 1e-9), false, NO_ADJUSTMENT,
     NO_MOVE, NO_MOVE, 938.870, 516.922},
    {"L just above the division limit", {1000, 500, 300}, set(PARAM_L, 2e-8), false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE,
     938.870, 516.922},
    {"point exactly on the optical axis",
     {0, 0, 1000},
     [](parameter_map_for_mesh& map) { map = camera_along_z(); },
     false, NO_ADJUSTMENT, NO_MOVE, NO_MOVE, 1344.000, 760.000},
    {"pitch 5 degrees", {1000, 0, 0}, unchanged, true, {5, 0, 0, 0, 0}, NO_MOVE, NO_MOVE, 1344.000, 838.578},
    {"yaw 5 degrees", {1000, 0, 0}, unchanged, true, {0, 5, 0, 0, 0}, NO_MOVE, NO_MOVE, 1265.422, 760.000},
    {"roll 5 degrees keeps the axis point", {1000, 0, 0}, unchanged, true, {0, 0, 5, 0, 0}, NO_MOVE, NO_MOVE,
     1344.000, 760.000},
    {"roll 5 degrees lifts a point on the right", {1000, -800, 0}, unchanged, true, {0, 0, 5, 0, 0}, NO_MOVE, NO_MOVE,
     1966.811, 705.511},
    {"pitch, yaw, roll, then offsets", {1000, 0, 0}, unchanged, true, {-5, 3, 2, 10, -4}, NO_MOVE, NO_MOVE, 1304.250,
     679.062},
    {"all adjustments 0", {1000, 500, 300}, unchanged, true, {0, 0, 0, 0, 0}, NO_MOVE, NO_MOVE, 929.304, 511.182},
    {"offsets only", {1000, 0, 0}, unchanged, true, {0, 0, 0, 12.5, -3}, NO_MOVE, NO_MOVE, 1356.500, 757.000},
    {"offsets shift an off-axis point", {1000, 500, 300}, unchanged, true, {0, 0, 0, 12.5, -3}, NO_MOVE, NO_MOVE,
     941.804, 508.182},
    {"fine off ignores large adjustments", {1000, 500, 300}, unchanged, false, {90, -120, 45, 500, 500}, NO_MOVE,
     NO_MOVE, 929.304, 511.182},
    {"rotation half a turn about z", {-1000, 0, 0}, unchanged, false, NO_ADJUSTMENT, {0, 0, pi}, NO_MOVE, 1344.000,
     760.000},
    {"translation", {500, 500, 300}, unchanged, false, NO_ADJUSTMENT, NO_MOVE, {500, 0, 0}, 929.304, 511.182},
    {"rotation before translation", {0, -500, 300}, unchanged, false, NO_ADJUSTMENT, {0, 0, pi / 2}, {500, 0, 0},
     1344.000, 496.271},
    {"rotation too small for its angle", {1000, 500, 300}, unchanged, false, NO_ADJUSTMENT, {1e-9, 0, 0}, NO_MOVE,
     929.304, 511.182},
};

class WorkedValues : public testing::TestWithParam<worked_case> {};

// The point becomes the single row of the first matrix; the other matrices are left as they are.
face_set one_point_faces(const Eigen::Vector3d& row)
{
    face_set faces(1);
    faces[0][0] = row.transpose();
    return faces;
}

TEST_P(WorkedValues, ProjectToTheirPixels)
{
    const worked_case& c = GetParam();
    parameter_map_for_mesh camera = example_camera();
    c.edit(camera);
    // An exact comparison, so even the rotation of 1e-9 counts as a move and goes to
    // project_points alone. A case with both a move and fine tuning would be checked by neither
    // branch; the table has none.
    const bool moved = c.rotation != NO_MOVE || c.translation != NO_MOVE;

    // project handles no rotation or translation; everything else also goes
    // through it, as a unit direction row scaled by the distance.
    if (!moved) {
        velorum_cal_file_for_mesh model = loaded_model(TWO_CAMERA_RIG, 1.0f);
        // Puts the edited camera in place of the loaded one, so the edit reaches project as well.
        model.camera_params[0] = camera;
        Eigen::VectorXd params = Eigen::Map<const Eigen::VectorXd>(c.params.data(), 5);
        face_set out;
        // Distance 1 stands for 1000 calibration units, hence the division. These cameras sit at
        // the origin, where only the direction of a point matters, so a row such as (1, 0.5, 0.3)
        // need not have length 1.
        ASSERT_EQ(model.project(one_point_faces(c.point / 1000), 0, c.fine, params, out), 0);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0][0].rows(), 1);
        ASSERT_EQ(out[0][0].cols(), 2);
        EXPECT_NEAR(out[0][0](0, 0), c.u, PIXEL_TOLERANCE) << "project";
        EXPECT_NEAR(out[0][0](0, 1), c.v, PIXEL_TOLERANCE) << "project";
    }
    // Cases with neither a move nor fine tuning take both branches, which ties project and
    // project_points to the same pixel.
    if (!c.fine) {
        Eigen::VectorXd u;
        Eigen::VectorXd v;
        const project_struct_t settings{camera, 0.0, 0.0, c.rotation, c.translation};
        ASSERT_TRUE(project_points(u, v, c.point.transpose(), settings));
        ASSERT_EQ(u.size(), 1);
        ASSERT_EQ(v.size(), 1);
        EXPECT_NEAR(u[0], c.u, PIXEL_TOLERANCE) << "project_points";
        EXPECT_NEAR(v[0], c.v, PIXEL_TOLERANCE) << "project_points";
    }
}

INSTANTIATE_TEST_SUITE_P(Example, WorkedValues, testing::ValuesIn(WORKED_CASES));

TEST(Projection, PointBehindTheCameraLandsOutsideTheImage)
{
    Eigen::VectorXd u;
    Eigen::VectorXd v;
    const project_struct_t settings{example_camera(), 0.0, 0.0, NO_MOVE, NO_MOVE};
    project_points(u, v, Eigen::RowVector3d(-1000, 0, 0), settings);
    // Only being outside is required; where exactly such a point lands is left open.
    const bool inside = u[0] >= 0 && u[0] < 2688 && v[0] >= 0 && v[0] < 1520;
    EXPECT_FALSE(inside) << u[0] << ", " << v[0];
}

TEST(Projection, NoPointsGiveEmptyResults)
{
    // Filled beforehand, so a call that returned early without touching its outputs would fail the
    // size checks.
    Eigen::VectorXd u = Eigen::VectorXd::Ones(4);
    Eigen::VectorXd v = Eigen::VectorXd::Ones(4);
    const project_struct_t settings{example_camera(), 0.0, 0.0, NO_MOVE, NO_MOVE};
    EXPECT_TRUE(project_points(u, v, Eigen::MatrixXd(0, 3), settings));
    EXPECT_EQ(u.size(), 0);
    EXPECT_EQ(v.size(), 0);
}

TEST(Projection, ManyPointsMatchOneByOne)
{
    // Column-wise evaluation must give every row what it gets alone.
    Eigen::MatrixXd points(4, 3);
    // Filled row by row: four points, taken from the worked cases.
    points << 1000, 0, 0, 1000, 500, 300, 1000, -800, 0, 800, 500, 300;
    // The two numbers are non-zero here, so they take part in the comparison too.
    const project_struct_t settings{example_camera(), 1.5, -2.5, NO_MOVE, NO_MOVE};
    Eigen::VectorXd u;
    Eigen::VectorXd v;
    project_points(u, v, points, settings);
    for (Eigen::Index k = 0; k < points.rows(); ++k) {
        Eigen::VectorXd one_u;
        Eigen::VectorXd one_v;
        project_points(one_u, one_v, points.row(k), settings);
        // Compared without a tolerance: the result of a row may not depend on how many others are
        // evaluated with it.
        EXPECT_EQ(u[k], one_u[0]) << k;
        EXPECT_EQ(v[k], one_v[0]) << k;
    }
}

// The limit is the radius at which the distorted radius stops growing, the first zero of 1 + rho0
// + 3 rho1 s + 5 rho2 s^2 with s the squared radius. For rho1 = -0.02 that is s = 1 / 0.06, a
// radius of about 4.08. In the mixed case 0.045^2 is less than 4 * 0.0025, so there is no zero,
// and 1e12 stands for no limit.
TEST(Helpers, DistortionLimit)
{
    const struct {
        double rho0, rho1, rho2, expected;
        const char* why;
    } cases[] = {
        {0, -0.02, 0, std::sqrt(1 / 0.06), "second-order term alone: 1 + 3 rho1 s = 0"},
        {0, 0, 0, 1e12, "no distortion, no limit"},
        {0, 0.02, 0, 1e12, "growing distortion, no limit"},
        {0, 0, -0.01, std::sqrt(std::sqrt(20.0)), "fourth-order term alone: 1 + 5 rho2 s^2 = 0"},
        {0, -0.015, 0.0005, 1e12, "mixed terms whose radius grows everywhere"},
    };
    for (const auto& c : cases) {
        // The tolerance is relative, as the expected values range from about 2 to 1e12.
        EXPECT_NEAR(clip_chi(c.rho0, c.rho1, c.rho2), c.expected, 1e-9 * c.expected) << c.why;
    }
}

// Theta is measured from +z and phi from +x towards +y. The length of the direction has no effect,
// as (0, -2, 0) shows, and on the z axis, where phi is undefined, it must be 0.
TEST(Helpers, AnglesOfDirections)
{
    const struct {
        Eigen::Vector3d direction;
        double theta, phi;
    } cases[] = {
        {{0, 0, 1}, 0, 0},
        {{-1, 0, 0}, pi / 2, pi},
        {{0, -2, 0}, pi / 2, -pi / 2},
        {{0, 0, -1}, pi, 0},
        {{1, 1, 0}, pi / 2, pi / 4},
    };
    for (const auto& c : cases) {
        // No case expects -1, so an angle that was never written would show.
        double theta = -1;
        double phi = -1;
        thph_from_vec_for_mesh(theta, phi, c.direction);
        EXPECT_NEAR(theta, c.theta, 1e-15) << c.direction.transpose();
        EXPECT_NEAR(phi, c.phi, 1e-15) << c.direction.transpose();
        // Going back must give the direction at length 1, which would expose a pair of angles that
        // is wrong in a matching way.
        const Eigen::Vector3d back = vec_from_thph_for_mesh(theta, phi);
        EXPECT_LT((back - c.direction.normalized()).norm(), 1e-15) << c.direction.transpose();
    }
}

TEST(Helpers, RotationVectors)
{
    // A quarter turn about +z takes +x to +y, which fixes the sense of rotation.
    const Eigen::Matrix3d quarter_turn = rodri_to_mat_for_mesh({0, 0, pi / 2});
    EXPECT_LT((quarter_turn * Eigen::Vector3d::UnitX() - Eigen::Vector3d::UnitY()).norm(), 1e-15);
    // A zero vector has no axis to normalise, so the result must be the exact identity.
    EXPECT_EQ(rodri_to_mat_for_mesh(Eigen::Vector3d::Zero()), Eigen::Matrix3d::Identity());
    // A tiny angle must not be rounded off to the identity: its sine, 1e-9, stays in the matrix
    // with opposite signs on the two sides of the diagonal.
    const Eigen::Matrix3d tiny = rodri_to_mat_for_mesh({0, 0, 1e-9});
    EXPECT_NEAR(tiny(1, 0), 1e-9, 1e-24);
    EXPECT_NEAR(tiny(0, 1), -1e-9, 1e-24);
}

// ---- Turning a camera -------------------------------------------------------

bool all_finite(const parameter_map_for_mesh& map)
{
    return std::all_of(map.begin(), map.end(), [](const auto& entry) { return std::isfinite(entry.second); });
}

TEST(Turns, WriteTheOrientationBackInRangeAndCopyTheRest)
{
    // Out-of-range angles come back in range even for a turn by 0; C, H, V
    // are written even where they were absent.
    const parameter_map_for_mesh sparse = {{PARAM_A_TH, 1.5707963}, {PARAM_A_PH, 2 * pi + 0.5}, {PARAM_H_1, -900},
                                           {PARAM_V_2, -900},       {PARAM_RHO_1, -0.02},  {PARAM_L, 0.5},
                                           {PARAM_LAMBDA, 0.25}};
    // The three turns share one signature and must keep the same rules, so one set of checks
    // serves them all.
    for (const auto& turn : {parameter_pitch, parameter_yaw, parameter_roll}) {
        const parameter_map_for_mesh turned = turn(0.0, sparse);
        // 13 entries are written, two angles each for A and O and three components each for C, H
        // and V. With the copied RHO_1, L and LAMBDA that makes 16.
        EXPECT_EQ(turned.size(), 16u);
        // The angle went in as 2 pi + 0.5 and comes back a full turn lower.
        EXPECT_NEAR(turned.at(PARAM_A_PH), 0.5, 1e-12);
        EXPECT_NEAR(turned.at(PARAM_O_PH), 0, 1e-12);
        // The optical axis was absent and reads as +z, whose theta is exactly 0.
        EXPECT_EQ(turned.at(PARAM_O_TH), 0);
        EXPECT_EQ(turned.at(PARAM_C_0), 0);
        EXPECT_EQ(turned.at(PARAM_H_0), 0);
        EXPECT_EQ(turned.at(PARAM_RHO_1), -0.02);
        EXPECT_EQ(turned.at(PARAM_L), 0.5);
        EXPECT_EQ(turned.at(PARAM_LAMBDA), 0.25);
        // Absent distortion terms stay absent; only the orientation, centre and image vectors are
        // filled in.
        EXPECT_EQ(turned.count(PARAM_RHO_0), 0u);
    }
}

TEST(Turns, KeepTheCentreAndLeaveTheInputAlone)
{
    parameter_map_for_mesh camera = example_camera();
    camera[PARAM_C_0] = 30;
    camera[PARAM_C_1] = -20;
    const parameter_map_for_mesh before = camera;
    // The innermost call runs first: pitch, then yaw, then roll. Each turn works on the camera
    // left by the one before.
    const parameter_map_for_mesh turned = parameter_roll(0.3, parameter_yaw(0.2, parameter_pitch(0.1, camera)));
    EXPECT_EQ(camera, before);
    // Exact equality, because a turn copies the centre and never recomputes it.
    EXPECT_EQ(turned.at(PARAM_C_0), 30);
    EXPECT_EQ(turned.at(PARAM_C_1), -20);
    // Shows that the camera did turn; without this a function returning its input would pass.
    EXPECT_NE(turned.at(PARAM_H_1), camera.at(PARAM_H_1));
}

// Pitch takes its axis from the part of H across the pointing axis, and yaw from that of V. If the
// vector is parallel to the pointing axis that part is zero and there is no axis to turn about.
TEST(Turns, WithoutAnAxisAreLeftOutAndSaidSo)
{
    const struct {
        const char* name;
        parameter_map_for_mesh (*turn)(double, const parameter_map_for_mesh&);
        // The one component set to a non-zero length, which leaves H or V parallel to the +z
        // pointing axis.
        parameter_name_for_mesh_ along_axis;
        double length;
        std::string message;
    } cases[] = {
        {"pitch", parameter_pitch, PARAM_H_2, 1344,
         "Pitch left out, horizontal image vector parallel to the pointing axis: (0, 0, 1344)\n"},
        {"yaw", parameter_yaw, PARAM_V_2, 760,
         "Yaw left out, vertical image vector parallel to the pointing axis: (0, 0, 760)\n"},
    };
    for (const auto& c : cases) {
        parameter_map_for_mesh camera = camera_along_z();
        for (parameter_name_for_mesh_ name : {PARAM_H_0, PARAM_H_1, PARAM_H_2, PARAM_V_0, PARAM_V_1, PARAM_V_2}) {
            // Clears both image vectors, so the only one left is the one set below.
            camera[name] = 0;
        }
        camera[c.along_axis] = c.length;
        testing::internal::CaptureStdout();
        const parameter_map_for_mesh turned = c.turn(0.2, camera);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        // Normalising the zero vector would put NaN into the map.
        EXPECT_TRUE(all_finite(turned)) << c.name;
        for (parameter_name_for_mesh_ name : {PARAM_H_0, PARAM_H_1, PARAM_H_2, PARAM_V_0, PARAM_V_1, PARAM_V_2,
                                              PARAM_A_TH, PARAM_O_TH}) {
            // Left out means exactly unchanged, hence no tolerance.
            EXPECT_EQ(turned.at(name), camera.at(name)) << c.name << " " << param_strings[name];
        }
    }
}

} // namespace
