/*
 * Maps a calibration type to a new model owned by the caller, or to null for an unlisted type;
 * only the AVS_TYPE_AVSP model takes stitch_distance.
 */
#include "avs_calibration_model.h"

#include "velorum_cal_mesh.h"
#include "velorum_cal_ptgui.h"

std::unique_ptr<cal> avs_model_create(int32_t type, float stitch_distance)
{
    switch (type) {
    case AVS_TYPE_AVSP:
        return std::unique_ptr<cal>(new velorum_cal_file_for_mesh(stitch_distance));
    case AVS_TYPE_PTGUI:
    case AVS_TYPE_HUGIN:
        return std::unique_ptr<cal>(new pt_cal());
    default:
        return nullptr;
    }
}
