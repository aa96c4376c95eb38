// The stitching distance places the samples on a sphere around the rig
// origin: a camera at the origin sees the same pixels at every distance, a
// camera away from it sees them shift (parallax).
#include "avs_face_build.h"
#include "avsp_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

struct parallax_case {
    const char* name;
    Eigen::Vector3d centre;
    float near_distance;
    float far_distance;
    bool moves;
};

std::ostream& operator<<(std::ostream& stream, const parallax_case& c) { return stream << c.name; }

const face_set& sampling_faces()
{
    static const face_set faces = [] {
        face_set built;
        avs_face_build(built, AVS_LUT_ACCURACY_HIGH);
        return built;
    }();
    return faces;
}

face_set projected_at(const Eigen::Vector3d& centre, float distance)
{
    velorum_cal_file_for_mesh model = loaded_model(TWO_CAMERA_RIG, distance);
    model.camera_params[0][PARAM_C_0] = centre.x();
    model.camera_params[0][PARAM_C_1] = centre.y();
    model.camera_params[0][PARAM_C_2] = centre.z();
    Eigen::VectorXd params(5);
    params << 2, -3, 1, 0, 0;
    face_set out;
    model.project(sampling_faces(), 0, true, params, out);
    return out;
}

class Parallax : public testing::TestWithParam<parallax_case> {};

TEST_P(Parallax, FollowsTheCameraCentre)
{
    const parallax_case& c = GetParam();
    const face_set near = projected_at(c.centre, c.near_distance);
    const face_set far = projected_at(c.centre, c.far_distance);
    // Compare the samples the camera sees; behind it positions are far out of
    // the image and carry no meaning.
    double largest_shift = 0;
    long compared = 0;
    for (std::size_t f = 0; f < near.size(); ++f) {
        for (int t = 0; t < 256; ++t) {
            for (Eigen::Index m = 0; m < near[f][t].rows(); ++m) {
                const double x = near[f][t](m, 0);
                const double y = near[f][t](m, 1);
                if (x >= 0 && x < 2688 && y >= 0 && y < 1520) {
                    largest_shift = std::max(largest_shift, (near[f][t].row(m) - far[f][t].row(m)).norm());
                    ++compared;
                }
            }
        }
    }
    ASSERT_GT(compared, 100000);
    if (c.moves) {
        EXPECT_GT(largest_shift, 1.0);
    } else {
        EXPECT_LT(largest_shift, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Centres, Parallax,
    testing::Values(parallax_case{"at the origin, 1 and 5", {0, 0, 0}, 1.0f, 5.0f, false},
                    parallax_case{"at the origin, the whole distance range", {0, 0, 0}, 0.5f, 10000.0f, false},
                    parallax_case{"off to the side", {0, 100, 0}, 1.0f, 5.0f, true},
                    parallax_case{"on a 30-unit ring", {30, 0, 0}, 0.5f, 2.0f, true},
                    parallax_case{"below the origin", {0, 0, -50}, 1.0f, 3.0f, true}));

} // namespace
