// The whole generation of one request on a model from a given factory; the
// public entry points run it with the real calibration models.
#pragma once

#include "cal.h"
#include "ot_avs_lut_generate.h"

#include <functional>
#include <memory>

// Called once per request, after the request and its type have been checked.
using avs_model_factory = std::function<std::unique_ptr<cal>(int32_t type, float stitch_distance)>;

// Validates the request, builds the sampling faces once and writes the LUT of
// every camera to be generated. Results as for ot_mpi_avs_lut_generate.
int32_t avs_lut_generate_with(const ot_avs_lut_generate_input* lut_input, const uint64_t* lut_out_vir_addr,
                              const avs_model_factory& create_model);

// The checks of a request before its camera loop (the pointers, the type, the
// calibration, the camera count, the request against the calibration, the
// accuracy), with their messages and results; on success the loaded model.
int32_t avs_lut_checked_model(const ot_avs_lut_generate_input* lut_input, const avs_model_factory& create_model,
                              std::unique_ptr<cal>& model);

// The model parameters of a camera's fine tuning: pitch, yaw, roll in degrees
// with their signs inverted, then the offsets in pixels.
Eigen::VectorXd avs_adjustment_vector(const ot_avs_adjust& adjust);

// Runs one call of the generator: running out of memory reaches the caller;
// any other failure inside a model becomes result 5 with a message instead
// of an exception that would cross a C boundary.
int32_t avs_lut_guarded(const std::function<int32_t()>& call);
