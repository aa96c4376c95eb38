#include "cube_grid.h"

#include <cmath>

namespace avs_preview {
namespace {

double grid_divisor(lut_accuracy accuracy) { return accuracy == lut_accuracy::high ? 2016.0 : 1024.0; }

} // namespace

double grid_value(lut_accuracy accuracy, double k) { return (16.0 * k - 2048.0) / grid_divisor(accuracy); }

double grid_index(lut_accuracy accuracy, double g) { return (g * grid_divisor(accuracy) + 2048.0) / 16.0; }

int face_first_index(lut_accuracy accuracy) { return accuracy == lut_accuracy::high ? 2 : 64; }

int face_last_index(lut_accuracy accuracy) { return accuracy == lut_accuracy::high ? 254 : 192; }

bool face_owns_sample(lut_accuracy accuracy, int face, int t, int m)
{
    // On face f (axis f / 2) the row index m runs along the axis of the
    // table's second coordinate and the matrix index t along its third (see
    // face_direction); at the first or last index that coordinate is -1 or +1,
    // and the direction lies on the neighbouring face of that axis and sign.
    const int axis = face / 2;
    const int row_axis = axis == 0 ? 1 : 0;
    const int matrix_axis = axis == 2 ? 1 : 2;
    const int first = face_first_index(accuracy);
    const int last = face_last_index(accuracy);
    const auto neighbour = [&](int index, int along) {
        return index == first ? 2 * along + 1 : index == last ? 2 * along : face;
    };
    return face <= neighbour(m, row_axis) && face <= neighbour(t, matrix_axis);
}

grid_position locate_on_cube(const Eigen::Vector3d& direction, lut_accuracy accuracy)
{
    const double ax = std::abs(direction.x());
    const double ay = std::abs(direction.y());
    const double az = std::abs(direction.z());
    int face = 0;
    double g_m = 0.0;
    double g_t = 0.0;
    if (ax >= ay && ax >= az) {
        face = direction.x() >= 0 ? 0 : 1;
        g_m = direction.y() / ax;
        g_t = direction.z() / ax;
    } else if (ay >= az) {
        face = direction.y() >= 0 ? 2 : 3;
        g_m = direction.x() / ay;
        g_t = direction.z() / ay;
    } else {
        face = direction.z() >= 0 ? 4 : 5;
        g_m = direction.x() / az;
        g_t = direction.y() / az;
    }
    return {face, grid_index(accuracy, g_t), grid_index(accuracy, g_m)};
}

Eigen::Vector3d face_direction(int face, double g_m, double g_t)
{
    const double side = face % 2 == 0 ? 1.0 : -1.0;
    Eigen::Vector3d direction;
    switch (face / 2) {
    case 0: direction = {side, g_m, g_t}; break;
    case 1: direction = {g_m, side, g_t}; break;
    default: direction = {g_m, g_t, side}; break;
    }
    return direction.normalized();
}

} // namespace avs_preview
