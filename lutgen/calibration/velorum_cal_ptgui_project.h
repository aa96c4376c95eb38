// The batch projection of the panorama-project model: one camera's constants
// for one project call, and sampling directions projected through them.
#pragma once

#include <Eigen/Dense>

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

// Image positions (N x 2, resized) of N directions (N x 3), each exactly as
// the row operations of pt_cal compute it one step after another, as far as
// the LUT can tell (see vector_math.h).
void pt_project_directions(const pt_projection& settings, const Eigen::MatrixXd& directions,
                           Eigen::MatrixXd& positions);
