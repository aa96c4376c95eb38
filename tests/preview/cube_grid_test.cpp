// The cube lookup must be the exact inverse of the generator's sampling faces,
// or every rendered sample comes from the wrong LUT word.
#include "avs_face_build.h"
#include "lut_file/lut_words.h"
#include "stitch_view/cube_grid.h"

#include <gtest/gtest.h>

using namespace avs;

namespace {

const ot_avs_lut_accuracy accuracies[] = {AVS_LUT_ACCURACY_HIGH, AVS_LUT_ACCURACY_LOW};

} // namespace

TEST(CubeGrid, LocatesEveryFaceSampleOfTheGenerator)
{
    for (const ot_avs_lut_accuracy accuracy : accuracies) {
        face_set faces;
        ASSERT_EQ(avs_face_build(faces, accuracy), 0);
        const int first = lut_face_span_of(accuracy).first;
        const int last = lut_face_span_of(accuracy).last;
        for (int face = 0; face < 6; ++face) {
            for (int t = first; t <= last; t += 9) {
                for (int m = first; m <= last; m += 7) {
                    const Eigen::Vector3d direction = faces[static_cast<std::size_t>(face)][t].row(m).transpose();
                    const grid_position position = locate_on_cube(direction, accuracy);
                    // On a face edge the neighbouring face may claim it.
                    const bool edge = t == first || t == last || m == first || m == last;
                    if (!edge) {
                        ASSERT_EQ(position.face, face) << t << " " << m;
                        EXPECT_NEAR(position.t, t, 1e-9) << face << " " << m;
                        EXPECT_NEAR(position.m, m, 1e-9) << face << " " << t;
                    }
                    const Eigen::Vector3d rebuilt =
                        face_direction(face, grid_value(accuracy, m), grid_value(accuracy, t));
                    EXPECT_LT((rebuilt - direction).norm(), 1e-15) << face << " " << t << " " << m;
                }
            }
        }
    }
}

TEST(CubeGrid, FaceSpansAndGridValues)
{
    EXPECT_EQ(grid_value(AVS_LUT_ACCURACY_HIGH, 2), -1.0);
    EXPECT_EQ(grid_value(AVS_LUT_ACCURACY_HIGH, 254), 1.0);
    EXPECT_EQ(grid_value(AVS_LUT_ACCURACY_LOW, 64), -1.0);
    EXPECT_EQ(grid_value(AVS_LUT_ACCURACY_LOW, 192), 1.0);
    EXPECT_EQ(grid_index(AVS_LUT_ACCURACY_HIGH, 0.5), 191.0);
    EXPECT_EQ(grid_index(AVS_LUT_ACCURACY_LOW, 0.5), 160.0);
}

TEST(CubeGrid, AxisDirectionsLandOnFaceCentres)
{
    const std::pair<Eigen::Vector3d, int> axes[] = {
        {{1, 0, 0}, 0}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{0, -1, 0}, 3}, {{0, 0, 1}, 4}, {{0, 0, -1}, 5},
    };
    for (const auto& [direction, face] : axes) {
        const grid_position position = locate_on_cube(direction * 3.0, AVS_LUT_ACCURACY_HIGH);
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
    for (const ot_avs_lut_accuracy accuracy : accuracies) {
        const lut_face_span span = lut_face_span_of(accuracy);
        const long inner = span.last - span.first - 1;
        long owned = 0;
        for (int face = 0; face < 6; ++face) {
            for (int t = span.first; t <= span.last; ++t) {
                for (int m = span.first; m <= span.last; ++m) {
                    const Eigen::Vector3d direction =
                        face_direction(face, grid_value(accuracy, m), grid_value(accuracy, t));
                    const bool own = lut_face_owns_sample(accuracy, face, t, m);
                    ASSERT_EQ(own, locate_on_cube(direction, accuracy).face == face) << face << " " << t << " " << m;
                    owned += own ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(owned, 6 * inner * inner + 12 * inner + 8);
    }
}
