// AVSP camera model: the platform's own calibration text and its cameras.
//
// Each camera is a CAHVOR camera with a linearity term. Its parameters, in
// the order of parameter_name_for_mesh_, with their keys in the text:
//   C_0, C_1, C_2   camera centre C in the rig frame, calibration length units
//                   (1000 units are one unit of stitching distance)
//   A_th, A_ph      pointing axis A as polar angle and azimuth, radians
//   H_0, H_1, H_2   horizontal image vector H, pixels per length unit; not
//                   normalised: u = (W.H) / (W.A) for the ray W
//   V_0, V_1, V_2   vertical image vector V, likewise: v = (W.V) / (W.A)
//   O_th, O_ph      optical axis O as polar angle and azimuth, radians
//   rho_0..rho_2    radial distortion mu = rho_0 + rho_1 f^2 + rho_2 f^4 of the
//                   generic radius f, dimensionless
//   L               linearity: 1 pinhole, 0 equidistant (f = angle off O),
//                   between them f = tan(L chi) / L, below 0 f = sin(|L| chi) / |L|
//   LAMBDA          stored, never read
// A key missing from a camera's parameter line reads as 0.
//
// Angles. Directions are given as (theta, phi) with
// (x, y, z) = (sin theta cos phi, sin theta sin phi, cos theta): theta is the
// polar angle from +z (0 to pi), phi the azimuth from +x towards +y (-pi to
// pi). The rig frame is right-handed; the model attaches no meaning to its
// axes beyond that.
//
// Image positions are pixels of the camera image, u to the right along H and
// v downwards along V. Whole numbers are pixel edges: pixel (i, j) covers
// u in [i, i + 1) and v in [j, j + 1), its centre lies at (i + 0.5, j + 0.5)
// and the generator reads it as column trunc(u), row trunc(v). The image
// centre of a 2688 x 1520 camera is (1344, 760).
//
// Fine tuning turns a copy of the camera before projecting. All three turns
// are right-handed (counter-clockwise seen from the tip of the axis) by the
// given angle in radians, about an axis of the camera itself:
//   parameter_pitch  about the image-right direction (H made perpendicular to
//                    A): a positive angle tips A towards image-up, so the
//                    scene moves down in the image (v grows)
//   parameter_yaw    about the image-down direction (V made perpendicular to
//                    A): a positive angle swings A towards image-right, so the
//                    scene moves left (u shrinks)
//   parameter_roll   about A: a positive angle turns image-right towards
//                    image-down, so the scene turns counter-clockwise on the
//                    screen
// These signs hold for a calibration whose image-right, image-down and
// pointing directions form a right-handed frame, as real cameras do.
// project() receives its corrections in degrees in the order pitch, yaw,
// roll, then the pixel offsets added to u and v.
#pragma once

#include "cal.h"
#include "velorum_cal_mesh_project.h"

#include <Eigen/Dense>
#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

enum parameter_name_for_mesh_ {
    PARAM_C_0,
    PARAM_C_1,
    PARAM_C_2,
    PARAM_A_TH,
    PARAM_A_PH,
    PARAM_H_0,
    PARAM_H_1,
    PARAM_H_2,
    PARAM_V_0,
    PARAM_V_1,
    PARAM_V_2,
    PARAM_O_TH,
    PARAM_O_PH,
    PARAM_RHO_0,
    PARAM_RHO_1,
    PARAM_RHO_2,
    PARAM_L,
    PARAM_LAMBDA,
};

constexpr std::size_t PARAMETER_COUNT_FOR_MESH = 18;

// Key text of each parameter, in enumerator order.
inline constexpr std::array<std::string_view, PARAMETER_COUNT_FOR_MESH> param_strings = {
    "C_0", "C_1", "C_2", "A_th", "A_ph", "H_0", "H_1", "H_2", "V_0",
    "V_1", "V_2", "O_th", "O_ph", "rho_0", "rho_1", "rho_2", "L", "LAMBDA",
};

// The parameter that the key at the same position of param_strings names.
inline constexpr std::array<parameter_name_for_mesh_, PARAMETER_COUNT_FOR_MESH> param_list = {
    PARAM_C_0,  PARAM_C_1,  PARAM_C_2,   PARAM_A_TH,  PARAM_A_PH,  PARAM_H_0, PARAM_H_1, PARAM_H_2, PARAM_V_0,
    PARAM_V_1,  PARAM_V_2,  PARAM_O_TH,  PARAM_O_PH,  PARAM_RHO_0, PARAM_RHO_1, PARAM_RHO_2, PARAM_L, PARAM_LAMBDA,
};

// The parameters written on one camera's parameter line; absent ones read as 0.
using parameter_map_for_mesh = std::map<parameter_name_for_mesh_, double>;

// One camera line: image size, field-of-view figure and lens family code as
// written (the model checks the code and uses neither figure).
struct velorum_camera_struct {
    int32_t width;
    int32_t height;
    float hfov;
    int32_t lens;
};

// Settings of one projection. rotation (axis times angle, radians) and then
// translation move the points before the camera sees them.
struct project_struct_t {
    parameter_map_for_mesh param_map;
    double offset_x;
    double offset_y;
    Eigen::Vector3d rotation;
    Eigen::Vector3d translation;
};

class velorum_cal_file_for_mesh : public cal {
public:
    explicit velorum_cal_file_for_mesh(float stitch_distance);
    ~velorum_cal_file_for_mesh() override;

    // Reads the calibration text from the 22528-byte block at address and
    // replaces the rig with it. Returns 0, or 5 when a lens code is not 0, 1
    // or 2 (reading still goes on to the end).
    //
    // Text: lines ended by "\n", tokens separated by white space, each token
    // key:value split at its first colon (a token without one is key and
    // value at once). The first token whose key is not a parameter key or
    // Width, Height, Hfov, Lens ends its line. A line with a parameter key is
    // a parameter line; every other line, blank ones included, is a camera
    // line. Camera i is the i-th parameter line with the i-th camera line.
    // Camera keys update one running record, so a camera line names only
    // what changes. Values are read from the longest leading decimal number;
    // no number reads 0, an empty value leaves the field as it was.
    velorum_status_t load_cal(unsigned long long address) override;
    unsigned long num_cams() const override;
    int32_t cam_width(unsigned long index) const override;
    int32_t cam_height(unsigned long index) const override;
    // The projection of every sample direction, placed at stitch_distance x
    // 1000 length units from the rig origin, into the camera's image (project
    // appends one face of N x 2 (u, v) per input face from it). With fine
    // true, params holds pitch, yaw, roll in degrees and the u and v offsets
    // in pixels. Status 7 for a camera index out of range and 5 for fewer
    // than 5 params with fine true, each with a message.
    std::unique_ptr<cal_projection> prepare_projection(unsigned long camera, bool fine, const Eigen::VectorXd& params,
                                                       velorum_status_t& status) override;

    std::vector<parameter_map_for_mesh> camera_params;
    std::vector<velorum_camera_struct> cameras;
    float stitch_distance;

private:
    velorum_status_t check_projection(unsigned long camera, bool fine, const Eigen::VectorXd& params) const;
    avsp_projection projection_of(unsigned long camera, bool fine, const Eigen::VectorXd& params) const;
};

// Appends the whole 22528-byte block at address to stream, NUL bytes included.
void load_cal_file(unsigned long long address, std::stringstream& stream);

// Reads the lens code from value into camera.lens; 0 for 0, 1 or 2, else 5
// with a message naming the code and the value text.
velorum_status_t lens_type_check(velorum_camera_struct& camera, std::istringstream& value);

// Pixel positions of N points (rows of points, rig frame) through the camera
// of settings; u and v are resized to N. Always true. A point whose ray ends
// up perpendicular to A has no image position and yields non-finite values.
bool project_points(Eigen::VectorXd& u, Eigen::VectorXd& v, const Eigen::MatrixXd& points,
                    const project_struct_t& settings);
// The camera terms of settings for the batch projection, directions placed at
// scale x 1000 length units.
avsp_projection projection_terms(const project_struct_t& settings, double scale);

Eigen::Vector3d vec_from_thph_for_mesh(double theta, double phi);
void thph_from_vec_for_mesh(double& theta, double& phi, const Eigen::Vector3d& v);
// Rotation matrix of the rotation vector r (axis times angle, radians).
Eigen::Matrix3d rodri_to_mat_for_mesh(const Eigen::Vector3d& r);
// Largest generic radius up to which the distorted radius still grows; 1e12
// when it grows everywhere.
double clip_chi(double rho0, double rho1, double rho2);

// The camera turned by angle (radians) about its image-right direction, its
// image-down direction or its pointing axis; a new map, the input unchanged.
// When H (pitch) or V (yaw) is parallel to A the turn has no axis: it is left
// out, with a message.
parameter_map_for_mesh parameter_pitch(double angle, const parameter_map_for_mesh& params);
parameter_map_for_mesh parameter_yaw(double angle, const parameter_map_for_mesh& params);
parameter_map_for_mesh parameter_roll(double angle, const parameter_map_for_mesh& params);
