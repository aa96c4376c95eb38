// "Export": the commands that make the values on screen elsewhere, worded as
// avs_autotune words them (autotune_search/lut_hand_off). For every rig the
// avs_lutgen command that generates the studio's LUT set exactly and the
// avs_platformctl command that puts it into service; for an AVSP rig also
// the device tool's command for every camera that is tuned, in the whole
// degrees and pixels that tool takes, chosen as avs_autotune chooses them
// (whole_number_advice) with its residual: how far its LUT places the
// camera's shared samples from where the values on screen place them
// (pixels rms). The commands name the LUT set of --luts; without it they are
// left out, with the reason.
#pragma once

#include "rig_session.h"

#include <nlohmann/json.hpp>

namespace studio {

// Under the session's lock: it generates LUTs with the session's generator
// and, the first time, the cameras' band images.
nlohmann::json export_commands(const rig_session& session);

} // namespace studio
