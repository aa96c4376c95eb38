// The AVSP model's batch projection against its one-point evaluation with the
// scalar functions: every position gives the same LUT coordinates and pixel.
#include "batch_test_support.h"
#include "velorum_cal_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using batch_test::lut_coordinate_of;

// Cameras of every projection family, turned and placed off the rig origin by
// amounts drawn from a fixed sequence.
std::vector<avsp_projection> spread_of_cameras()
{
    // The seed is fixed, so the cameras stay the same from run to run. Each draw advances this one
    // generator, so adding, dropping or reordering a call to uniform changes every value drawn
    // after it.
    std::mt19937_64 random(4242);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    // Taken in turn by i % 6, so the twelve cameras use each value twice: cameras 1 and 7 both get
    // 0.55.
    const double linearities[] = {1.0, 0.55, 0.3, 0.0, -0.5, -1.0};
    std::vector<avsp_projection> cameras;
    for (int i = 0; i < 12; ++i) {
        parameter_map_for_mesh params;
        const double azimuth = uniform(-3.1, 3.1);
        const double polar = uniform(1.2, 1.9);
        const Eigen::Vector3d a = vec_from_thph_for_mesh(polar, azimuth);
        // The vector a must not be parallel to Z, or the cross product is zero and has no
        // direction to normalize.
        const Eigen::Vector3d right = Eigen::Vector3d::UnitZ().cross(a).normalized();
        const Eigen::Vector3d down = a.cross(right);
        const double focal = uniform(500, 1500);
        // Because right is perpendicular to a, h · a is 1344 and h · right is focal for a unit
        // vector a. A point on the axis thus has h · p / a · p = 1344, and v gives 760 in the same
        // way.
        const Eigen::Vector3d h = focal * right + 1344 * a;
        const Eigen::Vector3d v = focal * down + 760 * a;
        params[PARAM_C_0] = uniform(-40, 40);
        params[PARAM_C_1] = uniform(-40, 40);
        params[PARAM_C_2] = uniform(-5, 5);
        params[PARAM_A_TH] = polar;
        params[PARAM_A_PH] = azimuth;
        params[PARAM_H_0] = h.x();
        params[PARAM_H_1] = h.y();
        params[PARAM_H_2] = h.z();
        params[PARAM_V_0] = v.x();
        params[PARAM_V_1] = v.y();
        params[PARAM_V_2] = v.z();
        params[PARAM_O_TH] = polar + uniform(-0.01, 0.01);
        params[PARAM_O_PH] = azimuth + uniform(-0.01, 0.01);
        params[PARAM_RHO_0] = uniform(-0.002, 0.002);
        params[PARAM_RHO_1] = uniform(-0.05, 0.01);
        params[PARAM_RHO_2] = uniform(0, 0.002);
        params[PARAM_L] = linearities[i % 6];
        // The braces evaluate their initializers from left to right, which fixes the order of the
        // two draws; function arguments in parentheses would leave it open.
        const project_struct_t settings{params, uniform(-20, 20), uniform(-20, 20), Eigen::Vector3d::Zero(),
                                        Eigen::Vector3d::Zero()};
        cameras.push_back(projection_terms(settings, uniform(0.5, 10)));
    }
    return cameras;
}

TEST(AvspBatchProjection, GivesTheLutCoordinatesOfTheExactEvaluation)
{
    const batch_test::directions grid = batch_test::cube_directions();
    std::vector<double> u(grid.x.size());
    std::vector<double> v(grid.x.size());
    for (const avsp_projection& camera : spread_of_cameras()) {
        // The output vectors have the size of the grid and are reused, each camera overwriting the
        // results of the one before.
        avsp_project_directions(camera, grid.x.data(), grid.y.data(), grid.z.data(), grid.size(), u.data(), v.data());
        int64_t differing = 0;
        for (int64_t i = 0; i < grid.size(); ++i) {
            const double s = camera.scale;
            double eu;
            double ev;
            // The batch gets bare unit directions while this call gets a point, so the loop itself
            // multiplies by scale and 1000.
            avsp_project_point(camera, grid.x[i] * s * 1000.0, grid.y[i] * s * 1000.0, grid.z[i] * s * 1000.0, eu, ev);
            // Doubles may differ in their last bits as long as the LUT word is the same: 100.00001
            // and 100.00002 both become fixed 819200, pixel 100. Differences are counted so that a
            // failure prints one line per camera instead of one per direction.
            differing += !(lut_coordinate_of(u[i]) == lut_coordinate_of(eu) && lut_coordinate_of(v[i]) == lut_coordinate_of(ev));
        }
        EXPECT_EQ(differing, 0) << "linearity " << camera.linearity;
    }
}

TEST(AvspBatchProjection, DecidesPositionsAtRoundingEdgesAsTheExactEvaluation)
{
    const avsp_projection camera = spread_of_cameras()[1];
    // Must scale the direction as the grid test does, since the edges are searched with this
    // function and the batch is then held against it.
    const auto u_of = [&](const Eigen::Vector3d& d) {
        double u;
        double v;
        const double s = camera.scale;
        avsp_project_point(camera, d.x() * s * 1000.0, d.y() * s * 1000.0, d.z() * s * 1000.0, u, v);
        return u;
    };
    const Eigen::Vector3d axis(camera.pointing[0], camera.pointing[1], camera.pointing[2]);
    // 128 pairs make 256 directions, the two ends of a bracket next to each other.
    const batch_test::directions edges = batch_test::directions_at_rounding_edges(u_of, axis, 128);
    std::vector<double> u(edges.x.size());
    std::vector<double> v(edges.x.size());
    avsp_project_directions(camera, edges.x.data(), edges.y.data(), edges.z.data(), edges.size(), u.data(), v.data());
    for (int64_t i = 0; i < edges.size(); ++i) {
        const Eigen::Vector3d d(edges.x[i], edges.y[i], edges.z[i]);
        // Only the column is compared, because the search placed only u at an edge; v lies
        // wherever it falls.
        EXPECT_EQ(lut_coordinate_of(u[i]), lut_coordinate_of(u_of(d))) << "direction " << i;
    }
}

}  // namespace
