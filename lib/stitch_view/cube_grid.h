// The sampling cube of the LUTs: which face and which continuous position on
// that face's 256 x 256 grid a direction falls on, for either accuracy.
//
// The faces and grids are the generator's: face 0..5 is +x, -x, +y, -y, +z, -z;
// on face f the direction of grid sample (t, m), before normalising, is
//   +x (1, g[m], g[t])   -x (-1, g[m], g[t])
//   +y (g[m], 1, g[t])   -y (g[m], -1, g[t])
//   +z (g[m], g[t], 1)   -z (g[m], g[t], -1)
// with g[k] = (16 k - 2048) / D, D = 2016 (high accuracy: grid points 2..254
// span the face) or 1024 (low accuracy: points 64..192 span it); the span is
// lut_face_span_of's.
#pragma once

#include "ot_avs_lut_generate.h"

#include <Eigen/Dense>

namespace avs {

// Continuous grid position: t and m in grid units (sample (t, m) at whole numbers).
struct grid_position {
    int face;
    double t;
    double m;
};

// Grid coordinate g of grid index k, and its inverse.
double grid_value(ot_avs_lut_accuracy accuracy, double k);
double grid_index(ot_avs_lut_accuracy accuracy, double g);

// Face and grid position of a direction (any length but zero). The face is the
// one whose axis has the largest component (the lower face index on a tie);
// the position then lies within the face's span.
grid_position locate_on_cube(const Eigen::Vector3d& direction, ot_avs_lut_accuracy accuracy);

// Unit direction of face coordinates (g_m, g_t) on a face, as the table above.
Eigen::Vector3d face_direction(int face, double g_m, double g_t);

} // namespace avs
