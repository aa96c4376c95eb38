// One-camera rigs simple enough to work out by hand: where each camera model
// puts a direction is written down here from the models' equations, apart
// from the generator's code, and the pictures to read them with tell every
// position by their colour.
#pragma once

#include "image/image.h"
#include "ot_avs_lut_generate.h"

#include <Eigen/Dense>

#include <filesystem>
#include <string>

namespace preview_test {

constexpr int small_width = 720;
constexpr int small_height = 540;

// A 720 x 540 camera of one of the models, looking forward, its calibration
// text, and its own equations: the image position of a direction (in the
// model's own coordinates, before any pixel-centre convention is applied)
// and, where the model is easy to invert, the direction of an image position.
struct hand_camera {
    const char* name;
    ot_avs_type type;
    std::string calibration;
    Eigen::Vector2d (*position)(const Eigen::Vector3d& direction);
    Eigen::Vector3d (*direction)(const Eigen::Vector2d& position); // nullptr: not inverted
};

// PTGui project: an equidistant fisheye of 200 degrees straight ahead (-z),
// no distortion, shift or shear.
const hand_camera& panorama_fisheye();
// AVSP calibration: a fisheye (linearity 0.5, radial distortion -0.02) at the
// origin looking along +x.
const hand_camera& avsp_fisheye();
// AVSP calibration: a pinhole at the origin looking along +x, focal length
// 300 pixels.
const hand_camera& avsp_pinhole();

// Writes the camera's calibration into dir; its path.
std::string write_calibration(const hand_camera& camera, const std::filesystem::path& dir);

// 0 at 0, rising by 1 to 255 at 255, falling back to 0 at 510, and so on (and
// mirrored below 0): piecewise linear between whole numbers, so a bilinear
// sample of a picture made of it is the wave itself at the sampled position.
double triangle_wave(double x);

// Red triangle_wave(column), green triangle_wave(row), blue 255.
avs::rgb_image coordinate_picture(int width, int height);

} // namespace preview_test
