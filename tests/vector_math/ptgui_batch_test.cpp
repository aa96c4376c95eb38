// The panorama model's batch projection against the row operations applied
// one after another with the scalar functions: on a spread of cameras, every
// position gives the same LUT coordinates and pixel as the exact one.
#include "batch_test_support.h"
#include "velorum_cal_ptgui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double PI = 3.141592653589793;

// Six cube faces of 256 x 256 unit directions, one matrix per row of a face.
face_set cube_faces()
{
    // The same directions as batch_test::cube_directions, arranged as the face_set that project
    // takes: faces[f][t] holds 256 rows of x, y, z.
    face_set faces(6);
    for (int f = 0; f < 6; ++f) {
        for (int t = 0; t < 256; ++t) {
            Eigen::MatrixXd directions(256, 3);
            for (int m = 0; m < 256; ++m) {
                Eigen::Vector3d d;
                // The face number picks the fixed axis by f / 2 and its sign by parity. Face 3 has
                // y = -1, with m running along z and t along x.
                d(f / 2) = f % 2 == 0 ? 1.0 : -1.0;
                // Runs from -1.0119 to 1.0119, so neighbouring faces overlap a little at the edges
                // of the cube.
                d((f / 2 + 1) % 3) = (m - 127.5) / 126.0;
                d((f / 2 + 2) % 3) = (t - 127.5) / 126.0;
                directions.row(m) = d.normalized().transpose();
            }
            faces[f][t] = directions;
        }
    }
    return faces;
}

// The projection of one matrix as the row operations define it.
Eigen::MatrixXd exact_positions(const pt_cal& model, const Eigen::MatrixXd& input, unsigned long camera,
                                const Eigen::VectorXd* params)
{
    const pt_cal::image_& image = model.images[camera];
    const pt_cal::scales s = model.scales_of(image);
    Eigen::MatrixXd directions = pt_cal::transform_row(input, image.camera_matrix);
    if (params != nullptr) {
        // params holds pitch, yaw and roll in degrees, then two offsets in pixels. The turn acts
        // on directions that have already gone through the camera matrix, and its transpose is its
        // inverse because it is a rotation.
        const Eigen::Matrix3d turn = pt_cal::roll_matrix((*params)(2) * PI / 180) *
                                     pt_cal::yaw_matrix((*params)(1) * PI / 180) *
                                     pt_cal::pitch_matrix((*params)(0) * PI / 180);
        directions = pt_cal::transform_row(directions, turn.transpose());
    }
    Eigen::MatrixXd plane = pt_cal::cartesian_to_sphere_row(directions, s.c);
    // Projection 0 takes one step more, from sphere coordinates to a flat plane; the others keep
    // the sphere coordinates.
    if (std::abs(image.projection) < 1e-9) {
        plane = pt_cal::rect_sphere_tp_row(plane, s.c);
    }
    // Scaling has to come before the radial step, which is not linear and would give another
    // result on unscaled positions.
    plane *= s.f;
    plane = pt_cal::radial_row(plane, image.rho, s.rho0, image.max_radius);
    // The pan is added before the shear and so is sheared with the position, whereas the image
    // centre and the fine offsets are added afterwards and are not.
    plane.col(0).array() += image.pan(0);
    plane.col(1).array() += image.pan(1);
    plane = pt_cal::transform_row(plane, image.shear_transform);
    plane.col(0).array() += image.size(0) / 2;
    plane.col(1).array() += image.size(1) / 2;
    if (params != nullptr) {
        plane.col(0).array() += (*params)(3);
        plane.col(1).array() += (*params)(4);
    }
    // Shifts by half a pixel after the centre is added: for a width of 2688, the middle lands on
    // column 1343.5.
    plane.array() -= 0.5;
    return plane;
}

using batch_test::lut_coordinate_of;

// A project text with cameras of every kind the model knows, turned, shifted,
// distorted and sheared by amounts drawn from a fixed sequence.
std::string spread_of_cameras()
{
    std::mt19937_64 random(20261222);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::ostringstream text;
    // The panorama width is 3000, 4000, 5000 or 6000. Draws inside a chain of << happen from left
    // to right, so the text is the same on each run.
    text << "p f2 w" << 3000 + 1000 * (random() % 4) << " h2000 v360\n";
    for (int i = 0; i < 12; ++i) {
        // Every third camera is flat, with a narrower field of view because a flat image cannot
        // reach 180 degrees. The others go up to 200.
        const int projection = i % 3 == 0 ? 0 : 3;
        const double fov = projection == 0 ? uniform(40, 120) : uniform(100, 200);
        text << "i w2688 h1520 f" << projection << " v" << fov << " y" << uniform(-180, 180) << " p"
             << uniform(-60, 60) << " r" << uniform(-30, 30) << " a" << uniform(-0.01, 0.01) << " b"
             << uniform(-0.02, 0.02) << " c" << uniform(-0.02, 0.02) << " d" << uniform(-20, 20) << " e"
             << uniform(-20, 20) << " g" << uniform(-5, 5) << " t" << uniform(-5, 5) << "\n";
    }
    return text.str();
}

TEST(PtBatchProjection, GivesTheLutCoordinatesOfTheExactEvaluation)
{
    const std::string text = spread_of_cameras();
    // The zero fill ends the text, since copy writes no terminator. The text must be shorter than
    // the block: copy writes text.size() characters without knowing where the block ends.
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    text.copy(block.data(), text.size());
    pt_cal model;
    ASSERT_EQ(model.load_cal(reinterpret_cast<std::uintptr_t>(block.data())), 0);
    ASSERT_EQ(model.num_cams(), 12u);
    const face_set faces = cube_faces();
    Eigen::VectorXd params(5);
    // Pitch, yaw, roll, then the column and row offsets, in the order exact_positions reads them.
    params << 1.25, -2.5, 0.75, 12.5, -7.25;
    for (unsigned long camera = 0; camera < model.num_cams(); ++camera) {
        // Odd cameras are fine tuned. As every third camera is flat, both kinds are tested with
        // tuning (3 and 1) and without it (0 and 2).
        const bool fine = camera % 2 == 1;
        face_set out;
        ASSERT_EQ(model.project(faces, camera, fine, params, out), 0);
        int64_t differing = 0;
        for (int f = 0; f < 6; ++f) {
            for (int t = 0; t < 256; ++t) {
                const Eigen::MatrixXd exact = exact_positions(model, faces[f][t], camera, fine ? &params : nullptr);
                // The single index walks the matrix column by column, so it covers the u values of
                // the row first and then the v values.
                for (Eigen::Index i = 0; i < exact.size(); ++i) {
                    differing += !(lut_coordinate_of(out[f][t](i)) == lut_coordinate_of(exact(i)));
                }
            }
        }
        EXPECT_EQ(differing, 0) << "camera " << camera << (fine ? ", fine tuned" : "");
    }
}

TEST(PtBatchProjection, DecidesPositionsAtRoundingEdgesAsTheExactEvaluation)
{
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    const std::string text = "p f2 w4000 h2000 v360\ni w2688 h1520 f3 v188 y0 p0 r0 a0.0021 b-0.0118 c0.0043\n";
    text.copy(block.data(), text.size());
    pt_cal model;
    ASSERT_EQ(model.load_cal(reinterpret_cast<std::uintptr_t>(block.data())), 0);
    const auto u_of = [&](const Eigen::Vector3d& d) {
        // The transpose turns the direction into a one-row matrix, and element (0, 0) of the
        // result is its column coordinate.
        return exact_positions(model, d.transpose(), 0, nullptr)(0, 0);
    };
    // The camera looks along -z of the rig.
    const batch_test::directions edges = batch_test::directions_at_rounding_edges(u_of, -Eigen::Vector3d::UnitZ(), 128);
    // One face with one matrix is enough here; its row i is direction i of the edge list.
    face_set faces(1);
    faces[0][0].resize(edges.size(), 3);
    for (int64_t i = 0; i < edges.size(); ++i) {
        faces[0][0].row(i) << edges.x[i], edges.y[i], edges.z[i];
    }
    const Eigen::MatrixXd exact = exact_positions(model, faces[0][0], 0, nullptr);
    // Stays empty, because fine is false below and the exact evaluation gets a null pointer to
    // match.
    Eigen::VectorXd params;
    face_set out;
    ASSERT_EQ(model.project(faces, 0, false, params, out), 0);
    for (Eigen::Index i = 0; i < exact.rows(); ++i) {
        // Compares u alone, the coordinate the edge search worked on.
        EXPECT_EQ(lut_coordinate_of(out[0][0](i, 0)), lut_coordinate_of(exact(i, 0))) << "direction " << i;
    }
}

}  // namespace
