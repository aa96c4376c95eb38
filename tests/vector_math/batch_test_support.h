// What the batch projection tests share: the LUT's view of a coordinate, a
// grid of directions around the rig, and directions whose exact position
// lies on a rounding edge of the LUT's fixed point.
#pragma once

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

namespace batch_test {

// What a LUT word takes from a coordinate: its fixed-point value and its pixel.
struct lut_coordinate {
    int64_t fixed;
    int64_t pixel;
    bool operator==(const lut_coordinate&) const = default;
};

inline void PrintTo(const lut_coordinate& c, std::ostream* out)
{
    *out << "fixed " << c.fixed << ", pixel " << c.pixel;
}

inline lut_coordinate lut_coordinate_of(double x)
{
    if (std::isnan(x)) {
        x = 0.0;
    }
    const double clamped = std::min(std::max(x, -8192.0), 8191.0);
    const bool inside = x > -1.0 && x < 8192.0;
    return {static_cast<int64_t>(clamped * 8192.0 + 0.5), inside ? static_cast<int64_t>(x) : -1};
}

struct directions {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    int64_t size() const { return static_cast<int64_t>(x.size()); }
    void add(const Eigen::Vector3d& d)
    {
        x.push_back(d.x());
        y.push_back(d.y());
        z.push_back(d.z());
    }
};

// Six cube faces of 256 x 256 unit directions.
inline directions cube_directions()
{
    directions grid;
    for (int f = 0; f < 6; ++f) {
        for (int t = 0; t < 256; ++t) {
            for (int m = 0; m < 256; ++m) {
                Eigen::Vector3d d;
                d(f / 2) = f % 2 == 0 ? 1.0 : -1.0;
                d((f / 2 + 1) % 3) = (m - 127.5) / 126.0;
                d((f / 2 + 2) % 3) = (t - 127.5) / 126.0;
                grid.add(d.normalized());
            }
        }
    }
    return grid;
}

// Pairs of directions within about 30 degrees of axis whose exact column
// coordinate u_of lies just below and just above a rounding edge of the fixed
// point, as close to it as neighbouring doubles allow: there the last bits of
// an angle decide the word.
inline directions directions_at_rounding_edges(const std::function<double(const Eigen::Vector3d&)>& u_of,
                                               const Eigen::Vector3d& axis, int count)
{
    const Eigen::Vector3d side = axis.unitOrthogonal();
    const Eigen::Vector3d up = axis.cross(side);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-0.5, 0.5);
    directions edges;
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector3d base = (axis + spread(random) * side + spread(random) * up).normalized();
        const double u0 = u_of(base);
        const double edge = (std::floor(u0 * 8192.0) + 0.5) / 8192.0;
        const auto moved = [&](double s) { return Eigen::Vector3d(base + s * side); };
        // Bracket the edge along side, then halve the bracket until its ends
        // are neighbouring doubles.
        double low = 0.0;
        double high = 1e-3;
        if ((u_of(moved(high)) < edge) == (u0 < edge)) {
            high = -high;
        }
        while (std::nextafter(low, high) != high) {
            const double middle = low + (high - low) / 2;
            if (middle == low || middle == high) {
                break;
            }
            ((u_of(moved(middle)) < edge) == (u0 < edge) ? low : high) = middle;
        }
        edges.add(moved(low));
        edges.add(moved(high));
    }
    return edges;
}

}  // namespace batch_test
