// The panorama model's batch projection against the row operations applied
// one after another with the scalar functions: on a spread of cameras, every
// position gives the same LUT coordinates and pixel as the exact one.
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
    face_set faces(6);
    for (int f = 0; f < 6; ++f) {
        for (int t = 0; t < 256; ++t) {
            Eigen::MatrixXd directions(256, 3);
            for (int m = 0; m < 256; ++m) {
                Eigen::Vector3d d;
                d(f / 2) = f % 2 == 0 ? 1.0 : -1.0;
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
        const Eigen::Matrix3d turn = pt_cal::roll_matrix((*params)(2) * PI / 180) *
                                     pt_cal::yaw_matrix((*params)(1) * PI / 180) *
                                     pt_cal::pitch_matrix((*params)(0) * PI / 180);
        directions = pt_cal::transform_row(directions, turn.transpose());
    }
    Eigen::MatrixXd plane = pt_cal::cartesian_to_sphere_row(directions, s.c);
    if (std::abs(image.projection) < 1e-9) {
        plane = pt_cal::rect_sphere_tp_row(plane, s.c);
    }
    plane *= s.f;
    plane = pt_cal::radial_row(plane, image.rho, s.rho0, image.max_radius);
    plane.col(0).array() += image.pan(0);
    plane.col(1).array() += image.pan(1);
    plane = pt_cal::transform_row(plane, image.shear_transform);
    plane.col(0).array() += image.size(0) / 2;
    plane.col(1).array() += image.size(1) / 2;
    if (params != nullptr) {
        plane.col(0).array() += (*params)(3);
        plane.col(1).array() += (*params)(4);
    }
    plane.array() -= 0.5;
    return plane;
}

// What a LUT word takes from a coordinate: its fixed-point value and its pixel.
struct lut_coordinate {
    int64_t fixed;
    int64_t pixel;
    bool operator==(const lut_coordinate&) const = default;
};

void PrintTo(const lut_coordinate& c, std::ostream* out) { *out << "fixed " << c.fixed << ", pixel " << c.pixel; }

lut_coordinate lut_coordinate_of(double x)
{
    if (std::isnan(x)) {
        x = 0.0;
    }
    const double clamped = std::min(std::max(x, -8192.0), 8191.0);
    const bool inside = x > -1.0 && x < 8192.0;
    return {static_cast<int64_t>(clamped * 8192.0 + 0.5), inside ? static_cast<int64_t>(x) : -1};
}

// A project text with cameras of every kind the model knows, turned, shifted,
// distorted and sheared by amounts drawn from a fixed sequence.
std::string spread_of_cameras()
{
    std::mt19937_64 random(20261222);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::ostringstream text;
    text << "p f2 w" << 3000 + 1000 * (random() % 4) << " h2000 v360\n";
    for (int i = 0; i < 12; ++i) {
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
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    text.copy(block.data(), text.size());
    pt_cal model;
    ASSERT_EQ(model.load_cal(reinterpret_cast<std::uintptr_t>(block.data())), 0);
    ASSERT_EQ(model.num_cams(), 12u);
    const face_set faces = cube_faces();
    Eigen::VectorXd params(5);
    params << 1.25, -2.5, 0.75, 12.5, -7.25;
    for (unsigned long camera = 0; camera < model.num_cams(); ++camera) {
        const bool fine = camera % 2 == 1;
        face_set out;
        ASSERT_EQ(model.project(faces, camera, fine, params, out), 0);
        int64_t differing = 0;
        for (int f = 0; f < 6; ++f) {
            for (int t = 0; t < 256; ++t) {
                const Eigen::MatrixXd exact = exact_positions(model, faces[f][t], camera, fine ? &params : nullptr);
                for (Eigen::Index i = 0; i < exact.size(); ++i) {
                    differing += !(lut_coordinate_of(out[f][t](i)) == lut_coordinate_of(exact(i)));
                }
            }
        }
        EXPECT_EQ(differing, 0) << "camera " << camera << (fine ? ", fine tuned" : "");
    }
}

// Directions whose exact column coordinate lies as close to a rounding edge
// of the LUT's fixed point as doubles allow, one just below and one just
// above: there the vector functions' last bits decide the word unless their
// results are checked.
Eigen::MatrixXd directions_at_rounding_edges(const pt_cal& model, unsigned long camera, int count)
{
    const auto u_of = [&](const Eigen::Vector3d& d) {
        return exact_positions(model, d.transpose(), camera, nullptr)(0, 0);
    };
    std::mt19937_64 random(7);
    Eigen::MatrixXd edges(2 * count, 3);
    for (int i = 0; i < count; ++i) {
        // Directions in front of the camera, well inside its image.
        const double azimuth = std::uniform_real_distribution<double>(-0.6, 0.6)(random);
        const double elevation = std::uniform_real_distribution<double>(-0.4, 0.4)(random);
        const Eigen::Vector3d base(std::sin(azimuth), std::sin(elevation), -std::cos(azimuth));
        const double u0 = u_of(base);
        const double edge = (std::floor(u0 * 8192.0) + 0.5) / 8192.0;
        // Bracket the edge by moving the x component, then halve the bracket
        // until its ends are neighbouring doubles.
        double below = 0.0;
        double above = u0 < edge ? 1e-4 : -1e-4;
        if (u0 > edge) {
            std::swap(below, above);
        }
        const auto shifted = [&](double s) { return Eigen::Vector3d(base.x() + s, base.y(), base.z()); };
        while (std::nextafter(below, above) != above) {
            const double middle = below + (above - below) / 2;
            if (middle == below || middle == above) {
                break;
            }
            (u_of(shifted(middle)) < edge ? below : above) = middle;
        }
        edges.row(2 * i) = shifted(below).transpose();
        edges.row(2 * i + 1) = shifted(above).transpose();
    }
    return edges;
}

TEST(PtBatchProjection, DecidesPositionsAtRoundingEdgesAsTheExactEvaluation)
{
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    const std::string text = "p f2 w4000 h2000 v360\ni w2688 h1520 f3 v188 y0 p0 r0 a0.0021 b-0.0118 c0.0043\n";
    text.copy(block.data(), text.size());
    pt_cal model;
    ASSERT_EQ(model.load_cal(reinterpret_cast<std::uintptr_t>(block.data())), 0);
    face_set faces(1);
    faces[0][0] = directions_at_rounding_edges(model, 0, 128);
    const Eigen::MatrixXd exact = exact_positions(model, faces[0][0], 0, nullptr);
    Eigen::VectorXd params;
    face_set out;
    ASSERT_EQ(model.project(faces, 0, false, params, out), 0);
    for (Eigen::Index i = 0; i < exact.rows(); ++i) {
        EXPECT_EQ(lut_coordinate_of(out[0][0](i, 0)), lut_coordinate_of(exact(i, 0))) << "direction " << i;
    }
}

}  // namespace
