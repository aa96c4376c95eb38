// The sampling cube of the LUTs: which face and which continuous position on
// that face's 256 x 256 grid a direction falls on, for either accuracy.
//
// The faces and grids are the generator's: face 0..5 is +x, -x, +y, -y, +z, -z;
// on face f the direction of grid sample (t, m), before normalising, is
//   +x (1, g[m], g[t])   -x (-1, g[m], g[t])
//   +y (g[m], 1, g[t])   -y (g[m], -1, g[t])
//   +z (g[m], g[t], 1)   -z (g[m], g[t], -1)
// with g[k] = (16 k - 2048) / D, D = 2016 (high accuracy: grid points 2..254
// span the face) or 1024 (low accuracy: points 64..192 span it).
#pragma once

#include <Eigen/Dense>

namespace avs_preview {

enum class lut_accuracy { high, low };

// Continuous grid position: t and m in grid units (sample (t, m) at whole numbers).
struct grid_position {
    int face;
    double t;
    double m;
};

// Grid coordinate g of grid index k, and its inverse.
double grid_value(lut_accuracy accuracy, double k);
double grid_index(lut_accuracy accuracy, double g);

// The grid points that span a face: first and last index (inclusive).
int face_first_index(lut_accuracy accuracy);
int face_last_index(lut_accuracy accuracy);

// Whether sample (t, m) of a face, both within its span, is the face's own.
// A sample on the border of a face's span is the same direction as one on the
// border of each neighbouring face (the edge), or of two (the corner); that
// direction belongs to the first of its faces in the generator's order, the
// face locate_on_cube gives it. So counting every face's own samples counts
// each direction of the cube exactly once.
bool face_owns_sample(lut_accuracy accuracy, int face, int t, int m);

// Face and grid position of a direction (any length but zero). The face is the
// one whose axis has the largest component (the lower face index on a tie);
// the position then lies within the face's span.
grid_position locate_on_cube(const Eigen::Vector3d& direction, lut_accuracy accuracy);

// Unit direction of face coordinates (g_m, g_t) on a face, as the table above.
Eigen::Vector3d face_direction(int face, double g_m, double g_t);

} // namespace avs_preview
