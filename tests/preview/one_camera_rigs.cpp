#include "one_camera_rigs.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace preview_test {
namespace {

constexpr double pi = std::numbers::pi;

// The panorama model: a direction p reaches the camera frame as
// (p_x, -p_y, -p_z) when yaw, pitch and roll are 0 (the camera looks along
// -z, y up); an equidistant fisheye puts it d theta pixels from the image
// centre along its bearing, d = width / field of view (pixels per radian);
// the image centre is (width / 2, height / 2) less half a pixel.
const double fisheye_pixels_per_radian = small_width / (200.0 * pi / 180.0);

Eigen::Vector2d fisheye_position(const Eigen::Vector3d& direction)
{
    const Eigen::Vector3d camera(direction.x(), -direction.y(), -direction.z());
    const double off_axis = std::hypot(camera.x(), camera.y());
    const double theta = std::atan2(off_axis, camera.z());
    const double scale = off_axis > 0.0 ? fisheye_pixels_per_radian * theta / off_axis
                                        : fisheye_pixels_per_radian / camera.z();
    return {small_width / 2.0 + scale * camera.x() - 0.5, small_height / 2.0 + scale * camera.y() - 0.5};
}

Eigen::Vector3d fisheye_direction(const Eigen::Vector2d& position)
{
    const double x = position.x() + 0.5 - small_width / 2.0;
    const double y = position.y() + 0.5 - small_height / 2.0;
    const double radius = std::hypot(x, y);
    if (radius == 0.0) {
        return {0, 0, -1};
    }
    const double theta = radius / fisheye_pixels_per_radian;
    const Eigen::Vector3d camera(std::sin(theta) * x / radius, std::sin(theta) * y / radius, std::cos(theta));
    return {camera.x(), -camera.y(), -camera.z()};
}

// The AVSP cameras below: centre 0, pointing and optical axis both from the
// angles (pi / 2, 0), that is +x; H = (width / 2, -focal, 0) and
// V = (height / 2, 0, -focal) put the image centre on the axis.
struct avsp_lens {
    double focal;
    double rho1;
    double linearity;
};

constexpr avsp_lens fisheye_lens{200.0, -0.02, 0.5};
constexpr avsp_lens pinhole_lens{300.0, 0.0, 1.0};

std::string avsp_calibration(const avsp_lens& lens)
{
    std::ostringstream text;
    text << "Width:" << small_width << " Height:" << small_height << " Hfov:190 Lens:1\n"
         << "C_0:0 C_1:0 C_2:0 A_th:1.5707963267948966 A_ph:0 H_0:" << small_width / 2 << " H_1:" << -lens.focal
         << " H_2:0 V_0:" << small_height / 2 << " V_1:0 V_2:" << -lens.focal
         << " O_th:1.5707963267948966 O_ph:0 rho_0:0 rho_1:" << lens.rho1 << " rho_2:0 L:" << lens.linearity << "\n";
    return text.str();
}

Eigen::Vector3d forward_axis()
{
    const double polar = 1.5707963267948966;
    return {std::sin(polar), 0.0, std::cos(polar)};
}

// The AVSP model, step by step: the off-axis angle chi, the generic radius
// f = tan(L chi) / L, the axial length r / f, the distortion factor
// mu = rho1 fc^2 with f held at its limit fc <= sqrt(1 / (3 |rho1|)), the
// distorted ray (1 + mu) (its part across the axis) + (r / f) axis, and
// u = ray.H / ray.A, v = ray.V / ray.A.
Eigen::Vector2d avsp_position(const Eigen::Vector3d& direction, const avsp_lens& lens)
{
    const Eigen::Vector3d axis = forward_axis();
    const Eigen::Vector3d h(small_width / 2.0, -lens.focal, 0.0);
    const Eigen::Vector3d v(small_height / 2.0, 0.0, -lens.focal);
    const double along = direction.dot(axis);
    const Eigen::Vector3d across = direction - along * axis;
    const double off_axis = across.norm();
    const double chi = std::atan2(off_axis, along);
    const double generic = std::tan(lens.linearity * chi) / lens.linearity;
    const double axial = off_axis > 0.0 ? off_axis / generic : along;
    const double limit = lens.rho1 < 0.0 ? std::sqrt(1.0 / (-3.0 * lens.rho1)) : 1e12;
    const double held = std::min(generic, limit);
    const double mu = lens.rho1 * held * held;
    const Eigen::Vector3d ray = (1.0 + mu) * across + axial * axis;
    return {ray.dot(h) / ray.dot(axis), ray.dot(v) / ray.dot(axis)};
}

Eigen::Vector2d avsp_fisheye_position(const Eigen::Vector3d& direction)
{
    return avsp_position(direction, fisheye_lens);
}

Eigen::Vector2d pinhole_position(const Eigen::Vector3d& direction) { return avsp_position(direction, pinhole_lens); }

// u = width / 2 - focal y / x and v = height / 2 - focal z / x, turned round.
Eigen::Vector3d pinhole_direction(const Eigen::Vector2d& position)
{
    return Eigen::Vector3d(1.0, (small_width / 2.0 - position.x()) / pinhole_lens.focal,
                           (small_height / 2.0 - position.y()) / pinhole_lens.focal)
        .normalized();
}

} // namespace

const hand_camera& panorama_fisheye()
{
    static const hand_camera camera{"panorama fisheye", AVS_TYPE_PTGUI,
                                    "p f2 w4000 h2000 v360\n"
                                    "#-imgfile 720 540 \"front.jpg\"\n"
                                    "o f3 y0 r0 p0 v200 a0 b0 c0 d0 e0 g0 t0\n",
                                    fisheye_position, fisheye_direction};
    return camera;
}

const hand_camera& avsp_fisheye()
{
    static const hand_camera camera{"avsp fisheye", AVS_TYPE_AVSP, avsp_calibration(fisheye_lens),
                                    avsp_fisheye_position, nullptr};
    return camera;
}

const hand_camera& avsp_pinhole()
{
    static const hand_camera camera{"avsp pinhole", AVS_TYPE_AVSP, avsp_calibration(pinhole_lens), pinhole_position,
                                    pinhole_direction};
    return camera;
}

std::string write_calibration(const hand_camera& camera, const std::filesystem::path& dir)
{
    const std::filesystem::path path = dir / (std::string(camera.type == AVS_TYPE_AVSP ? "camera.cal" : "camera.pts"));
    std::ofstream(path) << camera.calibration;
    return path.string();
}

double triangle_wave(double x)
{
    const double phase = std::fmod(std::abs(x), 510.0);
    return phase <= 255.0 ? phase : 510.0 - phase;
}

avs::rgb_image coordinate_picture(int width, int height)
{
    avs::rgb_image picture(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.set(x, y, {static_cast<float>(triangle_wave(x)), static_cast<float>(triangle_wave(y)), 255.0f});
        }
    }
    return picture;
}

} // namespace preview_test
