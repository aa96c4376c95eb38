/*
 * Converts pixels to directions and directions back to equirectangular positions. Both go through
 * local (forward, right, up) coordinates, so the projection formulas do not depend on the rig
 * frame. The view_mapping constructor folds the frame and the view turn into one matrix, leaving
 * pixel_direction a single product per pixel. For a view without a turn, equirect_position is the
 * inverse of the equirectangular case.
 */
#include "stitch_view/panorama_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace avs {

namespace {

constexpr double degree = std::numbers::pi / 180.0;

// Turn of local (forward, right, up) coordinates: yaw about up, pitch about
// right, roll about forward, as described in the header.
Eigen::Matrix3d local_turn(const view_turn& turn)
{
    const double cy = std::cos(turn.yaw * degree), sy = std::sin(turn.yaw * degree);
    const double cp = std::cos(turn.pitch * degree), sp = std::sin(turn.pitch * degree);
    const double cr = std::cos(turn.roll * degree), sr = std::sin(turn.roll * degree);
    Eigen::Matrix3d yaw;
    // The columns show where each axis goes: positive yaw moves forward towards right, positive
    // pitch moves forward towards up, and positive roll dips right below the horizon.
    yaw << cy, -sy, 0, sy, cy, 0, 0, 0, 1;
    Eigen::Matrix3d pitch;
    pitch << cp, 0, -sp, 0, 1, 0, sp, 0, cp;
    Eigen::Matrix3d roll;
    roll << 1, 0, 0, 0, cr, sr, 0, -sr, cr;
    // Reading from the left, each turn is about the axes already turned by those before it;
    // another order would give a different view.
    return yaw * pitch * roll;
}

// Cube faces of the cross: tile position, and the local directions of the
// tile's centre, its right and its up.
struct cross_tile {
    int column;
    int row;
    Eigen::Vector3d centre;
    Eigen::Vector3d right;
    Eigen::Vector3d up;
};

// Neighbouring tiles must agree on their shared edge. The bottom of up is (0, 0, 1) + (1, 0, 0),
// and the top of forward is (1, 0, 0) + (0, 0, 1), the same direction.
const cross_tile cross_tiles[] = {
    {1, 0, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  // up
    {0, 1, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  // left
    {1, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // forward
    {2, 1, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},  // right
    {3, 1, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, // back
    {1, 2, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  // down
};

} // namespace

rig_frame frame_of(ot_avs_type type)
{
    return type == AVS_TYPE_AVSP ? rig_frame::avsp : rig_frame::panorama;
}

frame_axes axes_of(rig_frame frame)
{
    // Both sets are left-handed in the order forward, right, up. A further frame has to be so too,
    // or the view would come out mirrored.
    if (frame == rig_frame::avsp) {
        return {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    }
    return {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
}

// The smaller quotient keeps the whole cross inside: 2048 x 1024 gives min(512, 341) = 341, with
// the rest unused at the right and bottom.
int cubemap_face_size(int width, int height) { return std::min(width / 4, height / 3); }

view_mapping::view_mapping(const panorama_view& view)
    : view_(view), face_size_(cubemap_face_size(view.width, view.height))
{
    const frame_axes axes = axes_of(view.frame);
    Eigen::Matrix3d frame;
    frame.col(0) = axes.forward;
    frame.col(1) = axes.right;
    frame.col(2) = axes.up;
    // The turn acts on local coordinates first, then the frame's axes carry the result into the
    // rig frame. The column order must match the arguments of from_local.
    basis_ = frame * local_turn(view.turn);
}

Eigen::Vector3d view_mapping::from_local(double forward, double right, double up) const
{
    return basis_ * Eigen::Vector3d(forward, right, up);
}

bool view_mapping::pixel_direction(int column, int row, Eigen::Vector3d& direction) const
{
    if (view_.kind == projection::equirect) {
        // The 0.5 aims at the pixel's centre, so no row falls exactly on a pole.
        const double longitude = ((column + 0.5) / view_.width - 0.5) * 2.0 * std::numbers::pi;
        const double latitude = (0.5 - (row + 0.5) / view_.height) * std::numbers::pi;
        direction = from_local(std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude),
                               std::sin(latitude));
        return true;
    }
    // A view narrower than 4 or lower than 3 pixels has no faces; returning here avoids a division
    // by zero.
    if (face_size_ <= 0) {
        return false;
    }
    const int tile_column = column / face_size_;
    const int tile_row = row / face_size_;
    for (const cross_tile& tile : cross_tiles) {
        if (tile.column == tile_column && tile.row == tile_row) {
            // Both a and b stay strictly between -1 and 1: a face of 4 pixels gives -0.75, -0.25,
            // 0.25 and 0.75. The sign of b is reversed because rows grow downwards.
            const double a = (column - tile_column * face_size_ + 0.5) / face_size_ * 2.0 - 1.0;
            const double b = 1.0 - (row - tile_row * face_size_ + 0.5) / face_size_ * 2.0;
            const Eigen::Vector3d local = tile.centre + a * tile.right + b * tile.up;
            direction = from_local(local.x(), local.y(), local.z()).normalized();
            return true;
        }
    }
    return false;
}

Eigen::Vector2d equirect_position(const Eigen::Vector3d& direction, const frame_axes& axes, int width, int height)
{
    const double forward = direction.dot(axes.forward);
    const double right = direction.dot(axes.right);
    const double up = direction.dot(axes.up);
    // Only ratios of the components matter, so the direction need not have unit length. Straight
    // right has longitude 90 degrees and lands at 0.75 of the width, half way down.
    const double longitude = std::atan2(right, forward);
    const double latitude = std::atan2(up, std::hypot(forward, right));
    return {(longitude / (2.0 * std::numbers::pi) + 0.5) * width, (0.5 - latitude / std::numbers::pi) * height};
}

} // namespace avs
