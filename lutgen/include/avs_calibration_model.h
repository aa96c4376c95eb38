// The generator's choice of camera model for a request's calibration source,
// for programs that need to know a rig before they ask for its LUTs (its
// camera count and image size) or that project scene points through the same
// model the generator uses.
#pragma once

#include "cal.h"
#include "ot_avs_lut_generate.h"

#include <memory>

// AVSP files get a model that places the samples at the stitch distance;
// PTGui and Hugin projects share one model. Null for any other type.
std::unique_ptr<cal> avs_model_create(int32_t type, float stitch_distance);
