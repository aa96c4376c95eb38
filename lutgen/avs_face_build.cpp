#include "avs_face_build.h"

#include <cmath>
#include <iostream>

namespace {

// Grid points spanning one face from edge to edge; the remaining points of
// the 256 lie beyond its edges.
int face_span(int32_t accuracy)
{
    switch (accuracy) {
    case AVS_LUT_ACCURACY_HIGH: return 253;
    case AVS_LUT_ACCURACY_LOW: return 129;
    default: return 0;
    }
}

} // namespace

int avs_face_accuracy_check(int32_t accuracy)
{
    if (face_span(accuracy) == 0) {
        std::cout << "lut_accuracy must be 0:AVS_LUT_ACCURACY_HIGH or 1:AVS_LUT_ACCURACY_LOW, got: " << accuracy
                  << std::endl;
        return 5;
    }
    return 0;
}

avs_face_grid::avs_face_grid(int32_t accuracy)
{
    const int divisor = (face_span(accuracy) - 1) / 2 * 16;
    for (int k = 0; k < AVS_FACE_GRID; ++k) {
        grid_[k] = static_cast<double>(16 * k - 2048) / divisor;
    }
    row_squares_ = grid_.square();
}

// Unit length per row (a, b, c): the squared length summed as b^2 + a^2 +
// c^2, one reciprocal of its root, each component multiplied by it. With the
// face axis at +-1 the sum is (g[m]^2 + 1) + g[t]^2 on the x and y faces and
// (g[t]^2 + g[m]^2) + 1 on the z faces, so two reciprocals per matrix serve
// all six faces. A whole matrix and a single sample take the same steps.
namespace {

double side_face_reciprocal(double row_square, double matrix_square)
{
    return 1.0 / std::sqrt((row_square + 1.0) + matrix_square);
}

double z_face_reciprocal(double row_square, double matrix_square)
{
    return 1.0 / std::sqrt((matrix_square + row_square) + 1.0);
}

// The component each grid axis sets on a face: the face axis held at +-1,
// the row value g[m] and the matrix value g[t].
struct face_axes {
    int held;
    int along_rows;
    int along_matrices;
    double side;
};

face_axes axes_of(int face)
{
    const int axis = face / 2;
    return {axis, axis == 0 ? 1 : 0, axis == 2 ? 1 : 2, face % 2 == 0 ? 1.0 : -1.0};
}

} // namespace

void avs_face_grid::select_matrix(int t)
{
    matrix_value_ = grid_[t];
    const double matrix_square = grid_[t] * grid_[t];
    for (int m = 0; m < AVS_FACE_GRID; ++m) {
        side_faces_[m] = side_face_reciprocal(row_squares_[m], matrix_square);
        z_faces_[m] = z_face_reciprocal(row_squares_[m], matrix_square);
    }
}

void avs_face_grid::directions(int face, double* x, double* y, double* z) const
{
    const face_axes axes = axes_of(face);
    const table& reciprocal = axes.held == 2 ? z_faces_ : side_faces_;
    double* components[3] = {x, y, z};
    Eigen::Map<table> held(components[axes.held]);
    Eigen::Map<table> along_rows(components[axes.along_rows]);
    Eigen::Map<table> along_matrices(components[axes.along_matrices]);
    held = axes.side * reciprocal;
    along_rows = grid_ * reciprocal;
    along_matrices = matrix_value_ * reciprocal;
}

void avs_face_grid::direction(int face, int t, int m, double& x, double& y, double& z) const
{
    const face_axes axes = axes_of(face);
    const double matrix_square = grid_[t] * grid_[t];
    const double reciprocal = axes.held == 2 ? z_face_reciprocal(row_squares_[m], matrix_square)
                                             : side_face_reciprocal(row_squares_[m], matrix_square);
    double* components[3] = {&x, &y, &z};
    *components[axes.held] = axes.side * reciprocal;
    *components[axes.along_rows] = grid_[m] * reciprocal;
    *components[axes.along_matrices] = grid_[t] * reciprocal;
}

int avs_face_build(face_set& faces, ot_avs_lut_accuracy accuracy)
{
    const int32_t value = static_cast<int32_t>(accuracy);
    if (avs_face_accuracy_check(value) != 0) {
        return 5;
    }
    avs_face_grid grid(value);
    face_set built(AVS_FACE_COUNT);
    for (int t = 0; t < AVS_FACE_GRID; ++t) {
        grid.select_matrix(t);
        for (int f = 0; f < AVS_FACE_COUNT; ++f) {
            Eigen::MatrixXd& directions = built[f][t];
            directions.resize(AVS_FACE_GRID, 3);
            grid.directions(f, directions.col(0).data(), directions.col(1).data(), directions.col(2).data());
        }
    }
    faces.reserve(faces.size() + AVS_FACE_COUNT);
    for (face& each : built) {
        faces.push_back(std::move(each));
    }
    return 0;
}
