// The batch projection of the AVSP model: one camera's terms for one
// projection, and points projected through them.
#pragma once

#include <cstdint>

struct avsp_projection {
    double rotation[3][3];  // of the settings' rotation vector
    double translation[3];
    double centre[3];       // C
    double pointing[3];     // A
    double horizontal[3];   // H
    double vertical[3];     // V
    double optical[3];      // O
    double rho0;
    double rho1;
    double rho2;
    double linearity;       // L
    double chi_max;         // the off-axis angle clamp
    double f_max;           // the distortion clamp, clip_chi
    double offset_x;
    double offset_y;
    double scale;           // stitching distance: directions lie scale x 1000 units out
};

// Position of one point, every step one value at a time with the C library's
// scalar functions: the evaluation that defines the model's positions.
void avsp_project_point(const avsp_projection& camera, double x, double y, double z, double& u, double& v);

// Positions of count directions (x[i], y[i], z[i]) placed at scale x 1000
// units: (x[i] * scale) * 1000 and so on. Each gives the LUT coordinates and
// pixel of avsp_project_point (see vector_math.h).
void avsp_project_directions(const avsp_projection& camera, const double* x, const double* y, const double* z,
                             int64_t count, double* u, double* v);
