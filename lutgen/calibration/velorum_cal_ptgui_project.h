// The batch projection of the panorama-project model: one camera's constants
// for one project call, and sampling directions projected through them.
#pragma once

#include <Eigen/Dense>

#include <cstdint>

struct pt_projection {
    Eigen::Matrix3d camera;  // rig direction to camera frame
    bool turned = false;     // fine tuning turns the directions after the camera matrix
    Eigen::Matrix3d turn;    // that turn, F^T, acting on column vectors
    double c = 0;            // panorama pixels per radian
    bool rectilinear = false;
    double lens_scale = 1;   // c, or 1 where c counts as zero
    double f = 0;            // d / c
    double radius = 1;       // rho0, or 1 where it counts as zero
    double rho[4] = {};      // a, b, c, d of R(r)
    double r_max = 0;
    double pan_x = 0;
    double pan_y = 0;
    Eigen::Matrix2d shear;
    double centre_x = 0;     // half the image size
    double centre_y = 0;
    double offset_x = 0;     // fine-tuning offsets
    double offset_y = 0;
};

// Image positions (u[i], v[i]) of count directions (x[i], y[i], z[i]), each
// giving the LUT coordinates and pixel of the row operations of pt_cal
// applied one step after another (see vector_math.h).
void pt_project_directions(const pt_projection& settings, const double* x, const double* y, const double* z,
                           int64_t count, double* u, double* v);
