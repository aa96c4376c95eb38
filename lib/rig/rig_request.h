// Generation requests the programs send for a rig: every camera with the
// whole-image rectangle mask that avs_fine_tuning draws, and cameras tuned by
// their adjustment.
#pragma once

#include "ot_avs_lut_generate.h"

#include <cstdint>

namespace avs {

// The rectangle covering a whole width x height image.
ot_avs_mask_cfg whole_image_shape(int32_t width, int32_t height);

// One whole-image rectangle, drawn by the generator, shared by every camera:
// the first cameras entries get the shape and the buffer address.
ot_avs_lut_mask whole_image_mask(unsigned cameras, int32_t width, int32_t height, uint64_t buffer_address);

// Every camera of the rig in the block, fine tuning off. The mask record is
// the caller's to point at.
ot_avs_lut_generate_input rig_request(ot_avs_type type, const char* block, float stitch_distance,
                                      ot_avs_lut_accuracy accuracy);

// Turns fine tuning on with the camera's adjustment (its enable flag set):
// cameras not tuned are bypassed by the generator.
void tune_camera(ot_avs_lut_generate_input& request, unsigned camera, const ot_avs_adjust& adjust);

} // namespace avs
