// Panorama-project camera model: the cameras of a PTGui or Hugin project text.
//
// Reading. The text is the subset of the two project formats that describes
// the panorama ("p" line) and its images ("o" lines with the "#-imgfile",
// "#-dummyimage" and "#-viewpoint" directives as PTGui writes them, or "i"
// lines as Hugin writes them). Each accepted image line becomes one camera,
// in file order.
//
// Image variables, as written in the text:
//   w, h     image width and height, pixels
//   f        lens projection: 0 rectilinear, 2 circular fisheye,
//            3 full-frame fisheye (2 and 3 project alike, equidistant)
//   v        horizontal field of view, degrees
//   y, p, r  yaw, pitch, roll of the camera, degrees
//   a, b, c  radial distortion: distorted radius R(r) = a r^4 + b r^3 + c r^2 + d r,
//            with d = 1 - (a + b + c) and r normalised by half the smaller
//            side of the usable image area
//   d, e     horizontal and vertical shift of the lens centre, pixels
//   g, t     shear terms, pixels
//   C        crop rectangle left,right,top,bottom, pixels
// The model stores angles in radians (pi = 3.141592653589793); yaw, pitch and
// roll carry an extra 1e-10 degree so that a camera never looks exactly
// along a frame axis.
//
// Frame and signs. A rig direction p reaches the camera frame as
// camera_matrix * p; the camera then looks along +z. With all angles 0 the
// camera looks along -z of the rig, +x of the rig appears to the right in the
// image and +y of the rig at the top. A positive yaw turns the camera from -z
// towards +x, a positive pitch lifts it towards +y, and a positive roll turns
// the picture counter-clockwise (what lay to the right appears at the top).
//
// Image positions are in pixels of the camera image, x to the right and y
// downwards, with the centre of pixel (0, 0) at (0, 0): the lens centre of an
// unshifted camera lands on ((width - 1) / 2, (height - 1) / 2).
//
// Fine tuning (project with fine = true): params holds pitch, yaw and roll
// corrections in degrees and the horizontal and vertical image offsets in
// pixels. The corrections turn the directions after the camera matrix; the
// offsets are added to the image positions. The model is a pure rotation
// model: the stitching distance plays no part.
#pragma once

#include "cal.h"
#include "velorum_cal_ptgui_project.h"

#include <Eigen/Dense>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

class pt_cal : public cal {
public:
    // One camera. Vectors are row vectors; matrices act on column vectors.
    struct image_ {
        Eigen::RowVectorXd size;             // width, height, pixels
        Eigen::RowVectorXd crop_size;        // usable width, height, pixels
        Eigen::RowVectorXd rho;              // a, b, c, d of R(r)
        Eigen::RowVectorXd shear;            // g, t, pixels
        Eigen::RowVectorXd pan;              // lens centre shift x, y, pixels
        Eigen::MatrixXd shear_transform;     // 2 x 2, applied to image positions
        Eigen::MatrixXd camera_matrix;       // 3 x 3, rig direction to camera frame
        double projection = 0;               // lens projection code (0, 2, 3)
        double fov = 0;                      // horizontal field of view, radians
        double yaw_rad = 0;
        double pitch_rad = 0;
        double roll_rad = 0;
        double max_radius = 0;               // normalised radius where R stops growing
    };

    // The scales of one camera's projection (see scales_of).
    struct scales {
        double c;     // panorama pixels per radian
        double d;     // camera focal length (rectilinear) or pixels per radian (fisheye)
        double f;     // d / c
        double rho0;  // radius normalising the distortion polynomial, pixels
    };

    pt_cal();
    ~pt_cal() override;

    // Reads the project text from the 22528-byte block at address. Returns 0,
    // 5 for a malformed crop list, 7 for an unsupported lens projection or an
    // "i"-line reference that names no camera read so far.
    velorum_status_t load_cal(unsigned long long address) override;
    unsigned long num_cams() const override;
    int32_t cam_width(unsigned long index) const override;
    int32_t cam_height(unsigned long index) const override;
    // The projection of the camera's image positions (project appends one
    // face of N x 2 per input face from it). Status 7 for a camera index out
    // of range, 5 for fine tuning with fewer than 5 params, each with a message.
    std::unique_ptr<cal_projection> prepare_projection(unsigned long camera, bool fine, const Eigen::VectorXd& params,
                                                       velorum_status_t& status) override;

    // Complete an image as read from an "o" line (with the viewpoint values of
    // "#-viewpoint") or from an "i" line, and append it to images.
    void pts_read_cal(image_& image, const Eigen::RowVectorXd& viewpoint,
                      const Eigen::Matrix2d& crop, bool cropped);
    void pts_param_cal(image_& image, const Eigen::Matrix2d& crop, bool cropped);

    scales scales_of(const image_& image) const;

    // Rotation and image-plane builders; angles in radians.
    static Eigen::Matrix3d pitch_matrix(double angle);
    static Eigen::Matrix3d yaw_matrix(double angle);
    static Eigen::Matrix3d roll_matrix(double angle);
    static Eigen::Matrix3d perspective_matrix(double x, double y, double z);
    static Eigen::Matrix2d shear_matrix(const Eigen::RowVectorXd& s);

    // Row operations: every row of a matrix is one point; each returns a new
    // matrix with one row per input row.
    // Every row p becomes m * p.
    static Eigen::MatrixXd transform_row(const Eigen::MatrixXd& points, const Eigen::MatrixXd& m);
    // Direction (x, y, z) to the plane point c * theta along its bearing,
    // theta being the angle from +z.
    static Eigen::MatrixXd cartesian_to_sphere_row(const Eigen::MatrixXd& points, double c);
    // Plane point c * theta to c * tan(theta), theta capped at pi / 2.
    static Eigen::MatrixXd rect_sphere_tp_row(const Eigen::MatrixXd& points, double c);
    static double safe_tan_theta_over_theta(double theta);
    // Scales every plane point by R(r) / r, r = |point| / rho0; by 1000 from
    // r_max outwards.
    static Eigen::MatrixXd radial_row(const Eigen::MatrixXd& points, const Eigen::RowVectorXd& coefficients,
                                      double rho0, double r_max);

    Eigen::RowVectorXd pano_size;  // panorama width, height, pixels
    double pano_fov = 0;           // panorama horizontal field of view, radians
    std::vector<image_> images;

private:
    struct load_state;

    velorum_status_t check_projection(unsigned long camera, bool fine, const Eigen::VectorXd& params) const;
    pt_projection projection_of(unsigned long camera, bool fine, const Eigen::VectorXd& params) const;

    velorum_status_t read_line(const std::string& line, load_state& state);
    void panorama_read(std::istream& line);
    velorum_status_t pts_read(std::istream& line, load_state& state);
    velorum_status_t pts_read_1(std::istream& line, load_state& state);
    static velorum_status_t pts_read_2(const std::string& token, Eigen::Matrix2d& crop, bool& cropped);
    velorum_status_t pts_read_fov(image_& image, std::string_view value) const;
    velorum_status_t pts_read_rho(image_& image, Eigen::Index i, std::string_view value) const;
    velorum_status_t pts_read_pan(image_& image, Eigen::Index i, std::string_view value) const;
    velorum_status_t pts_read_shear(image_& image, Eigen::Index i, std::string_view value) const;
    velorum_status_t read_or_copy(image_& image, Eigen::RowVectorXd image_::*field, Eigen::Index i,
                                  std::string_view value) const;
    const image_* referenced_image(std::string_view value) const;
    static void global_params_init(image_& image);
};

// Reads the crop list of an "i"-line token "Cleft,right,top,bottom" into the
// crop matrix (first column left, right; second column top, bottom). Returns
// 0, or 5 with a message when the list does not hold exactly four numbers.
velorum_status_t id_equal_c(const std::string& token, Eigen::Matrix2d& crop);
