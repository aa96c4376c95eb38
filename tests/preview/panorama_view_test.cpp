// Output pictures: which direction a pixel shows, in both rig frames, with
// the view turned, and the cross of cube faces.
#include "stitch_view/panorama_view.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace avs;

namespace {

Eigen::Vector3d centre_direction(const panorama_view& view)
{
    // The centre of the picture lies between pixels: average the four.
    const view_mapping mapping(view);
    Eigen::Vector3d sum(0, 0, 0);
    for (int dx = -1; dx <= 0; ++dx) {
        for (int dy = -1; dy <= 0; ++dy) {
            Eigen::Vector3d direction;
            EXPECT_TRUE(mapping.pixel_direction(view.width / 2 + dx, view.height / 2 + dy, direction));
            sum += direction;
        }
    }
    return sum.normalized();
}

} // namespace

TEST(PanoramaView, CentreShowsForwardTurnedByTheView)
{
    struct turn_case {
        rig_frame frame;
        view_turn turn;
        Eigen::Vector3d expected;
    };
    const double half = std::sqrt(0.5);
    const turn_case cases[] = {
        {rig_frame::avsp, {}, {1, 0, 0}},
        {rig_frame::avsp, {90, 0, 0}, {0, -1, 0}},   // right of forward is -y
        {rig_frame::avsp, {0, 45, 0}, {half, 0, half}}, // up is +z
        {rig_frame::avsp, {0, 0, 30}, {1, 0, 0}},    // roll keeps the centre
        {rig_frame::panorama, {}, {0, 0, -1}},
        {rig_frame::panorama, {90, 0, 0}, {1, 0, 0}},
        {rig_frame::panorama, {0, -45, 0}, {0, -half, -half}},
    };
    for (const turn_case& c : cases) {
        panorama_view view;
        view.width = 64;
        view.height = 32;
        view.frame = c.frame;
        view.turn = c.turn;
        EXPECT_LT((centre_direction(view) - c.expected).norm(), 1e-9)
            << c.turn.yaw << " " << c.turn.pitch << " " << centre_direction(view).transpose();
    }
}

TEST(PanoramaView, RollTurnsTheViewClockwise)
{
    // Rolled clockwise by 90 degrees, the top of the picture shows what lay
    // to the right.
    panorama_view view;
    view.width = 360;
    view.height = 180;
    view.turn.roll = 90;
    Eigen::Vector3d top;
    ASSERT_TRUE(view_mapping(view).pixel_direction(180, 0, top));
    EXPECT_LT((top - Eigen::Vector3d(0, -1, 0)).norm(), 0.02) << top.transpose();
}

TEST(PanoramaView, EquirectPositionInvertsThePixelDirection)
{
    for (rig_frame frame : {rig_frame::avsp, rig_frame::panorama}) {
        panorama_view view;
        view.width = 40;
        view.height = 20;
        view.frame = frame;
        const view_mapping mapping(view);
        for (int row = 0; row < view.height; row += 3) {
            for (int column = 0; column < view.width; column += 3) {
                Eigen::Vector3d direction;
                ASSERT_TRUE(mapping.pixel_direction(column, row, direction));
                const Eigen::Vector2d position = equirect_position(direction, axes_of(frame), 40, 20);
                EXPECT_NEAR(position.x(), column + 0.5, 1e-9);
                EXPECT_NEAR(position.y(), row + 0.5, 1e-9);
            }
        }
    }
}

TEST(PanoramaView, CubemapCrossIsContinuousAcrossFaceEdges)
{
    panorama_view view;
    view.kind = projection::cubemap;
    view.width = 400;
    view.height = 300;
    const view_mapping mapping(view);
    const int face = cubemap_face_size(400, 300);
    ASSERT_EQ(face, 100);
    // Neighbouring pixels across each edge of the cross show nearly the same
    // direction; up/left/right/back/down meet forward as the table says.
    const std::pair<std::pair<int, int>, std::pair<int, int>> edges[] = {
        {{99, 150}, {100, 150}},  // left | forward
        {{199, 150}, {200, 150}}, // forward | right
        {{299, 150}, {300, 150}}, // right | back
        {{150, 99}, {150, 100}},  // up above forward
        {{150, 199}, {150, 200}}, // down below forward
    };
    for (const auto& [a, b] : edges) {
        Eigen::Vector3d da;
        Eigen::Vector3d db;
        ASSERT_TRUE(mapping.pixel_direction(a.first, a.second, da));
        ASSERT_TRUE(mapping.pixel_direction(b.first, b.second, db));
        EXPECT_LT((da - db).norm(), 0.03) << a.first << "," << a.second;
    }
    // Back wraps around to left.
    Eigen::Vector3d back_edge;
    Eigen::Vector3d left_edge;
    ASSERT_TRUE(mapping.pixel_direction(399, 150, back_edge));
    ASSERT_TRUE(mapping.pixel_direction(0, 150, left_edge));
    EXPECT_LT((back_edge - left_edge).norm(), 0.03);
    Eigen::Vector3d outside;
    EXPECT_FALSE(mapping.pixel_direction(10, 10, outside));
}
