// "Apply to group G": the studio's LUT set written under the prefix given on
// the command line with its manifest, replaced as one set (the values on
// screen as its tunes, "avs_studio" as its program), then put into service in the
// stitching group through the update path of the device tool
// (AvsUpdateTuning: the group held across the update, a pipe whose file is
// not loaded keeping the LUT it serves); and what each pipe of the group
// serves, read from the platform itself.
#pragma once

#include "rig_session.h"

#include <nlohmann/json.hpp>

#include <string>

namespace studio {

// Writes the session's LUTs as the set under prefix and has the group load
// it. The outcome: "written" (the files), "applied" (whether the group took
// the new LUTs), "message" (why not), "pipes" (group_pipes after the update).
nlohmann::json apply_lut_set(const rig_session& session, const std::string& prefix, int group);

// Every pipe of the group as the platform holds it: its LUT address and
// whether the LUT it reads there is the one in the set's file of the same
// camera, an all-zero one or none. Throws input_error when the group cannot
// be read.
nlohmann::json group_pipes(const std::string& prefix, int group);

} // namespace studio
