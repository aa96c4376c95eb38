// The fine-tuning values as the API sends them: text in hundredths'
// precision, in degrees and pixels, under the values' own names.
#pragma once

#include "rig_session.h"

#include <nlohmann/json.hpp>

namespace studio {

// {"yaw": ..., "pitch": ..., "roll": ..., "ox": ..., "oy": ...}
nlohmann::json camera_values_json(const tune_hundredths& values);

// {"distance": ..., "cameras": [{"camera": c, ...the camera's values}]}
nlohmann::json rig_values_json(const rig_values& values);

} // namespace studio
