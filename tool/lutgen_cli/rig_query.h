// Camera count and image size of a calibration, found by loading it with the
// same camera model the generator will use. The generator itself reports no
// geometry, yet the tool needs it before the call: to size the mask buffers,
// to draw the default mask, to check mask files and camera indices.
#pragma once

#include "calibration_block.h"
#include "ot_avs_lut_generate.h"

#include <cstdint>
#include <optional>

namespace lutgen_cli {

struct rig_geometry {
    unsigned long cameras;
    int32_t width;   // of camera 0, as the generator uses it for every camera
    int32_t height;
};

// Loads the calibration with the model messages silenced, so that standard
// output carries the generator's messages once and only once. Nothing is
// returned when the model refuses the calibration: the generator will refuse
// it too, with its own message and result.
std::optional<rig_geometry> query_rig(ot_avs_type type, const calibration_block& block, float stitch_distance);

// Whether the geometry can size per-camera tables and image buffers; a rig
// outside these bounds is left for the generator to refuse.
bool sizes_buffers(const rig_geometry& rig);

}  // namespace lutgen_cli
