// Output pictures of the sphere around the rig: which direction each pixel
// shows, and where a direction lies in an equirectangular picture.
//
// Rig frames. The calibration sources put their cameras in different frames:
//   avsp       x forward, z up (the right hand is -y)
//   panorama   PTGui and Hugin projects: -z forward, y up (the right hand is +x)
// Pictures are drawn in the frame's own terms: forward at the centre of an
// equirectangular picture (longitude 0), longitude growing to the right,
// latitude +90 at the top.
//
// View turn (degrees): positive yaw turns the view to the right, positive
// pitch up, positive roll clockwise (the horizon then appears turned
// counter-clockwise); applied as yaw about up, then pitch about the turned
// right, then roll about the turned forward direction.
#pragma once

#include "ot_avs_lut_generate.h"

#include <Eigen/Dense>

namespace avs {

enum class rig_frame { avsp, panorama };

// The frame a calibration source puts its cameras in.
rig_frame frame_of(ot_avs_type type);

enum class projection { equirect, cubemap };

struct frame_axes {
    Eigen::Vector3d forward;
    Eigen::Vector3d right;
    Eigen::Vector3d up;
};

frame_axes axes_of(rig_frame frame);

struct view_turn {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
};

struct panorama_view {
    projection kind = projection::equirect;
    int width = 2048;
    int height = 1024;
    rig_frame frame = rig_frame::avsp;
    view_turn turn;
};

// Precomputed basis of a view: the turned forward, right and up directions in
// the rig frame.
class view_mapping {
public:
    explicit view_mapping(const panorama_view& view);

    // Direction shown at the centre of pixel (column, row); false for a
    // cubemap pixel outside the cross of faces.
    bool pixel_direction(int column, int row, Eigen::Vector3d& direction) const;

    const panorama_view& view() const { return view_; }

private:
    Eigen::Vector3d from_local(double forward, double right, double up) const;

    panorama_view view_;
    Eigen::Matrix3d basis_; // columns: turned forward, right, up
    int face_size_;
};

// Cubemap layout: a horizontal cross of square faces, each min(W / 4, H / 3)
// pixels; up above forward, then left, forward, right, back, then down.
int cubemap_face_size(int width, int height);

// Continuous position (pixel convention of image.h) of a direction in an
// equirectangular picture of the given size in the given frame.
Eigen::Vector2d equirect_position(const Eigen::Vector3d& direction, const frame_axes& axes, int width, int height);

} // namespace avs
