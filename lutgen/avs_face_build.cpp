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
// all six faces.
void avs_face_grid::select_matrix(int t)
{
    matrix_value_ = grid_[t];
    const double matrix_square = grid_[t] * grid_[t];
    side_faces_ = ((row_squares_ + 1.0) + matrix_square).sqrt().inverse();
    z_faces_ = ((matrix_square + row_squares_) + 1.0).sqrt().inverse();
}

// Row m: the face axis held at +-1, the two other components g[m] and g[t] in
// the table's order, each multiplied by the reciprocal.
void avs_face_grid::directions(int face, double* x, double* y, double* z) const
{
    const int axis = face / 2;
    const double side = face % 2 == 0 ? 1.0 : -1.0;
    const int row_axis = axis == 0 ? 1 : 0;
    const int matrix_axis = axis == 2 ? 1 : 2;
    const table& reciprocal = axis == 2 ? z_faces_ : side_faces_;
    double* components[3] = {x, y, z};
    Eigen::Map<table> held(components[axis]);
    Eigen::Map<table> along_rows(components[row_axis]);
    Eigen::Map<table> along_matrices(components[matrix_axis]);
    held = side * reciprocal;
    along_rows = grid_ * reciprocal;
    along_matrices = matrix_value_ * reciprocal;
}

void avs_face_grid::direction(int face, int t, int m, double& x, double& y, double& z) const
{
    const int axis = face / 2;
    const double matrix_square = grid_[t] * grid_[t];
    const double length = axis == 2 ? std::sqrt((matrix_square + row_squares_[m]) + 1.0)
                                    : std::sqrt((row_squares_[m] + 1.0) + matrix_square);
    const double reciprocal = 1.0 / length;
    double* components[3] = {&x, &y, &z};
    *components[axis] = (face % 2 == 0 ? 1.0 : -1.0) * reciprocal;
    *components[axis == 0 ? 1 : 0] = grid_[m] * reciprocal;
    *components[axis == 2 ? 1 : 2] = grid_[t] * reciprocal;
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
