// Sampling directions on the six faces of a cube around the rig.
#pragma once

#include "cal.h"
#include "ot_avs_lut_generate.h"

// Number of samples along each side of a face grid.
constexpr int AVS_FACE_GRID = 256;
// Faces of the cube, in the order +x, -x, +y, -y, +z, -z.
constexpr int AVS_FACE_COUNT = 6;

// Appends six faces of 256 matrices of 256 x 3 unit directions; matrix t,
// row m is sample (t, m). Returns 5, with a message and nothing built, for
// an accuracy other than high (0) and low (1).
int avs_face_build(face_set& faces, ot_avs_lut_accuracy accuracy);
