#include "rig/rig_query.h"

#include "avs_calibration_model.h"

#include <new>

namespace avs {

namespace {

// The generator refuses images larger than this on either side.
constexpr int32_t largest_image_side = 8192;

std::optional<rig_geometry> loaded_geometry(ot_avs_type type, const calibration_block& block, float stitch_distance)
{
    const std::unique_ptr<cal> model = load_rig_model(type, block.data(), stitch_distance, model_messages::silenced);
    if (!model) {
        return std::nullopt;
    }
    const unsigned long cameras = model->num_cams();
    if (cameras == 0) {
        return rig_geometry{0, 0, 0};
    }
    return rig_geometry{cameras, model->cam_width(0), model->cam_height(0)};
}

} // namespace

std::unique_ptr<cal> load_rig_model(ot_avs_type type, const char* block, float stitch_distance,
                                    model_messages messages)
{
    std::unique_ptr<cal> model = avs_model_create(type, stitch_distance);
    if (!model || load_calibration(*model, block, messages) != VELORUM_STATUS_OK) {
        return nullptr;
    }
    return model;
}

std::optional<rig_geometry> query_rig(ot_avs_type type, const calibration_block& block, float stitch_distance)
{
    // A model that throws on this calibration throws in the generator too,
    // which turns it into a failed request with its own message.
    try {
        return loaded_geometry(type, block, stitch_distance);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

bool sizes_buffers(const rig_geometry& rig)
{
    return rig.cameras >= 1 && rig.cameras <= OT_AVS_MAX_CAMERA_NUM && rig.width >= 1 &&
           rig.width <= largest_image_side && rig.height >= 1 && rig.height <= largest_image_side;
}

} // namespace avs
