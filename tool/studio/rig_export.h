// "Export": the commands that make the values on screen elsewhere. For every
// rig the avs_lutgen command that generates the studio's LUT set exactly;
// for an AVSP rig also the device tool's commands, one per camera that is
// tuned, in the whole degrees and pixels that tool takes, each with how far
// its LUT places the camera's shared samples from where the values on
// screen place them (residual, pixels rms).
#pragma once

#include "rig_session.h"

#include <nlohmann/json.hpp>

namespace studio {

nlohmann::json export_commands(const rig_session& session);

} // namespace studio
