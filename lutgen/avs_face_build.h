// Sampling directions on the six faces of a cube around the rig.
#pragma once

#include "cal.h"
#include "ot_avs_lut_generate.h"

#include <Eigen/Dense>

// Number of samples along each side of a face grid.
constexpr int AVS_FACE_GRID = 256;
// Faces of the cube, in the order +x, -x, +y, -y, +z, -z.
constexpr int AVS_FACE_COUNT = 6;

// 0 for high (0) and low (1) accuracy; 5, with a message, for any other value.
int avs_face_accuracy_check(int32_t accuracy);

// The directions of the face grid of one accuracy, matrix by matrix: after
// select_matrix(t), directions(f, ...) gives the 256 rows of matrix t of face
// f, the same values avs_face_build stores there.
class avs_face_grid {
public:
    // accuracy: high (0) or low (1), as avs_face_accuracy_check passes.
    explicit avs_face_grid(int32_t accuracy);
    void select_matrix(int t);
    // Components of the 256 directions, each into 256 doubles.
    void directions(int face, double* x, double* y, double* z) const;
    // The direction of sample (t, m) of a face alone, by the same operations
    // in the same order as select_matrix(t) and directions: the same values.
    void direction(int face, int t, int m, double& x, double& y, double& z) const;

private:
    using table = Eigen::Array<double, AVS_FACE_GRID, 1>;
    table grid_;
    table row_squares_;
    double matrix_value_ = 0;
    // Reciprocal lengths of the rows of the selected matrix: one table for
    // the x and y faces, one for the z faces (the sums differ in order).
    table side_faces_;
    table z_faces_;
};

// Appends six faces of 256 matrices of 256 x 3 unit directions; matrix t,
// row m is sample (t, m). Returns 5, with a message and nothing built, for
// an accuracy other than high (0) and low (1).
int avs_face_build(face_set& faces, ot_avs_lut_accuracy accuracy);
