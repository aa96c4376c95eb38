// How the values found reach the rig's LUTs: the command the operator runs
// next, and the LUT set it writes.
//
// An AVSP rig is tuned on the device by avs_fine_tuning, in whole degrees and
// pixels, which regenerates the camera's LUT under its -PATH and puts the
// LUT files found there into service: -PATH must be the LUT directory of the
// running set (a directory without the other cameras' files would blank them).
// A PTGui or Hugin rig cannot be tuned that way (avs_fine_tuning reads only
// the AVSP calibration, whose tuning turns the other way): avs_lutgen --tune
// writes the tuned cameras into the set, in hundredths, and avs_platformctl
// group load puts the set into service.
#pragma once

#include "autotune_search/tune_values.h"
#include "ot_avs_lut_generate.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace autotune {

struct lut_hand_off {
    ot_avs_type type = AVS_TYPE_AVSP;
    std::string calibration_path;
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    float stitch_distance = 2.0f;
    // The prefix of the set's LUT files, as the command names it: --lut-dir,
    // else the set --luts read; nothing when neither was given.
    std::optional<std::string> lut_prefix;

    // Whether avs_fine_tuning can apply values to this rig (AVSP only).
    bool device_tunes() const { return type == AVS_TYPE_AVSP; }
};

// The avs_fine_tuning command line that applies whole-number values to the
// camera; nothing without a LUT prefix.
std::optional<std::string> fine_tuning_command(const lut_hand_off& hand_off, unsigned camera,
                                               const tune_hundredths& whole);

// The avs_lutgen command line that writes the tuned cameras' LUTs, in
// hundredths, into the set; nothing without a LUT prefix.
std::optional<std::string> lutgen_command(const lut_hand_off& hand_off,
                                          const std::vector<std::pair<unsigned, tune_hundredths>>& tuned);

// The avs_platformctl command that puts the LUT set under prefix into service
// in a stitching group (0: the group avs_fine_tuning updates), on the device
// tool's own update road.
std::string group_load_command(const std::string& prefix, unsigned group = 0);

// What stands in the text for a command that needs a LUT prefix when none
// was given, before the remedy (the option that names the prefix).
std::string missing_lut_prefix(const char* program);

} // namespace autotune
