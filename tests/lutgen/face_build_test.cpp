// The sampling faces: grid values, face orientation and unit directions.
#include "avs_face_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Checks the direction grid that avs_face_build fills, addressed as face f, matrix t and row m.
// Sample i stands for (i - 128) / 126 at high accuracy and (i - 128) / 64 at low; one axis of each
// face is held at +1 or -1 and the vector is then normalised. build returns a complete set for one
// accuracy and direction picks one row from it. The last test compares the matrix-wise and
// single-sample calls of avs_face_grid with each other.
face_set build(ot_avs_lut_accuracy accuracy)
{
    face_set faces;
    EXPECT_EQ(avs_face_build(faces, accuracy), 0);
    return faces;
}

Eigen::Vector3d direction(const face_set& faces, int f, int t, int m) { return faces[f][t].row(m).transpose(); }

TEST(FaceBuild, SixFacesOf256MatricesOf256Directions)
{
    const face_set faces = build(AVS_LUT_ACCURACY_HIGH);
    ASSERT_EQ(faces.size(), 6u);
    for (const face& each : faces) {
        for (const Eigen::MatrixXd& directions : each) {
            ASSERT_EQ(directions.rows(), 256);
            ASSERT_EQ(directions.cols(), 3);
        }
    }
}

TEST(FaceBuild, ExactValuesAtTheCentreAndCorners)
{
    // At high accuracy sample 128 is 0, sample 2 is -126/126 = -1 and sample 254 is +1, so the
    // cube corners lie two samples inside the grid.
    const face_set high = build(AVS_LUT_ACCURACY_HIGH);
    EXPECT_EQ(direction(high, 0, 128, 128), Eigen::Vector3d(1, 0, 0));
    EXPECT_EQ(direction(high, 5, 128, 128), Eigen::Vector3d(0, 0, -1));
    const double third = 1.0 / std::sqrt(3.0);
    EXPECT_EQ(direction(high, 0, 2, 2), Eigen::Vector3d(third, -third, -third));
    EXPECT_EQ(direction(high, 1, 254, 254), Eigen::Vector3d(-third, third, third));

    const face_set low = build(AVS_LUT_ACCURACY_LOW);
    // Low accuracy reaches past the face: sample 0 is -128/64 = -2, giving (-2, 1, -2) with length
    // 3. Samples 64 and 192 are the corners at -1 and +1.
    EXPECT_EQ(direction(low, 2, 0, 0), Eigen::Vector3d(-2.0 / 3, 1.0 / 3, -2.0 / 3));
    EXPECT_EQ(direction(low, 0, 192, 64), Eigen::Vector3d(third, -third, third));
}

// Row m of matrix t before normalising, face by face.
TEST(FaceBuild, EachFaceHoldsItsAxis)
{
    // Rows 200 and matrix 10 give about 0.571 and -0.937. Two different sizes and signs make a
    // swap of m and t visible on every face.
    const double gm = (200 - 128) / 126.0;
    const double gt = (10 - 128) / 126.0;
    const Eigen::Vector3d table[6] = {{1, gm, gt}, {-1, gm, gt}, {gm, 1, gt}, {gm, -1, gt}, {gm, gt, 1}, {gm, gt, -1}};
    const face_set faces = build(AVS_LUT_ACCURACY_HIGH);
    for (int f = 0; f < 6; ++f) {
        EXPECT_LT((direction(faces, f, 10, 200) - table[f].normalized()).norm(), 1e-15) << "face " << f;
    }
}

TEST(FaceBuild, EveryDirectionHasUnitLength)
{
    for (const ot_avs_lut_accuracy accuracy : {AVS_LUT_ACCURACY_HIGH, AVS_LUT_ACCURACY_LOW}) {
        const face_set faces = build(accuracy);
        double worst = 0.0;
        for (const face& each : faces) {
            for (const Eigen::MatrixXd& directions : each) {
                // The largest deviation over the whole set is kept, so one assertion covers each
                // accuracy. The bound 4e-16 is below two steps of double precision at 1.0.
                worst = std::max(worst, (directions.rowwise().norm().array() - 1.0).abs().maxCoeff());
            }
        }
        EXPECT_LT(worst, 4e-16) << "accuracy " << accuracy;
    }
}

TEST(FaceBuild, AccuraciesShareOnlyTheCentreLine)
{
    const face_set high = build(AVS_LUT_ACCURACY_HIGH);
    const face_set low = build(AVS_LUT_ACCURACY_LOW);
    for (int m = 0; m < 256; ++m) {
        // On matrix 128 the t coordinate is 0 for both accuracies, while m is divided by 126 or by
        // 64. The quotients agree just where m - 128 is 0.
        const bool same = direction(high, 0, 128, m) == direction(low, 0, 128, m);
        EXPECT_EQ(same, m == 128) << "row " << m;
    }
}

// An accuracy outside the enumeration cannot be handed to avs_face_build itself
// without undefined behaviour; the request's stored value is checked as a number.
TEST(FaceBuild, RefusesAnUnknownAccuracy)
{
    // The two values next to the valid range 0..1, one on each side.
    for (const int32_t value : {-1, 2}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(avs_face_accuracy_check(value), 5);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "lut_accuracy must be 0:AVS_LUT_ACCURACY_HIGH or 1:AVS_LUT_ACCURACY_LOW, got: " +
                      std::to_string(value) + "\n");
    }
}

// One sample's direction alone is the one the grid gives its whole matrix.
TEST(FaceGrid, OneDirectionIsTheMatrixRowBitForBit)
{
    for (const int32_t accuracy : {AVS_LUT_ACCURACY_HIGH, AVS_LUT_ACCURACY_LOW}) {
        avs_face_grid grid(accuracy);
        double x[256];
        double y[256];
        double z[256];
        for (int t = 0; t < 256; ++t) {
            // directions is not told t, so the matrix has to be selected before the faces are
            // read. direction below takes t itself.
            grid.select_matrix(t);
            for (int f = 0; f < 6; ++f) {
                grid.directions(f, x, y, z);
                for (int m = 0; m < 256; ++m) {
                    double one[3];
                    grid.direction(f, t, m, one[0], one[1], one[2]);
                    // An assertion that stops at the first mismatch, since the loops visit 393216
                    // samples per accuracy.
                    ASSERT_TRUE(one[0] == x[m] && one[1] == y[m] && one[2] == z[m]) << f << " " << t << " " << m;
                }
            }
        }
    }
}

} // namespace
