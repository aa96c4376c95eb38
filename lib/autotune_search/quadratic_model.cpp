/*
 * Fits a full quadratic to scored points by least squares and takes one bounded step to its
 * minimum. The work is done in coordinates centred on centre and divided by scale, and only the
 * result is turned back into the caller's units. Each stage can give up with no result: too few
 * points, a fit that is not unique, no upward curvature, or a step that is not finite.
 */
#include "autotune_search/quadratic_model.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace autotune {

std::optional<point> quadratic_minimum(const std::vector<point>& points, const std::vector<double>& values,
                                       const point& centre, const point& scale, double max_step)
{
    const auto n = static_cast<Eigen::Index>(centre.size());
    // One constant, n slopes and the upper triangle of the symmetric Hessian: five axes need 1 + 5
    // + 15 = 21 points at least.
    const Eigen::Index terms = 1 + n + n * (n + 1) / 2;
    const auto rows = static_cast<Eigen::Index>(points.size());
    if (rows < terms || values.size() != points.size()) {
        return std::nullopt;
    }
    Eigen::MatrixXd design(rows, terms);
    Eigen::VectorXd observed(rows);
    for (Eigen::Index r = 0; r < rows; ++r) {
        Eigen::VectorXd u(n);
        for (Eigen::Index i = 0; i < n; ++i) {
            // Each entry of scale must be nonzero.
            u[i] = (points[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)] -
                    centre[static_cast<std::size_t>(i)]) /
                   scale[static_cast<std::size_t>(i)];
        }
        Eigen::Index column = 0;
        design(r, column++) = 1.0;
        for (Eigen::Index i = 0; i < n; ++i) {
            design(r, column++) = u[i];
        }
        for (Eigen::Index i = 0; i < n; ++i) {
            for (Eigen::Index j = i; j < n; ++j) {
                // The half on the diagonal makes each fitted coefficient the second derivative
                // itself, so it can be copied into the Hessian unchanged.
                design(r, column++) = i == j ? 0.5 * u[i] * u[i] : u[i] * u[j];
            }
        }
        observed[r] = values[static_cast<std::size_t>(r)];
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> fit(design);
    if (fit.rank() < terms) {
        return std::nullopt;
    }
    const Eigen::VectorXd c = fit.solve(observed);
    Eigen::VectorXd gradient = c.segment(1, n);
    Eigen::MatrixXd hessian(n, n);
    // Must walk the coefficients in the same order as the design columns were filled.
    Eigen::Index column = 1 + n;
    for (Eigen::Index i = 0; i < n; ++i) {
        for (Eigen::Index j = i; j < n; ++j) {
            hessian(i, j) = c[column];
            hessian(j, i) = c[column];
            ++column;
        }
    }
    // Curvatures along the eigenvectors, none below a hundredth of the
    // largest: a valley floor measured flat, or even bent down by the noise
    // of the fit, still gets a step of bounded length along it.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> curvature(hessian);
    const Eigen::VectorXd& bends = curvature.eigenvalues();
    const double largest = bends.maxCoeff();
    // Written as a negation so that a NaN is refused too.
    if (!(largest > 0.0)) {
        return std::nullopt;
    }
    const Eigen::VectorXd along = curvature.eigenvectors().transpose() * gradient;
    Eigen::VectorXd scaled(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        // The absolute value keeps the step downhill where the curve bends down. With bends 4 and
        // -0.01 the second divisor is raised to 0.04, so a slope of 1 gives a step of -25.
        scaled[i] = -along[i] / std::max(std::abs(bends[i]), 0.01 * largest);
    }
    Eigen::VectorXd step = curvature.eigenvectors() * scaled;
    if (!step.allFinite()) {
        return std::nullopt;
    }
    // The length is measured in scaled units, over all axes together; the direction is kept.
    if (step.norm() > max_step) {
        step *= max_step / step.norm();
    }
    point lowest(centre);
    for (Eigen::Index i = 0; i < n; ++i) {
        lowest[static_cast<std::size_t>(i)] += step[i] * scale[static_cast<std::size_t>(i)];
    }
    return lowest;
}

} // namespace autotune
