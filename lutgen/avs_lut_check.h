// Checks of a generation request against the loaded calibration. Each check
// prints one line naming the offending value and returns 5 at the first
// fault, 0 when everything it examines is valid.
#pragma once

#include "cal.h"
#include "ot_avs_lut_generate.h"

// The request checks in their fixed order: stitch distance, image sizes,
// fine tuning, the mask flags, then avs_mask_check.
int32_t avs_lut_input_check(const cal& model, const ot_avs_lut_mask& mask,
                            const ot_avs_lut_generate_input* lut_input);

// All cameras of the rig share one image size within the supported range.
int32_t avs_image_size_check(const cal& model);

// Width and height are those of camera 0; entries at camera_count and above
// are never examined.
int32_t avs_finetuning_check(int width, int height, unsigned long camera_count,
                             ot_avs_fine_tuning fine_tuning);

// Supplied masks need a buffer per camera; drawn masks need buffer 0 and
// valid shape settings for every camera that uses its own.
int32_t avs_mask_check(const cal& model, const ot_avs_lut_mask& mask,
                       const ot_avs_lut_generate_input* lut_input);
