// The cube lookup must be the exact inverse of the generator's sampling faces,
// or every rendered sample comes from the wrong LUT word.
#include "avs_face_build.h"
#include "cube_grid.h"

#include <gtest/gtest.h>

using namespace avs_preview;

namespace {

struct accuracy_case {
    ot_avs_lut_accuracy generator;
    lut_accuracy preview;
};

const accuracy_case accuracies[] = {
    {AVS_LUT_ACCURACY_HIGH, lut_accuracy::high},
    {AVS_LUT_ACCURACY_LOW, lut_accuracy::low},
};

} // namespace

TEST(CubeGrid, LocatesEveryFaceSampleOfTheGenerator)
{
    for (const accuracy_case& accuracy : accuracies) {
        face_set faces;
        ASSERT_EQ(avs_face_build(faces, accuracy.generator), 0);
        const int first = face_first_index(accuracy.preview);
        const int last = face_last_index(accuracy.preview);
        for (int face = 0; face < 6; ++face) {
            for (int t = first; t <= last; t += 9) {
                for (int m = first; m <= last; m += 7) {
                    const Eigen::Vector3d direction = faces[static_cast<std::size_t>(face)][t].row(m).transpose();
                    const grid_position position = locate_on_cube(direction, accuracy.preview);
                    // On a face edge the neighbouring face may claim it.
                    const bool edge = t == first || t == last || m == first || m == last;
                    if (!edge) {
                        ASSERT_EQ(position.face, face) << t << " " << m;
                        EXPECT_NEAR(position.t, t, 1e-9) << face << " " << m;
                        EXPECT_NEAR(position.m, m, 1e-9) << face << " " << t;
                    }
                    const Eigen::Vector3d rebuilt =
                        face_direction(face, grid_value(accuracy.preview, m), grid_value(accuracy.preview, t));
                    EXPECT_LT((rebuilt - direction).norm(), 1e-15) << face << " " << t << " " << m;
                }
            }
        }
    }
}

TEST(CubeGrid, FaceSpansAndGridValues)
{
    EXPECT_EQ(grid_value(lut_accuracy::high, 2), -1.0);
    EXPECT_EQ(grid_value(lut_accuracy::high, 254), 1.0);
    EXPECT_EQ(grid_value(lut_accuracy::low, 64), -1.0);
    EXPECT_EQ(grid_value(lut_accuracy::low, 192), 1.0);
    EXPECT_EQ(grid_index(lut_accuracy::high, 0.5), 191.0);
    EXPECT_EQ(grid_index(lut_accuracy::low, 0.5), 160.0);
}

TEST(CubeGrid, AxisDirectionsLandOnFaceCentres)
{
    const std::pair<Eigen::Vector3d, int> axes[] = {
        {{1, 0, 0}, 0}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{0, -1, 0}, 3}, {{0, 0, 1}, 4}, {{0, 0, -1}, 5},
    };
    for (const auto& [direction, face] : axes) {
        const grid_position position = locate_on_cube(direction * 3.0, lut_accuracy::high);
        EXPECT_EQ(position.face, face);
        EXPECT_EQ(position.t, 128.0);
        EXPECT_EQ(position.m, 128.0);
    }
}

// Every direction of the cube is scored once: the samples a face owns are
// those locate_on_cube puts on it, and together they are as many as the
// distinct directions of the grid (faces, edges less their corners, corners).
TEST(CubeGrid, EachDirectionBelongsToOneFace)
{
    for (const accuracy_case& accuracy : accuracies) {
        const int first = face_first_index(accuracy.preview);
        const int last = face_last_index(accuracy.preview);
        const long inner = last - first - 1;
        long owned = 0;
        for (int face = 0; face < 6; ++face) {
            for (int t = first; t <= last; ++t) {
                for (int m = first; m <= last; ++m) {
                    const Eigen::Vector3d direction =
                        face_direction(face, grid_value(accuracy.preview, m), grid_value(accuracy.preview, t));
                    const bool own = face_owns_sample(accuracy.preview, face, t, m);
                    ASSERT_EQ(own, locate_on_cube(direction, accuracy.preview).face == face)
                        << face << " " << t << " " << m;
                    owned += own ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(owned, 6 * inner * inner + 12 * inner + 8);
    }
}
