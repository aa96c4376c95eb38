// Synthetic camera images: what each camera of a calibration captures of a
// scene given as an equirectangular picture, through the rig's own camera
// model, with the scene on the sphere of the stitching distance.
//
// Method. The models only map directions to pixels. Each camera image is made
// by inverse mapping through a dense triangulation: a grid of N x N
// directions on each cube face (N from the image size, one grid cell a few
// pixels wide) is projected through the model, with the same distance
// scaling the generator uses, so a grid point stands for the point of the
// sphere of radius distance x 1000 around the rig origin in that direction
// (camera centres off the origin give real parallax). Every projected grid
// triangle is rasterised: each pixel centre inside it gets the direction
// interpolated from its corners, and with it the scene colour there
// (bilinear in the scene picture); pixel centres lie where the rig's model
// puts them (pixel_centres_of), so a synthetic image is read as a real photo
// of the rig is. Where triangles overlap (a lens that
// folds its edge back), the direction nearest the camera's view axis wins;
// triangles torn apart by a model's discontinuity (behind the camera, beyond
// its lens's radius) are left out. Pixels that see no direction stay black.
//
// A physical turn of a camera (camera_turn) is applied through the model's own
// fine-tuning adjustment, which turns the camera about its own projection
// centre. Signs, in the camera's own terms: positive yaw turns it to the right
// (the scene moves left in its image), positive pitch up (the scene moves
// down), positive roll clockwise as seen from behind it (the scene turns
// counter-clockwise in its image); the offsets move the image content right
// and down by that many pixels.
#pragma once

#include "image/image.h"
#include "rig/calibration_rig.h"
#include "stitch_view/panorama_view.h"

#include <Eigen/Dense>

namespace avs {

struct camera_turn {
    double yaw = 0.0; // degrees
    double pitch = 0.0;
    double roll = 0.0;
    double offset_x = 0.0; // pixels
    double offset_y = 0.0;

    bool is_none() const { return yaw == 0 && pitch == 0 && roll == 0 && offset_x == 0 && offset_y == 0; }
};

// The model adjustment (pitch, yaw, roll, offset x, offset y, as the models'
// project takes it) that turns a camera of this calibration type physically
// as described above. The PTGui/Hugin model turns by the opposite angles to
// the AVSP model for the same adjustment.
Eigen::VectorXd model_adjustment(ot_avs_type type, const camera_turn& turn);

// An equirectangular scene in a rig frame: longitude 0 forward, wrapping
// around horizontally.
class equirect_scene {
public:
    equirect_scene(rgb_image picture, rig_frame frame);
    colour at(const Eigen::Vector3d& direction) const;
    const rgb_image& picture() const { return picture_; }

private:
    rgb_image picture_;
    frame_axes axes_;
};

// Grid points per cube-face edge used for a camera image of this size.
int synthesis_grid_size(int width, int height);

// The image of one camera of the rig, of the calibration's image size.
rgb_image synthesize_camera(calibration_rig& rig, unsigned camera, const equirect_scene& scene,
                            const camera_turn& turn = {}, unsigned threads = 0);

} // namespace avs
