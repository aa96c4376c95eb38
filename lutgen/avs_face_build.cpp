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

// Unit length per row (a, b, c): the squared length summed as b^2 + a^2 +
// c^2, one reciprocal of its root, each component multiplied by it. With the
// face axis at +-1 the sum is (g[m]^2 + 1) + g[t]^2 on the x and y faces and
// (g[t]^2 + g[m]^2) + 1 on the z faces, so two reciprocals per matrix serve
// all six faces.
struct matrix_reciprocals {
    grid_table side_faces;  // +x, -x, +y, -y
    grid_table z_faces;     // +z, -z
};

matrix_reciprocals reciprocals(const grid_table& grid, int t)
{
    const grid_table row_squares = grid.square();
    const double matrix_square = grid[t] * grid[t];
    return {((row_squares + 1.0) + matrix_square).sqrt().inverse(),
            ((matrix_square + row_squares) + 1.0).sqrt().inverse()};
}

// Row m of matrix t: the face axis held at +-1, the two other components
// g[m] and g[t] in the table's order, each multiplied by the reciprocal.
void fill_matrix(Eigen::MatrixXd& directions, int face_index, const grid_table& grid, int t,
                 const matrix_reciprocals& scale)
{
    const int axis = face_index / 2;
    const double side = face_index % 2 == 0 ? 1.0 : -1.0;
    const int row_axis = axis == 0 ? 1 : 0;
    const int matrix_axis = axis == 2 ? 1 : 2;
    const grid_table& reciprocal = axis == 2 ? scale.z_faces : scale.side_faces;
    directions.resize(AVS_FACE_GRID, 3);
    directions.col(axis) = (side * reciprocal).matrix();
    directions.col(row_axis) = (grid * reciprocal).matrix();
    directions.col(matrix_axis) = (grid[t] * reciprocal).matrix();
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
    face_set built(AVS_FACE_COUNT);
    for (int t = 0; t < AVS_FACE_GRID; ++t) {
        const matrix_reciprocals scale = reciprocals(grid, t);
        for (int f = 0; f < AVS_FACE_COUNT; ++f) {
            fill_matrix(built[f][t], f, grid, t, scale);
        }
    }
    faces.reserve(faces.size() + AVS_FACE_COUNT);
    for (face& each : built) {
        faces.push_back(std::move(each));
    }
    return 0;
}
