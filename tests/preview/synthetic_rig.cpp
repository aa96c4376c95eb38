#include "synthetic_rig.h"

#include "test_pattern.h"

#include <gtest/gtest.h>

namespace preview_test {

std::string test_data(const std::string& name) { return std::string(AVS_PREVIEW_TEST_DATA) + "/" + name; }

rig_source avsp_test_rig()
{
    return {avs_preview::calibration_type::avsp, AVS_TYPE_AVSP, test_data("rig_720x540.cal")};
}

rig_source ptgui_test_rig()
{
    return {avs_preview::calibration_type::ptgui, AVS_TYPE_PTGUI, test_data("rig_720x540.pts")};
}

const avs_preview::rgb_image& test_scene()
{
    static const avs_preview::rgb_image scene = avs_preview::draw_test_pattern(1024, 512);
    return scene;
}

avs_preview::rgb_image synthesize_one(const rig_source& source, unsigned camera, const avs_preview::camera_turn& turn)
{
    testing::internal::CaptureStdout();
    avs_preview::calibration_rig rig(source.type, source.calibration, test_distance);
    testing::internal::GetCapturedStdout();
    const avs_preview::equirect_scene scene(test_scene(), avs_preview::frame_of(source.type));
    return avs_preview::synthesize_camera(rig, camera, scene, turn);
}

std::vector<avs_preview::rgb_image> synthesize_rig(const rig_source& source,
                                                   const std::map<int, avs_preview::camera_turn>& turns)
{
    testing::internal::CaptureStdout();
    avs_preview::calibration_rig rig(source.type, source.calibration, test_distance);
    testing::internal::GetCapturedStdout();
    const avs_preview::equirect_scene scene(test_scene(), avs_preview::frame_of(source.type));
    std::vector<avs_preview::rgb_image> images;
    for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
        const auto turn = turns.find(static_cast<int>(camera));
        images.push_back(avs_preview::synthesize_camera(
            rig, camera, scene, turn == turns.end() ? avs_preview::camera_turn{} : turn->second));
    }
    return images;
}

} // namespace preview_test
