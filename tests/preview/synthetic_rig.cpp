/*
 * Loads a test calibration into a rig and renders what its cameras would see of one shared test
 * pattern. A rig_source carries the calibration type along with the path, because the type also
 * picks the frame the scene is laid out in. The rig and scene are built anew in each synthesize
 * call; the pattern is drawn once, on first use.
 */
#include "synthetic_rig.h"

#include "stitch_view/test_pattern.h"

#include <gtest/gtest.h>

namespace preview_test {

std::string test_data(const std::string& name) { return std::string(AVS_PREVIEW_TEST_DATA) + "/" + name; }

rig_source avsp_test_rig()
{
    return {AVS_TYPE_AVSP, test_data("rig_720x540.cal")};
}

rig_source ptgui_test_rig()
{
    return {AVS_TYPE_PTGUI, test_data("rig_720x540.pts")};
}

const avs::rgb_image& test_scene()
{
    static const avs::rgb_image scene = avs::draw_test_pattern(1024, 512);
    return scene;
}

avs::rgb_image synthesize_one(const rig_source& source, unsigned camera, const avs::camera_turn& turn)
{
    // Swallows what loading the rig prints. GoogleTest allows one stdout capture at a time, so the
    // caller must not be capturing already.
    testing::internal::CaptureStdout();
    avs::calibration_rig rig(source.type, source.calibration, test_distance);
    testing::internal::GetCapturedStdout();
    const avs::equirect_scene scene(test_scene(), avs::frame_of(source.type));
    return avs::synthesize_camera(rig, camera, scene, turn);
}

std::vector<avs::rgb_image> synthesize_rig(const rig_source& source,
                                                   const std::map<int, avs::camera_turn>& turns)
{
    testing::internal::CaptureStdout();
    avs::calibration_rig rig(source.type, source.calibration, test_distance);
    testing::internal::GetCapturedStdout();
    const avs::equirect_scene scene(test_scene(), avs::frame_of(source.type));
    std::vector<avs::rgb_image> images;
    for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
        // A camera without an entry gets the default turn, and a key beyond the rig's cameras is
        // ignored.
        const auto turn = turns.find(static_cast<int>(camera));
        images.push_back(avs::synthesize_camera(
            rig, camera, scene, turn == turns.end() ? avs::camera_turn{} : turn->second));
    }
    return images;
}

} // namespace preview_test
