// The camera models use Eigen's fixed-size products. On AArch64 Eigen's vector kernels
// call fused multiply-add intrinsics whenever the target has FMA, beyond the reach of
// -ffp-contract=off, so the build hides that feature from Eigen. Each case here sums
// -(1 + 2^-29) and the product (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60: rounded before the sum,
// as on x86-64, the result is exactly 0 in any order; fused it is 2^-60.
#include <Eigen/Dense>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double kFactor = 1.0 + std::ldexp(1.0, -30);
const double kRoundedSquare = 1.0 + std::ldexp(1.0, -29);

// Rows whose product with (1, kFactor, 0) sums the rounded square and its negation.
Eigen::Matrix3d cancelling_rows()
{
    Eigen::Matrix3d m;
    m << -kRoundedSquare, kFactor, 0.0,
         -kRoundedSquare, kFactor, 0.0,
         -kRoundedSquare, kFactor, 0.0;
    return m;
}

TEST(EigenProducts, MatrixTimesVectorRoundsEachProduct)
{
    const Eigen::Vector3d v(1.0, kFactor, 0.0);
    const Eigen::Vector3d product = cancelling_rows() * v;
    EXPECT_EQ(product, Eigen::Vector3d::Zero()) << product.transpose();
}

TEST(EigenProducts, MatrixTimesPointColumnsRoundsEachProduct)
{
    Eigen::Matrix<double, 3, Eigen::Dynamic> points(3, 256);
    points.row(0).setOnes();
    points.row(1).setConstant(kFactor);
    points.row(2).setZero();
    const Eigen::Matrix<double, 3, Eigen::Dynamic> turned = cancelling_rows() * points;
    EXPECT_EQ(turned.cwiseAbs().maxCoeff(), 0.0);
}

TEST(EigenProducts, DotProductRoundsEachProduct)
{
    const Eigen::Vector3d a(-kRoundedSquare, kFactor, 0.0);
    const Eigen::Vector3d b(1.0, kFactor, 0.0);
    EXPECT_EQ(a.dot(b), 0.0);
}

} // namespace
