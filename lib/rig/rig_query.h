// What the generator's own camera model makes of a calibration block, asked
// before the generator is: the generator reports no geometry, yet a program
// needs the camera count and image size before the call, to size the mask
// buffers, to draw the default mask, to check mask files and camera indices.
#pragma once

#include "cal.h"
#include "ot_avs_lut_generate.h"
#include "rig/calibration_block.h"
#include "rig/calibration_rig.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace avs {

// The model the generator uses for the type, with the block (22528 bytes)
// loaded; null when the model refuses the text or the type is unknown. Model
// messages are silenced or shown as asked.
std::unique_ptr<cal> load_rig_model(ot_avs_type type, const char* block, float stitch_distance,
                                    model_messages messages);

struct rig_geometry {
    unsigned long cameras;
    int32_t width;   // of camera 0, as the generator uses it for every camera
    int32_t height;
};

// Loads the calibration with the model messages silenced, so that standard
// output carries the generator's messages once and only once. Nothing is
// returned when the model refuses the calibration, or fails on it in any way
// but running out of memory: the generator will refuse it too, with its own
// message and result.
std::optional<rig_geometry> query_rig(ot_avs_type type, const calibration_block& block, float stitch_distance);

// Whether the geometry can size per-camera tables and image buffers; a rig
// outside these bounds is left for the generator to refuse.
bool sizes_buffers(const rig_geometry& rig);

} // namespace avs
