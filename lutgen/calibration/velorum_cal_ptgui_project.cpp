// Projection through the panorama model: the steps of one direction, the
// batch that runs them over whole matrices, and the row operations.
//
// The batch runs each step over up to 256 directions at a time with the
// vector mathematical functions, then evaluates again, one at a time and with
// the scalar functions, every direction whose result the vector functions
// might have moved to another LUT word (vector_math.h). Each step performs
// the same operations in the same order in both, and as the row operations.
#include "velorum_cal_ptgui.h"
#include "velorum_cal_ptgui_project.h"
#include "avs_vector_clones.h"
#include "vector_math.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr double PI = 3.141592653589793;
constexpr double NEGLIGIBLE = 1e-9;
constexpr int BATCH = 256;

// The constants of a call as plain values, so that the loops keep them in
// registers.
struct constants {
    double camera[3][3];
    bool turned;
    double turn[3][3];
    double c;
    bool rectilinear;
    double lens_scale;
    double f;
    double radius;
    double a, b, cc, d;
    double r_max;
    double pan_x, pan_y;
    double shear[2][2];
    double centre_x, centre_y;
    double offset_x, offset_y;
};

constants constants_of(const pt_projection& s)
{
    constants k{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            k.camera[i][j] = s.camera(i, j);
            k.turn[i][j] = s.turn(i, j);
        }
    }
    k.turned = s.turned;
    k.c = s.c;
    k.rectilinear = s.rectilinear;
    k.lens_scale = s.lens_scale;
    k.f = s.f;
    k.radius = s.radius;
    k.a = s.rho[0];
    k.b = s.rho[1];
    k.cc = s.rho[2];
    k.d = s.rho[3];
    k.r_max = s.r_max;
    k.pan_x = s.pan_x;
    k.pan_y = s.pan_y;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            k.shear[i][j] = s.shear(i, j);
        }
    }
    k.centre_x = s.centre_x;
    k.centre_y = s.centre_y;
    k.offset_x = s.offset_x;
    k.offset_y = s.offset_y;
    return k;
}

// m * p, each sum in index order.
inline void transform(const double (&m)[3][3], double& x, double& y, double& z)
{
    const double tx = x * m[0][0] + y * m[0][1] + z * m[0][2];
    const double ty = x * m[1][0] + y * m[1][1] + z * m[1][2];
    const double tz = x * m[2][0] + y * m[2][1] + z * m[2][2];
    x = tx;
    y = ty;
    z = tz;
}

// Direction to the plane point c * theta along its bearing. On the axis the
// bearing is undefined: straight ahead is the limit (0, 0); straight behind,
// where no limit exists, goes to c * pi along +x, on the circle where its
// neighbours lie.
template <typename Math>
inline void to_sphere(double c, double x, double y, double z, double& px, double& py)
{
    const double rho = std::sqrt(x * x + y * y);
    const double theta = Math::atan2(rho, z);
    const double k = c * theta / rho;
    px = rho == 0 ? c * theta : x * k;
    py = rho == 0 ? 0.0 : y * k;
}

// The single-precision angle and its tangent taken as the double tangent of
// that angle rounded once, to the last bit as the positions depend on it.
template <typename Math>
inline double tan_over_angle(double theta, double& tangent)
{
    const float angle = static_cast<float>(theta);
    tangent = Math::tan(static_cast<double>(angle));
    return static_cast<double>(static_cast<float>(tangent)) / theta;
}

template <typename Math>
inline double rectilinear_factor(double theta, double& tangent)
{
    tangent = 0.0;
    const double factor = tan_over_angle<Math>(theta, tangent);
    return theta > 1e-5 ? factor : 1.0;
}

// Plane point c * theta to c * tan(theta); theta is the point's distance over
// the lens scale, capped at pi / 2.
inline double lens_angle(const constants& k, double px, double py)
{
    return std::min(std::sqrt(px * px + py * py) / k.lens_scale, PI / 2);
}

// Scale by f, radial polynomial (1000 from r_max outwards), lens shift, shear,
// image centre, fine-tuning offsets, pixel centres. Returns r.
inline double to_image(const constants& k, double px, double py, double& u, double& v)
{
    px = px * k.f;
    py = py * k.f;
    const double r = std::sqrt(px * px + py * py) / k.radius;
    const double polynomial = ((k.a * r + k.b) * r + k.cc) * r + k.d;
    const double g = r < k.r_max ? polynomial : 1000.0;
    px = px * g + k.pan_x;
    py = py * g + k.pan_y;
    u = px * k.shear[0][0] + py * k.shear[0][1];
    v = px * k.shear[1][0] + py * k.shear[1][1];
    u = u + k.centre_x + k.offset_x - 0.5;
    v = v + k.centre_y + k.offset_y - 0.5;
    return r;
}

// One direction, every step one value at a time with the scalar functions.
void project_exactly(const constants& k, double x, double y, double z, double& u, double& v)
{
    transform(k.camera, x, y, z);
    if (k.turned) {
        transform(k.turn, x, y, z);
    }
    double px;
    double py;
    to_sphere<exact_math>(k.c, x, y, z, px, py);
    if (k.rectilinear) {
        double tangent;
        const double factor = rectilinear_factor<exact_math>(lens_angle(k, px, py), tangent);
        px = px * factor;
        py = py * factor;
    }
    to_image(k, px, py, u, v);
}

// The batch steps. Each loop is simple enough to vectorise; the flags mark
// the directions whose result the vector functions leave in doubt.
struct batch {
    double x[BATCH];
    double y[BATCH];
    double z[BATCH];
    double px[BATCH];
    double py[BATCH];
    double doubt[BATCH];  // see vector_math.h
};

AVS_VECTOR_CLONES void camera_frame(const constants& k, int n, const double* __restrict x,
                                    const double* __restrict y, const double* __restrict z, batch& b)
{
    double m[3][3];
    std::copy(&k.camera[0][0], &k.camera[0][0] + 9, &m[0][0]);
    for (int i = 0; i < n; ++i) {
        double tx = x[i];
        double ty = y[i];
        double tz = z[i];
        transform(m, tx, ty, tz);
        b.x[i] = tx;
        b.y[i] = ty;
        b.z[i] = tz;
    }
    if (!k.turned) {
        return;
    }
    std::copy(&k.turn[0][0], &k.turn[0][0] + 9, &m[0][0]);
    for (int i = 0; i < n; ++i) {
        transform(m, b.x[i], b.y[i], b.z[i]);
    }
}

AVS_VECTOR_CLONES void sphere_points(double c, int n, batch& b)
{
    for (int i = 0; i < n; ++i) {
        to_sphere<vector_math>(c, b.x[i], b.y[i], b.z[i], b.px[i], b.py[i]);
    }
}

AVS_VECTOR_CLONES void rectilinear_points(const constants& k, int n, batch& b)
{
    for (int i = 0; i < n; ++i) {
        const double theta = lens_angle(k, b.px[i], b.py[i]);
        double tangent;
        const double factor = rectilinear_factor<vector_math>(theta, tangent);
        b.px[i] = b.px[i] * factor;
        b.py[i] = b.py[i] * factor;
        if (AVS_CAL_VECTOR_MATH) {
            b.doubt[i] = side_doubt(theta, 1e-5) + rounding_doubt(theta) + rounding_doubt(tangent);
        }
    }
}

AVS_VECTOR_CLONES void image_points(const constants& k, int n, batch& b, double* __restrict u,
                                    double* __restrict v)
{
    for (int i = 0; i < n; ++i) {
        const double r = to_image(k, b.px[i], b.py[i], u[i], v[i]);
        if (AVS_CAL_VECTOR_MATH) {
            b.doubt[i] = b.doubt[i] + side_doubt(r, k.r_max) + position_doubt(u[i]) + position_doubt(v[i]);
        }
    }
}

void project_batch(const constants& k, int n, const double* x, const double* y, const double* z, double* u,
                   double* v)
{
    batch b;
    std::fill_n(b.doubt, n, 0.0);
    camera_frame(k, n, x, y, z, b);
    sphere_points(k.c, n, b);
    if (k.rectilinear) {
        rectilinear_points(k, n, b);
    }
    image_points(k, n, b, u, v);
    if (!AVS_CAL_VECTOR_MATH) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (!(b.doubt[i] == 0.0)) {
            project_exactly(k, x[i], y[i], z[i], u[i], v[i]);
        }
    }
}

Eigen::ArrayXd row_lengths(const Eigen::MatrixXd& points)
{
    const auto x = points.col(0).array();
    const auto y = points.col(1).array();
    return (x * x + y * y).sqrt();
}

Eigen::MatrixXd scale_rows(const Eigen::MatrixXd& points, const Eigen::ArrayXd& factor)
{
    return (points.array().colwise() * factor).matrix();
}

}  // namespace

void pt_project_directions(const pt_projection& settings, const double* x, const double* y, const double* z,
                           int64_t count, double* u, double* v)
{
    const constants k = constants_of(settings);
    for (int64_t first = 0; first < count; first += BATCH) {
        const int n = static_cast<int>(std::min<int64_t>(BATCH, count - first));
        project_batch(k, n, x + first, y + first, z + first, u + first, v + first);
    }
}

Eigen::MatrixXd pt_cal::transform_row(const Eigen::MatrixXd& points, const Eigen::MatrixXd& m)
{
    // Column by column, each sum in index order, without fused multiply-adds.
    Eigen::MatrixXd result(points.rows(), m.rows());
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
        result.col(i) = points.col(0) * m(i, 0);
        for (Eigen::Index j = 1; j < m.cols(); ++j) {
            result.col(i) += points.col(j) * m(i, j);
        }
    }
    return result;
}

Eigen::MatrixXd pt_cal::cartesian_to_sphere_row(const Eigen::MatrixXd& points, double c)
{
    Eigen::MatrixXd result(points.rows(), 2);
    for (Eigen::Index i = 0; i < points.rows(); ++i) {
        to_sphere<exact_math>(c, points(i, 0), points(i, 1), points(i, 2), result(i, 0), result(i, 1));
    }
    return result;
}

Eigen::MatrixXd pt_cal::rect_sphere_tp_row(const Eigen::MatrixXd& points, double c)
{
    const double scale = std::abs(c) < NEGLIGIBLE ? 1.0 : c;
    const Eigen::ArrayXd factor = (row_lengths(points) / scale).unaryExpr([](double theta) {
        return safe_tan_theta_over_theta(std::min(theta, PI / 2));
    });
    return scale_rows(points, factor);
}

double pt_cal::safe_tan_theta_over_theta(double theta)
{
    // The tangent is taken in single precision: the image positions depend on it to the last bit.
    // It is the double tangent of the single-precision angle, rounded once: the C library's own
    // single-precision tangent is not correctly rounded and its last bit differs between the
    // x86-64 and the AArch64 library for about one angle in a hundred.
    double tangent;
    return rectilinear_factor<exact_math>(theta, tangent);
}

Eigen::MatrixXd pt_cal::radial_row(const Eigen::MatrixXd& points, const Eigen::RowVectorXd& coefficients, double rho0,
                                   double r_max)
{
    const double radius = std::abs(rho0) < NEGLIGIBLE ? 1.0 : rho0;
    const double a = coefficients(0);
    const double b = coefficients(1);
    const double c = coefficients(2);
    const double d = coefficients(3);
    const Eigen::ArrayXd r = row_lengths(points) / radius;
    const Eigen::ArrayXd polynomial = ((a * r + b) * r + c) * r + d;
    return scale_rows(points, (r < r_max).select(polynomial, 1000.0));
}
