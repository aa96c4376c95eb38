// Which calibration source a text is, told from its content: the AVSP
// calibration file and the PTGui and Hugin project texts look nothing alike,
// so no program needs to be told which one it reads.
//
//   avsp    the AVSP reader finds camera parameter lines in it (lines such
//           as "C_0:0 C_1:0 ... L:0.5")
//   ptgui   a project text with "o" image lines and no "i" image line
//   hugin   a project text with "i" image lines ("o" lines before the first
//           "i" are read too, as the project reader does)
// A text that has both AVSP parameter lines and project image lines, or
// neither, is none of them.
#pragma once

#include "ot_avs_lut_generate.h"

#include <optional>
#include <string>
#include <string_view>

namespace avs {

struct calibration_finding {
    std::optional<ot_avs_type> type; // nothing: none of the three
    // What the text looks like, for a message: "an AVSP calibration (4 camera
    // parameter lines)", "a Hugin project (4 \"i\" image lines)", "an empty file".
    std::string looks_like;
};

calibration_finding detect_calibration(std::string_view text);

// "avsp", "ptgui" or "hugin", as --type and manifests name the sources.
const char* calibration_type_name(ot_avs_type type);

// The first word of a line as the project reader dispatches on it: the text
// up to the first white space, after any leading white space.
std::string_view first_word(std::string_view line);

} // namespace avs
