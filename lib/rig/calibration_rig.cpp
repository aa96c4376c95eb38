/*
 * Builds a rig in steps that each rely on the one before: the distance is checked, the file is
 * read and its source settled, the model of that source is created and loaded, and only then are
 * camera count and image sizes taken from it. Any failure throws out of the constructor, so an
 * existing rig has 1 to 8 cameras of one size.
 */
#include "rig/calibration_rig.h"

#include "avs_calibration_model.h"
#include "input_error/input_error.h"
#include "rig/quiet_output.h"

#include <cstring>
#include <optional>

namespace avs {

velorum_status_t load_calibration(cal& model, const char* block, model_messages messages)
{
    // Lives until the function returns, so standard output comes back after the load, also when
    // the model throws.
    std::optional<quiet_standard_output> quiet;
    if (messages == model_messages::silenced) {
        quiet.emplace();
    }
    return model.load_cal(reinterpret_cast<unsigned long long>(block));
}

bool valid_stitch_distance(double distance)
{
    // NaN fails both comparisons and is refused as well.
    return distance >= 0.5 && distance <= 10000.0;
}

pixel_centres pixel_centres_of(ot_avs_type type)
{
    return type == AVS_TYPE_AVSP ? pixel_centres::at_half : pixel_centres::at_whole;
}

calibration_rig::calibration_rig(std::optional<ot_avs_type> type, const std::string& path, float distance,
                                 model_messages messages)
{
    if (!valid_stitch_distance(distance)) {
        throw input_error("stitching distance must lie in 0.5..10000, got " + std::to_string(distance));
    }
    file_ = read_calibration_file(path, type);
    // Created from the type found in the content, as the caller's may be absent.
    model_ = avs_model_create(file_.type, distance);
    const velorum_status_t status = load_calibration(*model_, file_.block->data(), messages);
    if (status != VELORUM_STATUS_OK) {
        throw input_error("calibration " + path + " was refused by the camera model (status " +
                          std::to_string(status) + ")");
    }
    const unsigned long count = model_->num_cams();
    // Checked before camera 0 is asked for its size, which needs at least one camera.
    if (count < 1 || count > OT_AVS_MAX_CAMERA_NUM) {
        throw input_error("calibration " + path + " describes " + std::to_string(count) +
                          " cameras, a rig has 1 to 8");
    }
    cameras_ = static_cast<unsigned>(count);
    width_ = model_->cam_width(0);
    height_ = model_->cam_height(0);
    for (unsigned long camera = 1; camera < count; ++camera) {
        const int width = model_->cam_width(camera);
        const int height = model_->cam_height(camera);
        if (width != width_ || height != height_) {
            throw input_error("calibration " + path + ": camera " + std::to_string(camera) + " is " +
                              std::to_string(width) + "x" + std::to_string(height) + ", camera 0 is " +
                              std::to_string(width_) + "x" + std::to_string(height_));
        }
    }
}

} // namespace avs
