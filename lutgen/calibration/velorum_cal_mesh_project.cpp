// Projection through the AVSP camera: the steps of one point, and the batch
// that runs them over up to 256 points at a time.
//
// The batch computes the angles with the vector mathematical functions, then
// evaluates again, one at a time and with the scalar functions, every point
// whose result the vector functions might have moved to another LUT word
// (vector_math.h). Each step performs the same operations in the same order
// in both.
#include "velorum_cal_mesh_project.h"

#include "avs_vector_clones.h"
#include "vector_math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int BATCH = 256;
constexpr double NEGLIGIBLE_LINEARITY = 1e-8;

// The point moved by the settings, seen from the camera centre, split along
// the optical axis (along) and across it (ex, ey, ez; radius its length).
struct split_point {
    double along;
    double ex;
    double ey;
    double ez;
    double radius;
};

inline split_point split(const avsp_projection& k, double px, double py, double pz)
{
    const double dx = k.rotation[0][0] * px + k.rotation[0][1] * py + k.rotation[0][2] * pz + k.translation[0] -
                      k.centre[0];
    const double dy = k.rotation[1][0] * px + k.rotation[1][1] * py + k.rotation[1][2] * pz + k.translation[1] -
                      k.centre[1];
    const double dz = k.rotation[2][0] * px + k.rotation[2][1] * py + k.rotation[2][2] * pz + k.translation[2] -
                      k.centre[2];
    split_point s;
    s.along = dx * k.optical[0] + dy * k.optical[1] + dz * k.optical[2];
    s.ex = dx - s.along * k.optical[0];
    s.ey = dy - s.along * k.optical[1];
    s.ez = dz - s.along * k.optical[2];
    s.radius = std::sqrt(s.ex * s.ex + s.ey * s.ey + s.ez * s.ez);
    return s;
}

template <typename Math>
inline double off_axis_angle(const avsp_projection& k, const split_point& s)
{
    return std::min(std::max(Math::atan2(s.radius, s.along), -k.chi_max), k.chi_max);
}

// Generic radius f from the sine and cosine of t = L chi: tan(L chi) / L for
// L > 0, sin(|L| chi) / |L| for L < 0.
inline double generic_radius(double linearity, double t, double sine, double cosine)
{
    return t >= 0 ? sine / (linearity * cosine) : sine / linearity;
}

// The distorted ray and its image position. Where f is 0 the point lies on
// the optical axis (or so near it that chi vanished): r / f tends to z there.
inline void image_position(const avsp_projection& k, const split_point& s, double f, double& u, double& v)
{
    const double q = f == 0 ? s.along : s.radius / f;
    const double fc = std::min(std::max(f, -k.f_max), k.f_max);
    const double square = fc * fc;
    const double stretch = 1.0 + (k.rho0 + k.rho1 * square + k.rho2 * (square * square));
    const double wx = stretch * s.ex + q * k.optical[0];
    const double wy = stretch * s.ey + q * k.optical[1];
    const double wz = stretch * s.ez + q * k.optical[2];
    const double inverse_w = 1.0 / (wx * k.pointing[0] + wy * k.pointing[1] + wz * k.pointing[2]);
    u = (wx * k.horizontal[0] + wy * k.horizontal[1] + wz * k.horizontal[2]) * inverse_w + k.offset_x;
    v = (wx * k.vertical[0] + wy * k.vertical[1] + wz * k.vertical[2]) * inverse_w + k.offset_y;
}

bool equidistant(const avsp_projection& k) { return std::abs(k.linearity) < NEGLIGIBLE_LINEARITY; }

// The batch steps, each loop simple enough to vectorise. The sine and the
// cosine have loops of their own: merged they would not vectorise.
struct batch {
    double along[BATCH];
    double ex[BATCH];
    double ey[BATCH];
    double ez[BATCH];
    double radius[BATCH];
    double chi[BATCH];
    double sine[BATCH];
    double cosine[BATCH];
    double f[BATCH];
    double doubt[BATCH];  // see vector_math.h
};

AVS_VECTOR_CLONES void split_points(const avsp_projection& k, int n, const double* __restrict x,
                                    const double* __restrict y, const double* __restrict z, batch& b)
{
    const double scale = k.scale;
    for (int i = 0; i < n; ++i) {
        const split_point s = split(k, x[i] * scale * 1000.0, y[i] * scale * 1000.0, z[i] * scale * 1000.0);
        b.along[i] = s.along;
        b.ex[i] = s.ex;
        b.ey[i] = s.ey;
        b.ez[i] = s.ez;
        b.radius[i] = s.radius;
        b.chi[i] = off_axis_angle<vector_math>(k, s);
    }
}

AVS_VECTOR_CLONES void sines(double linearity, int n, batch& b)
{
    for (int i = 0; i < n; ++i) {
        b.sine[i] = vector_math::sin(linearity * b.chi[i]);
    }
}

AVS_VECTOR_CLONES void cosines(double linearity, int n, batch& b)
{
    for (int i = 0; i < n; ++i) {
        b.cosine[i] = vector_math::cos(linearity * b.chi[i]);
    }
}

AVS_VECTOR_CLONES void generic_radii(double linearity, int n, batch& b)
{
    for (int i = 0; i < n; ++i) {
        b.f[i] = generic_radius(linearity, linearity * b.chi[i], b.sine[i], b.cosine[i]);
    }
}

AVS_VECTOR_CLONES void image_positions(const avsp_projection& k, int n, batch& b, double* __restrict u,
                                       double* __restrict v)
{
    for (int i = 0; i < n; ++i) {
        const double f = b.f[i];
        image_position(k, {b.along[i], b.ex[i], b.ey[i], b.ez[i], b.radius[i]}, f, u[i], v[i]);
        if (AVS_CAL_VECTOR_MATH) {
            const double t = k.linearity * b.chi[i];
            b.doubt[i] = side_doubt(t, 0.0) + side_doubt(f, 0.0) + position_doubt(u[i]) + position_doubt(v[i]);
        }
    }
}

void project_batch(const avsp_projection& k, int n, const double* x, const double* y, const double* z, double* u,
                   double* v)
{
    batch b;
    split_points(k, n, x, y, z, b);
    if (equidistant(k)) {
        std::copy_n(b.chi, n, b.f);
    } else {
        sines(k.linearity, n, b);
        cosines(k.linearity, n, b);
        generic_radii(k.linearity, n, b);
    }
    image_positions(k, n, b, u, v);
    if (!AVS_CAL_VECTOR_MATH) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (!(b.doubt[i] == 0.0)) {
            avsp_project_point(k, x[i] * k.scale * 1000.0, y[i] * k.scale * 1000.0, z[i] * k.scale * 1000.0, u[i],
                               v[i]);
        }
    }
}

}  // namespace

void avsp_project_point(const avsp_projection& k, double x, double y, double z, double& u, double& v)
{
    const split_point s = split(k, x, y, z);
    const double chi = off_axis_angle<exact_math>(k, s);
    double f = chi;
    if (!equidistant(k)) {
        const double t = k.linearity * chi;
        f = generic_radius(k.linearity, t, exact_math::sin(t), exact_math::cos(t));
    }
    image_position(k, s, f, u, v);
}

void avsp_project_directions(const avsp_projection& camera, const double* x, const double* y, const double* z,
                             int64_t count, double* u, double* v)
{
    for (int64_t first = 0; first < count; first += BATCH) {
        const int n = static_cast<int>(std::min<int64_t>(BATCH, count - first));
        project_batch(camera, n, x + first, y + first, z + first, u + first, v + first);
    }
}
