#include "avs_face_build.h"

#include <iostream>

namespace {

using grid_table = Eigen::Array<double, AVS_FACE_GRID, 1>;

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

grid_table grid_coordinates(int span)
{
    const int divisor = (span - 1) / 2 * 16;
    grid_table grid;
    for (int k = 0; k < AVS_FACE_GRID; ++k) {
        grid[k] = static_cast<double>(16 * k - 2048) / divisor;
    }
    return grid;
}

// Row m of matrix t before normalising: the face axis held at +-1, the two
// other components g[m] and g[t] in the table's order.
void fill_matrix(Eigen::MatrixXd& directions, int face_index, const grid_table& grid, int t)
{
    const int axis = face_index / 2;
    const double side = face_index % 2 == 0 ? 1.0 : -1.0;
    const int row_axis = axis == 0 ? 1 : 0;
    const int matrix_axis = axis == 2 ? 1 : 2;
    directions.col(axis).setConstant(side);
    directions.col(row_axis) = grid.matrix();
    directions.col(matrix_axis).setConstant(grid[t]);
}

// Unit length per row: the squared length summed as b^2 + a^2 + c^2, one
// reciprocal of its root, each component multiplied by it.
void normalise_rows(Eigen::MatrixXd& directions)
{
    auto a = directions.col(0).array();
    auto b = directions.col(1).array();
    auto c = directions.col(2).array();
    const grid_table reciprocal = (b.square() + a.square() + c.square()).sqrt().inverse();
    a *= reciprocal;
    b *= reciprocal;
    c *= reciprocal;
}

} // namespace

int avs_face_build(face_set& faces, ot_avs_lut_accuracy accuracy)
{
    const int32_t value = static_cast<int32_t>(accuracy);
    const int span = face_span(value);
    if (span == 0) {
        std::cout << "lut_accuracy must be 0:AVS_LUT_ACCURACY_HIGH or 1:AVS_LUT_ACCURACY_LOW, got: " << value
                  << std::endl;
        return 5;
    }
    const grid_table grid = grid_coordinates(span);
    faces.reserve(faces.size() + AVS_FACE_COUNT);
    for (int f = 0; f < AVS_FACE_COUNT; ++f) {
        face built;
        for (int t = 0; t < AVS_FACE_GRID; ++t) {
            Eigen::MatrixXd& directions = built[t];
            directions.resize(AVS_FACE_GRID, 3);
            fill_matrix(directions, f, grid, t);
            normalise_rows(directions);
        }
        faces.push_back(std::move(built));
    }
    return 0;
}
